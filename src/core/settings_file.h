// Optionen.dat, the launcher's settings beside its executable: eight lines in Windows-1252 (or
// UTF-8, when a value holds a character Windows-1252 lacks; see textfile.h), each ended by CR LF,
// written only by the settings dialog's confirm button and the demo's set-up.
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
// at CR LF only: a lone CR or LF is part of its line. A file without any CR LF but with other line
// ends (edited by hand) is split at those.
//
// This type is the file's only reader and writer. It lives below the engine because the update
// reads the proxy from it; the scrambling of the password belongs to launch/ (settings_file.h
// there), so here the password stays in its stored, scrambled form.
#pragma once

#include "core/folders.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace ruz {

struct SettingsFile {
    static constexpr qsizetype LineCount = 8;

    QString accountName;
    QString scrambledPassword; // as stored: the clear password never sits in this type
    bool closeAfterStart = false;
    bool proxyEnabled = false;
    QString proxyHost = QStringLiteral("0.0.0.0");
    QString proxyPort = QStringLiteral("0"); // the port field's text, as written
    QString proxyUser;
    QString proxyPassword;
    // How many of the eight lines the file held. A file cut short has the values before the cut
    // only; the others keep their defaults and are not written back. Lines after the eighth are
    // not read.
    qsizetype lineCount = LineCount;

    // The file's lines as this type reads them.
    static SettingsFile parse(const QStringList& lines);
    // Throws ruz::Error when the file cannot be read or decoded.
    static SettingsFile read(const QString& path);
    // The lines as written: the first lineCount of the eight.
    QStringList lines() const;
    // Replaces the file, owner-only. Throws ruz::Error when it cannot be written, or when a value
    // holds CR LF (the file could not give it back); the old file then stays as it was.
    void write(const QString& path) const;

    // Whether the file held line `index` (0 to 7).
    bool holds(qsizetype index) const { return index < lineCount; }
    // The port as a whole number (wholeNumber's rules); nothing when the line is missing or is no
    // such number.
    std::optional<qint32> proxyPortNumber() const;
    // The proxy for the HTTP client: none unless the proxy is on. The values end at the first line
    // that is missing or at a port that is no whole number; what came before stays (a host
    // without a port, say).
    platform::HttpProxy proxy() const;
};

// The proxy of the settings file in the launcher folder, which the update reads once per run; no
// proxy when the file is missing or cannot be read.
platform::HttpProxy proxySettingsOfLauncher(const LauncherFolder& launcher);

// A whole number as the settings and the Internet Settings hold it: an optional sign and decimal
// digits, within 32 bits. Nothing otherwise (an empty text included).
std::optional<qint32> wholeNumber(const QString& text);

} // namespace ruz
