/*
 * Reads and writes the eight-line settings file. read decodes the bytes and splits them into
 * lines, and parse maps each line by position onto a field while remembering how many lines there
 * were. lines and write give back only that many, so a short file stays short. proxy and
 * proxyPortNumber interpret the stored texts, and both use wholeNumber for the port.
 */
#include "core/settings_file.h"

#include "platform/error.h"
#include "platform/textfile.h"

#include <exception>

namespace ruz {

namespace {

const QString CrLf = QStringLiteral("\r\n");

// Positions of the lines in the file; parse, holds and the proxy reading index by them, and
// lines() lists the fields in this same order.
enum Line : qsizetype {
    AccountLine,
    PasswordLine,
    CloseAfterStartLine,
    ProxyEnabledLine,
    ProxyHostLine,
    ProxyPortLine,
    ProxyUserLine,
    ProxyPasswordLine,
};

// Example: "a\r\nb\r\n" splits into "a", "b" and an empty text, which is dropped; "a\r\nb" keeps
// "b" as its last line.
QStringList splitSettingsText(const QString& text) {
    if (!text.contains(CrLf))
        return platform::splitLines(text);
    QStringList lines = text.split(CrLf);
    // The text after the last CR LF is a line only when it is not empty.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString onOff(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

SettingsFile SettingsFile::parse(const QStringList& lines) {
    SettingsFile file;
    // A file with more than eight lines counts as eight.
    file.lineCount = qMin(lines.size(), LineCount);
    auto take = [&](qsizetype index, QString& field) {
        if (index < lines.size())
            field = lines[index];
    };
    take(AccountLine, file.accountName);
    take(PasswordLine, file.scrambledPassword);
    // A missing line reads as empty and so as off.
    file.closeAfterStart = lines.value(CloseAfterStartLine) == u"1";
    file.proxyEnabled = lines.value(ProxyEnabledLine) == u"1";
    take(ProxyHostLine, file.proxyHost);
    take(ProxyPortLine, file.proxyPort);
    take(ProxyUserLine, file.proxyUser);
    take(ProxyPasswordLine, file.proxyPassword);
    return file;
}

SettingsFile SettingsFile::read(const QString& path) {
    return parse(splitSettingsText(
        platform::decodeText(platform::readFileBytes(path, platform::FileAccess::OwnerOnly))));
}

QStringList SettingsFile::lines() const {
    const QStringList all = {accountName,         scrambledPassword, onOff(closeAfterStart),
                             onOff(proxyEnabled), proxyHost,         proxyPort,
                             proxyUser,           proxyPassword};
    // qBound keeps first() within the eight values even for a lineCount outside 0 to 8; a
    // lineCount of 3 writes only the account, the password and the close flag.
    return all.first(qBound(qsizetype(0), lineCount, LineCount));
}

void SettingsFile::write(const QString& path) const {
    const QStringList all = lines();
    // Every line is checked before saving, so a refused value leaves the old file untouched; a
    // lone CR or LF passes, since reading splits only at CR LF.
    for (const QString& line : all)
        if (line.contains(CrLf))
            throw Error(QStringLiteral("Die Einstellungen enthalten einen Zeilenumbruch und können "
                                       "nicht in %1 gespeichert werden.")
                            .arg(LauncherFolder::SettingsFile));
    platform::saveLines(path, all, platform::FileAccess::OwnerOnly);
}

std::optional<qint32> SettingsFile::proxyPortNumber() const {
    if (!holds(ProxyPortLine))
        return std::nullopt;
    return wholeNumber(proxyPort);
}

platform::HttpProxy SettingsFile::proxy() const {
    platform::HttpProxy proxy;
    if (!proxyEnabled || !holds(ProxyHostLine))
        return proxy;
    proxy.host = proxyHost;
    // The update has always taken a hand-edited port line with blanks around the number.
    const std::optional<qint32> port = wholeNumber(proxyPort.trimmed());
    // A port such as "80a" leaves the host set and the port unset; " 8080 " passes here, although
    // proxyPortNumber refuses it.
    if (!port)
        return proxy;
    proxy.port = *port;
    if (!holds(ProxyUserLine))
        return proxy;
    proxy.user = proxyUser;
    if (!holds(ProxyPasswordLine))
        return proxy;
    proxy.password = proxyPassword;
    return proxy;
}

platform::HttpProxy proxySettingsOfLauncher(const LauncherFolder& launcher) {
    try {
        return SettingsFile::read(launcher.settings()).proxy();
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<qint32> wholeNumber(const QString& text) {
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    // toInt accepts surrounding blanks; a whole number here is sign and digits only.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

} // namespace ruz
