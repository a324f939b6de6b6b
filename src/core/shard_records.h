// The records of the shard's '|'-terminated files, each with one parse and one format: the
// version record (RUZivoduvServer.txt, RUZivoduvLokal.txt), the CRC list record
// (CRC32liste.txt) and the version CRC file's entry. Every reader takes a record's fields from
// here, by name.
//
// A field is the text before its '|', trimmed of blanks and control characters; a field that no
// '|' follows reads as empty (the record checks of record_check.h report the missing '|').
// format writes each field followed by '|', so a record parsed from a well-formed line formats
// to the same bytes.
//
// Errors: CrcFileEntry::parse throws ruz::Error (a number that is no number) or NameRefused (a
// name that cannot name a game file); the other parses take what they find.
#pragma once

#include "core/game_file_name.h"

#include <QString>
#include <QtGlobal>

namespace ruz {

// "version|client program|1024 client program|".
struct VersionRecord {
    QString version;
    QString clientProgram;
    QString client1024Program;

    static VersionRecord parse(const QString& line);
    QString format() const;
};

// "version|CRC file|playable|patch|next version|recorded version|".
struct CrcListRecord {
    QString version;
    QString crcFile;
    // Read two ways on purpose: only "0" says "not ready yet", only "1" finishes at once; any
    // other value shows as ready and still fetches the version's patch.
    QString playable;
    QString patch;           // the patch archive's name (without ".zip" in later steps)
    QString nextVersion;     // the version the patch makes
    QString recordedVersion; // written into RUZivoduvLokal.txt once this version is reached

    bool isPlayable() const { return playable == u"1"; }
    bool isNotReady() const { return playable == u"0"; }

    static CrcListRecord parse(const QString& line);
    QString format() const;
};

// A line of a version CRC file as written: "game file|CRC-32|size|", each field as text.
struct CrcFileLine {
    QString name;
    QString crc;
    QString size;

    static CrcFileLine parse(const QString& line);
};

// A line of a version CRC file, checked: the game file's name and the CRC-32 and size it must
// have.
struct CrcFileEntry {
    GameFileName name;
    qint64 crc = 0;  // written as unsigned decimal; anything outside 0..0xFFFFFFFF never matches
    qint64 size = 0; // a signed 32-bit number, widened

    // Throws ruz::Error when the CRC is not a 64-bit or the size not a 32-bit decimal number,
    // NameRefused when the name cannot name a game file.
    static CrcFileEntry parse(const QString& line);
    QString format() const;
};

} // namespace ruz
