// Writes ZIP archives byte by byte for the reader's tests, with every field under the test's
// control: damaged records, unusual methods and flags, comments of any length.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

#include <zlib.h>

namespace ruz::test {

// 1 June 2024, 12:30:10 in MS-DOS form (time low, date high).
inline constexpr std::uint32_t SomeDosTime =
    ((44u << 9 | 6u << 5 | 1u) << 16) | (12u << 11 | 30u << 5 | 5u);

struct TestEntry {
    QByteArray name;
    QByteArray data; // the uncompressed content
    std::uint16_t method = 8;
    std::uint16_t flag = 0;
    std::uint32_t external = 0x20;
    std::uint16_t madeBy = 20;
    std::uint32_t dosTime = SomeDosTime;
    std::optional<QByteArray> stored; // bytes written as the entry's data instead of data
    std::optional<std::uint32_t> crc; // central and local values instead of the computed ones
    std::optional<std::uint32_t> csize;
    std::optional<std::uint32_t> usize;
    std::optional<std::uint32_t> centralSignature;
    bool localHeader = true; // false: the local header's signature is destroyed
    bool descriptor = false; // sizes and CRC only in a data descriptor behind the data (bit 3)
};

inline void put16(QByteArray& b, std::uint32_t v) {
    b.append(static_cast<char>(v & 0xFF));
    b.append(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(QByteArray& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

inline QByteArray rawDeflate(const QByteArray& data, int level = 6) {
    z_stream zs{};
    deflateInit2(&zs, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))), 0);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return out;
}

inline std::uint32_t crcOf(const QByteArray& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.constData()), static_cast<uInt>(data.size())));
}

// The archive; without endRecord neither central directory nor end record is written.
inline QByteArray buildZip(const std::vector<TestEntry>& entries, const QByteArray& comment = {},
                           bool endRecord = true) {
    QByteArray zip;
    QByteArray central;
    for (const TestEntry& e : entries) {
        const QByteArray payload =
            e.stored ? *e.stored : (e.method == 8 ? rawDeflate(e.data) : e.data);
        const std::uint32_t crc = e.crc.value_or(crcOf(e.data));
        const std::uint32_t csize = e.csize.value_or(static_cast<std::uint32_t>(payload.size()));
        const std::uint32_t usize = e.usize.value_or(static_cast<std::uint32_t>(e.data.size()));
        const std::uint16_t flag = static_cast<std::uint16_t>(e.flag | (e.descriptor ? 8 : 0));
        const auto offset = static_cast<std::uint32_t>(zip.size());

        put32(zip, e.localHeader ? 0x04034B50 : 0x12345678);
        put16(zip, 20);
        put16(zip, flag);
        put16(zip, e.method);
        put32(zip, e.dosTime);
        put32(zip, e.descriptor ? 0 : crc);
        put32(zip, e.descriptor ? 0 : csize);
        put32(zip, e.descriptor ? 0 : usize);
        put16(zip, static_cast<std::uint32_t>(e.name.size()));
        put16(zip, 0);
        zip += e.name;
        zip += payload;
        if (e.descriptor) {
            put32(zip, 0x08074B50);
            put32(zip, crc);
            put32(zip, csize);
            put32(zip, usize);
        }

        put32(central, e.centralSignature.value_or(0x02014B50));
        put16(central, e.madeBy);
        put16(central, 20);
        put16(central, flag);
        put16(central, e.method);
        put32(central, e.dosTime);
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, static_cast<std::uint32_t>(e.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, e.external);
        put32(central, offset);
        central += e.name;
    }
    if (!endRecord)
        return zip;
    const auto directoryOffset = static_cast<std::uint32_t>(zip.size());
    zip += central;
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put16(zip, static_cast<std::uint32_t>(entries.size()));
    put32(zip, static_cast<std::uint32_t>(central.size()));
    put32(zip, directoryOffset);
    put16(zip, static_cast<std::uint32_t>(comment.size()));
    zip += comment;
    return zip;
}

// An archive of one entry whose central record is repeated copies times under the names
// <name>1, <name>2, ...: every record points at the same local header and data.
inline QByteArray withSharedData(const TestEntry& entry, int copies) {
    const QByteArray one = buildZip({entry});
    const auto u32At = [&](qsizetype at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(one[at + i]);
        return v;
    };
    const qsizetype end = one.size() - 22;
    const auto directoryOffset = static_cast<qsizetype>(u32At(end + 16));
    const QByteArray record = one.mid(directoryOffset, end - directoryOffset);
    QByteArray zip = one.left(directoryOffset);
    QByteArray central;
    for (int i = 1; i <= copies; ++i) {
        const QByteArray name = entry.name + QByteArray::number(i);
        QByteArray copy = record.left(46) + name;
        copy[28] = static_cast<char>(name.size() & 0xFF);
        copy[29] = static_cast<char>(name.size() >> 8);
        central += copy;
    }
    zip += central;
    put32(zip, 0x06054B50);
    put16(zip, 0);
    put16(zip, 0);
    put16(zip, static_cast<std::uint32_t>(copies));
    put16(zip, static_cast<std::uint32_t>(copies));
    put32(zip, static_cast<std::uint32_t>(central.size()));
    put32(zip, static_cast<std::uint32_t>(directoryOffset));
    put16(zip, 0);
    return zip;
}

} // namespace ruz::test
