/*
 * Builds a whole ZIP archive in memory and then writes it in one call. For each entry, the local
 * header and the entry's data go into one buffer, while the matching central directory header
 * collects in a second buffer. After the last entry, the directory and the end record are
 * appended. The fields the two headers share come from one lambda, so both headers carry the same
 * values. Each entry is deflated but kept stored when deflating does not make it smaller; the CRC
 * and uncompressed size always describe the original bytes.
 */
#include "zip/zip_writer.h"

#include "platform/error.h"
#include "platform/textfile.h"

#include <QDateTime>

#include <zlib.h>

#include <limits>

namespace ruz::zip {

namespace {

// Appends the low 16 bits in little-endian order; any higher bits of value are dropped.
void put16(QByteArray& out, quint32 value) {
    out.append(char(value & 0xFF));
    out.append(char((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// Raw deflate, as ZIP entries hold it (no zlib header or trailer).
QByteArray deflateRaw(const QByteArray& input) {
    z_stream zs{};
    // Negative window bits (-15) give a raw deflate stream with a 32 KiB window, at the best
    // compression level and memory level 8.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw Error(QStringLiteral("Cannot start the compression."));
    // deflateBound is the most that one Z_FINISH call can produce, so a single deflate call has to
    // reach Z_STREAM_END.
    QByteArray output(qsizetype(deflateBound(&zs, uLong(input.size()))), Qt::Uninitialized);
    // The const_cast is needed only because zlib's next_in is declared non-const.
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.constData()));
    zs.avail_in = uInt(input.size());
    zs.next_out = reinterpret_cast<Bytef*>(output.data());
    zs.avail_out = uInt(output.size());
    const int result = deflate(&zs, Z_FINISH);
    const uLong written = zs.total_out;
    deflateEnd(&zs);
    if (result != Z_STREAM_END)
        throw Error(QStringLiteral("Cannot compress an entry."));
    // Shrinks the buffer from the bound down to the bytes that were actually produced.
    output.truncate(qsizetype(written));
    return output;
}

quint32 dosDateTime(const QDateTime& t) {
    const QDate d = t.date();
    const QTime c = t.time();
    // Packs year minus 1980 into bits 9..15, the month into bits 5..8 and the day into bits 0..4.
    const quint32 date = quint32(((d.year() - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds are halved because the format counts in two-second steps, so 57 seconds are stored
    // as 28.
    const quint32 time = quint32((c.hour() << 11) | (c.minute() << 5) | (c.second() / 2));
    return (date << 16) | time;
}

} // namespace

void writeZip(const QString& path, const QList<ZipInput>& entries) {
    // High byte 3 marks the host as Unix and low byte 20 marks version 2.0, so that readers take
    // the permission bits from the external attributes.
    constexpr quint32 MadeByUnix = (3u << 8) | 20u;
    // Octal 0100000 is the Unix regular-file type bit.
    constexpr quint32 RegularFile = 0100000;
    // One timestamp, taken once, is shared by all entries.
    const quint32 stamp = dosDateTime(QDateTime::currentDateTime());
    QByteArray archive;
    QByteArray directory;
    for (const ZipInput& entry : entries) {
        const QByteArray name = platform::toAnsi(entry.name);
        const QByteArray packed = deflateRaw(entry.bytes);
        // A tie goes to stored: data that deflates to the same size or larger is written as is,
        // with method 0.
        const bool deflated = packed.size() < entry.bytes.size();
        const QByteArray& data = deflated ? packed : entry.bytes;
        // Checked before appending, so that the offsets and sizes written as 32-bit fields stay
        // below 2^31.
        if (archive.size() + data.size() > std::numeric_limits<qint32>::max())
            throw Error(QStringLiteral("The archive would be larger than 2 GiB."));
        // The CRC is taken over the uncompressed bytes, whichever form is stored.
        const quint32 crc = quint32(crc32(
            0, reinterpret_cast<const Bytef*>(entry.bytes.constData()), uInt(entry.bytes.size())));
        const quint32 offset = quint32(archive.size());

        auto common = [&](QByteArray& out) {
            put16(out, 20);               // version needed
            put16(out, 0);                // flags
            put16(out, deflated ? 8 : 0); // method
            put32(out, stamp);
            put32(out, crc);
            put32(out, quint32(data.size()));
            put32(out, quint32(entry.bytes.size()));
            put16(out, quint32(name.size()));
            put16(out, 0); // extra field
        };
        put32(archive, 0x04034B50);
        common(archive);
        archive += name;
        archive += data;

        put32(directory, 0x02014B50);
        put16(directory, MadeByUnix);
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        // The type and permission bits go in the high 16 bits; mode 0755 gives 0100755 << 16, and
        // mode bits outside 0777 are dropped.
        put32(directory, (RegularFile | (entry.mode & 0777)) << 16);
        put32(directory, offset);
        directory += name;
    }
    // The directory begins right after the last entry's data.
    const quint32 directoryOffset = quint32(archive.size());
    archive += directory;
    put32(archive, 0x06054B50);
    // Disk numbers 0 and 0 mark a single-disk archive, so the entry count is written twice: once
    // for this disk and once as the total.
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, quint32(entries.size()));
    put16(archive, quint32(entries.size()));
    put32(archive, quint32(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);
    platform::writeFileAtomically(path, archive);
}

} // namespace ruz::zip
