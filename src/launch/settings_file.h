// The launcher's settings (Optionen.dat; core/settings_file.h holds the file's form, its only read
// and its only write) as the dialog and the game start use them: the password typed in the clear
// on one side, scrambled in the file on the other.
#pragma once

#include "core/settings_file.h"

#include <QString>

namespace ruz::launch {

QString settingsFilePath(const QString& starterDir);

// The values as the dialog holds them; password in the clear.
struct SettingsValues {
    QString accountName;
    QString password;
    bool closeAfterStart = false;
    bool proxyEnabled = false;
    QString proxyHost = QStringLiteral("0.0.0.0");
    QString proxyPort = QStringLiteral("0");
    QString proxyUser;
    QString proxyPassword;
};

// The file the dialog writes: account name and password trimmed of blanks and control characters
// at both ends, the password then scrambled; the other texts as they stand.
SettingsFile settingsFile(const SettingsValues& values);

// What the game launch needs: the first three lines. Throws ruz::Error when one of them is missing.
struct AccountSettings {
    QString accountName;
    QString password; // unscrambled
    bool closeAfterStart = false;
};
AccountSettings accountSettings(const SettingsFile& file);

// A whole number as the settings and the Internet Settings hold it (ruz::wholeNumber). Throws
// ruz::Error otherwise (an empty text included).
qint32 parseWholeNumber(const QString& text);

} // namespace ruz::launch
