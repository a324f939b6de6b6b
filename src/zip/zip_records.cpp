/*
 * Parses the fixed-size, little-endian parts of the three ZIP records into their structs, reading
 * each field at its byte offset, and decodes the packed MS-DOS timestamp and the compression class
 * of an entry. Every parser reads through readU16 and readU32, so fields that lie past the end of
 * a short buffer come out as zero instead of being read out of bounds. The variable-length name,
 * extra and comment bytes are not filled in here.
 */
#include "zip/zip_records.h"

namespace ruz::zip {

std::uint16_t readU16(const QByteArray& bytes, int offset) {
    std::uint16_t value = 0;
    // Walks from the high byte at offset+1 down to offset, shifting left each time, so the bytes
    // 0x34 0x12 give 0x1234.
    for (int i = 1; i >= 0; --i) {
        const qsizetype at = offset + i;
        const std::uint8_t b = at < bytes.size() ? static_cast<std::uint8_t>(bytes[at]) : 0;
        value = static_cast<std::uint16_t>((value << 8) | b);
    }
    return value;
}

std::uint32_t readU32(const QByteArray& bytes, int offset) {
    // The low half comes from offset and the high half from offset+2, so the bytes 78 56 34 12
    // give 0x12345678.
    return static_cast<std::uint32_t>(readU16(bytes, offset)) |
           (static_cast<std::uint32_t>(readU16(bytes, offset + 2)) << 16);
}

// Offsets follow the 46-byte fixed central header; the name, extra field and comment that start at
// 46 are left to the caller.
TCentralDirectoryFile TCentralDirectoryFile::fromFixedPart(const QByteArray& b) {
    TCentralDirectoryFile r;
    r.Signature = readU32(b, 0);
    r.VersionMadeBy = readU16(b, 4);
    r.VersionNeeded = readU16(b, 6);
    r.Flag = readU16(b, 8);
    r.CompressionMethod = readU16(b, 10);
    r.ModDateTime = readU32(b, 12);
    r.Crc32 = readU32(b, 16);
    r.CompressedSize = readU32(b, 20);
    r.UncompressedSize = readU32(b, 24);
    r.FileNameLength = readU16(b, 28);
    r.ExtraFieldLength = readU16(b, 30);
    r.FileCommentLength = readU16(b, 32);
    r.DiskNumberStart = readU16(b, 34);
    r.InternalAttributes = readU16(b, 36);
    r.ExternalAttributes = readU32(b, 38);
    r.LocalHeaderOffset = readU32(b, 42);
    return r;
}

std::uint32_t TCentralDirectoryFile::recordSize() const {
    // Converting to uint32_t makes the sum unsigned 32-bit, and the largest possible value, 46 + 3
    // × 65535, fits; for example name 10, extra 0 and comment 5 give 61.
    return CentralFixedSize + std::uint32_t{FileNameLength} + ExtraFieldLength + FileCommentLength;
}

// Same layout as the central header without VersionMadeBy, so every later field sits two bytes
// earlier and the name follows at 30.
TLocalFile TLocalFile::fromFixedPart(const QByteArray& b) {
    TLocalFile r;
    r.Signature = readU32(b, 0);
    r.VersionNeeded = readU16(b, 4);
    r.Flag = readU16(b, 6);
    r.CompressionMethod = readU16(b, 8);
    r.ModDateTime = readU32(b, 10);
    r.Crc32 = readU32(b, 14);
    r.CompressedSize = readU32(b, 18);
    r.UncompressedSize = readU32(b, 22);
    r.FileNameLength = readU16(b, 26);
    r.ExtraFieldLength = readU16(b, 28);
    return r;
}

// Reads only the 22 fixed bytes; a comment after them is not read.
TCentralDirectoryEnd TCentralDirectoryEnd::fromBytes(const QByteArray& b) {
    TCentralDirectoryEnd r;
    r.Signature = readU32(b, 0);
    r.DiskNumber = readU16(b, 4);
    r.DirectoryDisk = readU16(b, 6);
    r.RecordsOnDisk = readU16(b, 8);
    r.TotalRecords = readU16(b, 10);
    r.DirectorySize = readU32(b, 12);
    r.DirectoryOffset = readU32(b, 16);
    r.CommentLength = readU16(b, 20);
    return r;
}

std::optional<QDateTime> dosDateTime(std::uint32_t timeAndDate) {
    const std::uint32_t time = timeAndDate & 0xFFFF;
    const std::uint32_t date = timeAndDate >> 16;
    // Seconds are stored halved in 5 bits, so the values 0..29 stand for 0..58 seconds.
    const int seconds2 = static_cast<int>(time & 0x1F);
    const int minute = static_cast<int>((time >> 5) & 0x3F);
    // Example: time 0x6A3C gives hour 13, minute 17 and a seconds field of 28, that is 56 seconds.
    const int hour = static_cast<int>(time >> 11);
    const int day = static_cast<int>(date & 0x1F);
    const int month = static_cast<int>((date >> 5) & 0x0F);
    const int year = 1980 + static_cast<int>(date >> 9);
    // The 5-bit hour can reach 31 and the 6-bit minute 63, so both are checked here.
    if (seconds2 > 29 || minute > 59 || hour > 23)
        return std::nullopt;
    const QDate d(year, month, day); // invalid for month 0 or 13.., day 0 or past the month
    if (!d.isValid())
        return std::nullopt;
    return QDateTime(d, QTime(hour, minute, seconds2 * 2));
}

TZipCompressionType compressionOf(std::uint16_t method, std::uint16_t flag) {
    if (method != 8 && method != 9)
        return ctUnknown;
    // Only methods 8 and 9 (deflate and Deflate64) carry these option bits; flag 0x0004 gives
    // index 2, which is ctFast.
    static constexpr TZipCompressionType ByBits[] = {ctNormal, ctMaximum, ctFast, ctSuperFast};
    return ByBits[(flag >> 1) & 3];
}

} // namespace ruz::zip
