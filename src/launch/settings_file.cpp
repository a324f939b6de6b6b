/*
 * Converts between the dialog's values and SettingsFile. It scrambles the password on the way into
 * the file, unscrambles it for the game launch, and turns a failed number parse into ruz::Error.
 */
#include "launch/settings_file.h"

#include "core/folders.h"
#include "core/records.h"
#include "launch/scrambling.h"
#include "platform/error.h"

namespace ruz::launch {

QString settingsFilePath(const QString& starterDir) {
    return LauncherFolder(starterDir).settings();
}

SettingsFile settingsFile(const SettingsValues& values) {
    SettingsFile file;
    file.accountName = trimBlanks(values.accountName);
    // The clear password is trimmed first, so blanks at its ends never reach the file in scrambled
    // form.
    file.scrambledPassword = scramblePassword(trimBlanks(values.password));
    file.closeAfterStart = values.closeAfterStart;
    file.proxyEnabled = values.proxyEnabled;
    file.proxyHost = values.proxyHost;
    file.proxyPort = values.proxyPort;
    file.proxyUser = values.proxyUser;
    file.proxyPassword = values.proxyPassword;
    return file;
}

AccountSettings accountSettings(const SettingsFile& file) {
    // A file too short for its account lines stops the launch with an error that names the file
    // and its line count.
    if (!file.holds(2))
        throw Error(QStringLiteral("%1 enthält keine Anmeldedaten (nur %2 Zeilen).")
                        .arg(LauncherFolder::SettingsFile)
                        .arg(file.lineCount));
    return {file.accountName, unscramblePassword(file.scrambledPassword), file.closeAfterStart};
}

qint32 parseWholeNumber(const QString& text) {
    const std::optional<qint32> value = wholeNumber(text);
    if (!value)
        throw Error(QStringLiteral("\"%1\" ist keine gültige ganze Zahl.").arg(text));
    return *value;
}

} // namespace ruz::launch
