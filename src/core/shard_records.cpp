/*
 * Splits '|'-terminated records into trimmed fields by position and joins fields back with a '|'
 * after each. Each record type calls fields with its own field count. CrcFileEntry adds number and
 * name checks on top of CrcFileLine.
 */
#include "core/shard_records.h"

#include "core/records.h"
#include "platform/error.h"

#include <QStringList>

namespace ruz {

namespace {

// The first `count` fields of a record.
QStringList fields(const QString& record, int count) {
    QStringList result;
    qsizetype start = 0;
    for (int i = 0; i < count; ++i) {
        // Once no '|' is left, this field and every later one are empty, and text after the last
        // '|' is dropped; "5.1|a.exe" read as three fields gives "5.1", "" and "".
        const qsizetype bar = start < record.size() ? record.indexOf(u'|', start) : -1;
        if (bar < 0) {
            result.append(QString());
            start = record.size();
            continue;
        }
        result.append(trimBlanks(record.mid(start, bar - start)));
        start = bar + 1;
    }
    return result;
}

QString joined(const QStringList& fields) {
    QString line;
    // The last field gets its '|' too, so three fields always end the line with a bar.
    for (const QString& f : fields)
        line += f + u'|';
    return line;
}

[[noreturn]] void throwNotANumber(const QString& text) {
    throw Error(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

} // namespace

VersionRecord VersionRecord::parse(const QString& line) {
    const QStringList f = fields(line, 3);
    return {f[0], f[1], f[2]};
}

QString VersionRecord::format() const {
    return joined({version, clientProgram, client1024Program});
}

CrcListRecord CrcListRecord::parse(const QString& line) {
    const QStringList f = fields(line, 6);
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

QString CrcListRecord::format() const {
    return joined({version, crcFile, playable, patch, nextVersion, recordedVersion});
}

CrcFileLine CrcFileLine::parse(const QString& line) {
    const QStringList f = fields(line, 3);
    return {f[0], f[1], f[2]};
}

CrcFileEntry CrcFileEntry::parse(const QString& line) {
    const CrcFileLine written = CrcFileLine::parse(line);
    CrcFileEntry entry;
    bool ok = false;
    // The CRC is checked before the size and the size before the name, so a line with several
    // faults reports the first one; toInt keeps the size within 32 bits, so "3000000000" throws.
    entry.crc = written.crc.toLongLong(&ok, 10);
    if (!ok)
        throwNotANumber(written.crc);
    entry.size = written.size.toInt(&ok, 10);
    if (!ok)
        throwNotANumber(written.size);
    entry.name = GameFileName::parse(written.name);
    return entry;
}

QString CrcFileEntry::format() const {
    return joined({name.written(), QString::number(crc), QString::number(size)});
}

} // namespace ruz
