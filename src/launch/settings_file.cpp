#include "launch/settings_file.h"

#include "core/records.h"
#include "launch/scrambling.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QFile>

#include <exception>

namespace ruz::launch {

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString onOff(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString settingsFilePath(const QString& starterDir) {
    return starterDir + QStringLiteral("Optionen.dat");
}

QStringList settingsLines(const SettingsValues& values) {
    return {trimBlanks(values.accountName),
            verschluesseln(trimBlanks(values.password)),
            onOff(values.closeAfterStart),
            onOff(values.proxyEnabled),
            values.proxyHost,
            values.proxyPort,
            values.proxyUser,
            values.proxyPassword};
}

QStringList loadSettingsLines(const QString& path) {
    const QString text =
        platform::decodeText(platform::readFileBytes(path, platform::FileAccess::OwnerOnly));
    if (!text.contains(CrLf))
        return platform::splitLines(text);
    QStringList lines = text.split(CrLf);
    // The text after the last CR LF is a line only when it is not empty.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void saveSettingsLines(const QString& path, const QStringList& lines) {
    for (const QString& line : lines)
        if (line.contains(CrLf))
            throw Error(QStringLiteral("Die Einstellungen enthalten einen Zeilenumbruch und können "
                                       "nicht in Optionen.dat gespeichert werden."));
    platform::saveLines(path, lines, platform::FileAccess::OwnerOnly);
}

AccountSettings accountSettings(const QStringList& lines) {
    if (lines.size() < 3)
        throw Error(QStringLiteral("Optionen.dat enthält keine Anmeldedaten (nur %1 Zeilen).")
                        .arg(lines.size()));
    return {lines[0], entschluesseln(lines[1]), lines[2] == u"1"};
}

qint32 parseWholeNumber(const QString& text) {
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    // toInt accepts surrounding blanks; a whole number here is sign and digits only.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        throw Error(QStringLiteral("\"%1\" ist keine gültige ganze Zahl.").arg(text));
    return value;
}

platform::HttpProxy proxySettings(const QStringList& lines) {
    platform::HttpProxy proxy;
    if (lines.value(3) != QStringLiteral("1"))
        return proxy;
    if (lines.size() <= 4)
        return proxy;
    proxy.host = lines[4];
    if (lines.size() <= 5)
        return proxy;
    bool ok = false;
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

platform::HttpProxy proxySettingsOfLauncher(const QString& starterDir) {
    try {
        return proxySettings(loadSettingsLines(settingsFilePath(starterDir)));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace ruz::launch
