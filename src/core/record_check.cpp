/*
 * Checks each line of the shard's version file, CRC list and version CRC files. It collects one
 * "file:line: what" report for every problem found instead of stopping at the first. For the
 * version file and the CRC list, recordLines picks out the record lines and keeps their numbers
 * from the whole file. Each record's '|' count is tested before it is parsed, and only then are
 * its fields read by name. A CRC file is checked without that filter, since each of its lines is
 * an entry.
 */
#include "core/record_check.h"

#include "core/file_names.h"
#include "core/records.h"
#include "core/shard_records.h"

#include <QSet>

namespace ruz {

namespace {

// A decimal number without sign from 0 to max.
bool isNumberUpTo(const QString& text, quint64 max) {
    // Ten digits are enough for 4294967295, the largest max passed here. "4294967296" passes the
    // length test but fails the comparison with max.
    if (text.isEmpty() || text.size() > 10)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return text.toULongLong() <= max;
}

QString missingBars(qsizetype have, int want) {
    return QStringLiteral("the record has %1 \"|\", %2 wanted (every field, the last one too, "
                          "is followed by \"|\")")
        .arg(have)
        .arg(want);
}

} // namespace

QString faultLine(const QString& file, int line, const QString& what) {
    return line > 0 ? QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(what)
                    : QStringLiteral("%1: %2").arg(file, what);
}

QList<NumberedRecord> recordLines(const QStringList& lines) {
    QList<NumberedRecord> records;
    // Numbers come from the full list, so skipped comment and blank lines still count toward them.
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (isRecordLine(lines[i]))
            records.append({int(i + 1), lines[i]});
    return records;
}

QStringList checkVersionFileLines(const QString& file, const QStringList& lines) {
    QStringList faults;
    const QList<NumberedRecord> records = recordLines(lines);
    // A file of only comments and blanks is reported once, for the whole file.
    if (records.isEmpty())
        faults.append(faultLine(file, 0, QStringLiteral("no version record")));
    for (const NumberedRecord& r : records) {
        const qsizetype bars = r.text.count(u'|');
        // With too few bars the record is reported and skipped, so no field is read from a record
        // that lacks it.
        if (bars < 3) {
            faults.append(faultLine(file, r.line, missingBars(bars, 3)));
            continue;
        }
        const VersionRecord record = VersionRecord::parse(r.text);
        if (record.version.isEmpty())
            faults.append(faultLine(file, r.line, QStringLiteral("the version is empty")));
        // Each program is paired with its field number so that one loop can name either one in its
        // report.
        const std::pair<int, QString> programs[] = {{2, record.clientProgram},
                                                    {3, record.client1024Program}};
        for (const auto& [field, program] : programs) {
            if (!isPlainFileName(program))
                faults.append(faultLine(
                    file, r.line,
                    QStringLiteral("field %1, \"%2\", is no plain file name of a client program")
                        .arg(field)
                        .arg(program)));
        }
    }
    return faults;
}

QStringList checkCrcListLines(const QString& file, const QStringList& lines) {
    QStringList faults;
    QSet<QString> seen;
    for (const NumberedRecord& r : recordLines(lines)) {
        const auto fault = [&](const QString& what) {
            faults.append(faultLine(file, r.line, what));
        };
        const qsizetype bars = r.text.count(u'|');
        if (bars < 6) {
            fault(missingBars(bars, 6));
            continue;
        }
        const CrcListRecord record = CrcListRecord::parse(r.text);
        const QString& version = record.version;
        const QString& crcFile = record.crcFile;
        const QString& playable = record.playable;
        // An empty version is reported as empty and never as a duplicate, even though it goes into
        // seen as well.
        if (version.isEmpty())
            fault(QStringLiteral("the version is empty"));
        else if (seen.contains(version))
            fault(QStringLiteral("version \"%1\" is listed twice; the launcher only ever reads "
                                 "the first record")
                      .arg(version));
        seen.insert(version);
        if (!isPlainFileName(crcFile))
            fault(QStringLiteral("the CRC file name \"%1\" is no plain file name").arg(crcFile));
        // Only the exact texts "0" and "1" are accepted, each with its own required fields. Any
        // other flag, an empty one included, falls to the last branch.
        if (playable == u"0") {
            if (record.patch.isEmpty())
                fault(QStringLiteral("the version is not playable (0) but names no patch"));
            else if (!isPlainFileName(record.patch))
                fault(QStringLiteral("the patch name \"%1\" is no plain file name")
                          .arg(record.patch));
            if (record.nextVersion.isEmpty())
                fault(QStringLiteral("the version is not playable (0) but names no next version"));
        } else if (playable == u"1") {
            if (record.recordedVersion.isEmpty())
                fault(QStringLiteral("the version is playable (1) but its recorded version "
                                     "(field 6) is empty"));
        } else {
            fault(
                QStringLiteral("the playable flag (field 3) is \"%1\", not 0 or 1").arg(playable));
        }
    }
    return faults;
}

QStringList checkCrcFileLines(const QString& file, const QStringList& lines) {
    QStringList faults;
    // Every line counts as an entry here, so only an empty file has no entry at all.
    if (lines.isEmpty())
        faults.append(faultLine(file, 0, QStringLiteral("lists no file, so it never matches")));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const int number = int(i + 1);
        const qsizetype bars = line.count(u'|');
        // The blank test comes before the bar count, so an empty line gets its own message and not
        // a missing-bars one.
        if (isBlankLine(line)) {
            faults.append(faultLine(file, number, QStringLiteral("empty line")));
            continue;
        }
        if (bars < 3) {
            faults.append(faultLine(file, number, missingBars(bars, 3)));
            continue;
        }
        const CrcFileLine written = CrcFileLine::parse(line);
        if (written.name.isEmpty())
            faults.append(faultLine(file, number, QStringLiteral("the file name is empty")));
        const QString& crc = written.crc;
        // The CRC must fit an unsigned 32-bit value and the size a signed 32-bit value.
        if (!isNumberUpTo(crc, 4294967295u))
            faults.append(faultLine(
                file, number,
                QStringLiteral("the CRC-32 \"%1\" is not a number from 0 to 4294967295").arg(crc)));
        const QString& size = written.size;
        if (!isNumberUpTo(size, 2147483647u))
            faults.append(faultLine(
                file, number,
                QStringLiteral("the size \"%1\" is not a number from 0 to 2147483647").arg(size)));
    }
    return faults;
}

} // namespace ruz
