// The release list of a download folder: what the shard's staff signed, and the file that holds
// its signature. Both lie in the download folder beside CRC32liste.txt.
//
// RUZivoduvFreigabe.lst is plain text, Windows-1252, every line ended by CR LF:
//
//   RUZivoduv-Freigabeliste 1
//   Folge 12
//   Ablauf 2027-01-15T18:00:00Z
//   Datei 1187 3f0a...64 hex digits...c2 CRC32liste.txt
//   Datei 5242880 9b1e...c7 patch3.zip
//
// "Folge" is the release's sequence number (1 upwards), "Ablauf" the moment (UTC) after which the
// list is no longer accepted, and each "Datei" line a file's size in bytes, its SHA-256 in
// lower-case hex and its name (the rest of the line, spaces included). The signature covers the
// file's exact bytes.
//
// RUZivoduvFreigabe.sig holds the detached Ed25519 signature as one line of base64.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QString>

#include <optional>

namespace ruz {

struct ReleaseFile {
    qint64 size = 0;
    QByteArray sha256; // 64 lower-case hex digits
    bool operator==(const ReleaseFile&) const = default;
};

struct ReleaseList {
    quint64 sequence = 0;
    QDateTime expires; // UTC
    QMap<QString, ReleaseFile> files;
    bool operator==(const ReleaseList&) const = default;
};

QByteArray formatReleaseList(const ReleaseList& list);

// The list a file's bytes describe; nothing when any line does not fit the format, a field is
// missing or given twice, or a name occurs twice; then `fault`, when given, says what is wrong (in
// German, for the player's message and the log book).
std::optional<ReleaseList> parseReleaseList(const QByteArray& bytes, QString* fault = nullptr);

} // namespace ruz
