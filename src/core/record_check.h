// What is wrong with the lines of the shard's record files, in words shard staff can act on. The
// launcher's own readers stay as they are (they take what they can and fail late); these checks
// look at every line, so that `ruz-tool check` and `ruz-tool release` can refuse a folder before a
// player meets it.
//
// Every report reads "file:line: what is wrong", the line counted from 1 (the file as a whole:
// "file: what is wrong").
#pragma once

#include <QString>
#include <QStringList>

namespace ruz {

// One report in the form above; line 0 stands for the file as a whole.
QString faultLine(const QString& file, int line, const QString& what);

// RUZivoduvServer.txt: at least one record; every record "version|client|client1024|".
QStringList checkVersionFileLines(const QString& file, const QStringList& lines);

// CRC32liste.txt: every record has six fields each followed by "|", a version name, a CRC file
// name, a playable flag of 0 or 1, on 0 a patch and a next version, on 1 a recorded version; no
// version named twice.
QStringList checkCrcListLines(const QString& file, const QStringList& lines);

// A version CRC file: at least one entry; every line "name|CRC-32|size|" with a CRC-32 from 0 to
// 4294967295 and a size from 0 to 2147483647. The launcher reads every line as an entry, so a
// blank line or a comment is wrong here.
QStringList checkCrcFileLines(const QString& file, const QStringList& lines);

// The record lines of a version file or the CRC list (comments and blank lines left out), each
// with its line number from 1.
struct NumberedRecord {
    int line = 0;
    QString text;
};
QList<NumberedRecord> recordLines(const QStringList& lines);

} // namespace ruz
