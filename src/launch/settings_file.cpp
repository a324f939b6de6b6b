#include "launch/settings_file.h"

#include "core/folders.h"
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
    return LauncherFolder(starterDir).settings();
}

QStringList settingsLines(const SettingsValues& values) {
    return {trimBlanks(values.accountName),
            scramblePassword(trimBlanks(values.password)),
            onOff(values.closeAfterStart),
            onOff(values.proxyEnabled),
            values.proxyHost,
            values.proxyPort,
            values.proxyUser,
            values.proxyPassword};
}

void saveSettingsLines(const QString& path, const QStringList& lines) {
    for (const QString& line : lines)
        if (line.contains(CrLf))
            throw Error(QStringLiteral("Die Einstellungen enthalten einen Zeilenumbruch und können "
                                       "nicht in %1 gespeichert werden.")
                            .arg(LauncherFolder::SettingsFile));
    platform::saveLines(path, lines, platform::FileAccess::OwnerOnly);
}

AccountSettings accountSettings(const QStringList& lines) {
    if (lines.size() < 3)
        throw Error(QStringLiteral("%1 enthält keine Anmeldedaten (nur %2 Zeilen).")
                        .arg(LauncherFolder::SettingsFile)
                        .arg(lines.size()));
    return {lines[0], unscramblePassword(lines[1]), lines[2] == u"1"};
}

qint32 parseWholeNumber(const QString& text) {
    bool ok = false;
    const qint32 value = text.toInt(&ok, 10);
    // toInt accepts surrounding blanks; a whole number here is sign and digits only.
    if (!ok || text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        throw Error(QStringLiteral("\"%1\" ist keine gültige ganze Zahl.").arg(text));
    return value;
}

} // namespace ruz::launch
