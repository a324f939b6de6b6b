// Optionen.dat, the launcher's settings beside its executable: eight lines in Windows-1252 (or
// UTF-8, when a value holds a character Windows-1252 lacks; see textfile.h), each ended by CR LF,
// written only by the settings dialog's confirm button.
//
//   0 account name (trimmed)          4 proxy host, as typed
//   1 password, trimmed + scrambled   5 proxy port, the port field's text
//   2 close after start: "1" or "0"   6 proxy user name, as typed
//   3 use a proxy: "1" or "0"         7 proxy password, as typed
//
// Lines 2 and 3 count as on only when they are exactly "1". The file holds the password, so it is
// its owner's only: written so, and a file that others may read (a copy, or from an older version)
// loses their rights when it is read.
//
// A scrambled password can hold the bytes CR (from 0x1E) and LF (from 0x19), so the file is split
// at CR LF only: a lone CR or LF is part of its line. Every reader of the file uses
// loadSettingsLines for that reason.
#pragma once

#include "core/proxy_settings.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

namespace ruz::launch {

inline constexpr qsizetype SettingsLineCount = 8;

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

// The eight lines: account name and password trimmed of blanks and control characters at both
// ends, the password then scrambled; the other texts as they stand.
QStringList settingsLines(const SettingsValues& values);

// The line split (core/proxy_settings.h): throws ruz::Error when the file cannot be read.
using ruz::loadSettingsLines;

// Replaces the file, owner-only. Throws ruz::Error when it cannot be written, or when a line holds
// CR LF (the file could not give it back); the old file then stays as it was.
void saveSettingsLines(const QString& path, const QStringList& lines);

// What the game launch needs: indexes 0 to 2. Throws ruz::Error when one of them is missing.
struct AccountSettings {
    QString accountName;
    QString password; // unscrambled
    bool closeAfterStart = false;
};
AccountSettings accountSettings(const QStringList& lines);

// The proxy of lines 3 to 7, which the update reads once per run (core/proxy_settings.h).
using ruz::proxySettings;
using ruz::proxySettingsOfLauncher;

// A whole number as the settings and the Internet Settings hold it: an optional sign and decimal
// digits, within 32 bits. Throws ruz::Error otherwise (an empty text included).
qint32 parseWholeNumber(const QString& text);

} // namespace ruz::launch
