#include "core/proxy_settings.h"

#include "platform/textfile.h"

#include <exception>

namespace ruz {

namespace {

const QString CrLf = QStringLiteral("\r\n");

} // namespace

QStringList loadSettingsLines(const QString& path) {
    const QString text =
        platform::decodeText(platform::readFileBytes(path, platform::FileAccess::OwnerOnly));
    if (!text.contains(CrLf))
        return platform::splitLines(text);
    // With CR LF present, a lone CR or LF stays inside its line.
    QStringList lines = text.split(CrLf);
    // The text after the last CR LF is a line only when it is not empty.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

platform::HttpProxy proxySettings(const QStringList& lines) {
    platform::HttpProxy proxy;
    // lines.value(3) is empty when the file has fewer than four lines, so a short file gives no
    // proxy.
    if (lines.value(3) != QStringLiteral("1"))
        return proxy;
    if (lines.size() <= 4)
        return proxy;
    proxy.host = lines[4];
    if (lines.size() <= 5)
        return proxy;
    bool ok = false;
    // The port is read in base 10 only, so "0x50" stops the reading with the host kept.
    const int port = lines[5].toInt(&ok, 10);
    if (!ok)
        return proxy;
    proxy.port = port;
    if (lines.size() <= 6)
        return proxy;
    proxy.user = lines[6];
    if (lines.size() <= 7)
        return proxy;
    proxy.password = lines[7];
    return proxy;
}

platform::HttpProxy proxySettingsOfLauncher(const LauncherFolder& launcher) {
    try {
        return proxySettings(loadSettingsLines(launcher.settings()));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace ruz
