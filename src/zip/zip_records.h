// The records of a ZIP archive as the reader keeps them: the fixed parts field by field (parsed
// from their little-endian, byte-packed form in the file), the variable parts as the archive's
// bytes without any code-page conversion.
#pragma once

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <optional>

namespace ruz::zip {

enum TZipCompressionType { ctNormal, ctMaximum, ctFast, ctSuperFast, ctNone, ctUnknown };
enum TOverwriteAction { oaSkip, oaSkipAll, oaOverwrite, oaOverwriteAll };

inline constexpr std::uint32_t CentralSignature = 0x02014B50;
inline constexpr std::uint32_t LocalSignature = 0x04034B50;
inline constexpr std::uint32_t EndSignature = 0x06054B50;

inline constexpr int CentralFixedSize = 46;
inline constexpr int LocalFixedSize = 30;
inline constexpr int EndRecordSize = 22;

// One central directory file header.
struct TCentralDirectoryFile {
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint32_t ModDateTime = 0; // MS-DOS time in the low, date in the high 16 bits
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    std::uint16_t FileCommentLength = 0;
    std::uint16_t DiskNumberStart = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t LocalHeaderOffset = 0;
    QByteArray FileName;
    QByteArray ExtraField;
    QByteArray FileComment;

    // Fields of a short read stay zero.
    static TCentralDirectoryFile fromFixedPart(const QByteArray& bytes);
    // 46 plus the three lengths.
    std::uint32_t recordSize() const;
};

// One local file header. The entry's data is not kept here: extraction streams it from the
// archive file, so memory does not grow with an entry's size.
struct TLocalFile {
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flag = 0;
    std::uint16_t CompressionMethod = 0;
    std::uint32_t ModDateTime = 0;
    std::uint32_t Crc32 = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FileNameLength = 0;
    std::uint16_t ExtraFieldLength = 0;
    QByteArray FileName;
    QByteArray ExtraField;

    static TLocalFile fromFixedPart(const QByteArray& bytes);
    bool isZero() const { return Signature == 0; }
};

// The end of central directory record.
struct TCentralDirectoryEnd {
    std::uint32_t Signature = 0;
    std::uint16_t DiskNumber = 0;
    std::uint16_t DirectoryDisk = 0;
    std::uint16_t RecordsOnDisk = 0;
    std::uint16_t TotalRecords = 0;
    std::uint32_t DirectorySize = 0;
    std::uint32_t DirectoryOffset = 0;
    std::uint16_t CommentLength = 0;

    static TCentralDirectoryEnd fromBytes(const QByteArray& bytes);
};

// MS-DOS time and date (time low, date high) as a local date-time; nothing when the value is no
// valid time and date (month outside 1..12, day outside the month, hour above 23, minute above
// 59, seconds field above 29).
std::optional<QDateTime> dosDateTime(std::uint32_t timeAndDate);

// The class of an entry: ctUnknown unless the method is 8 or 9; then bits 1 and 2 of the flag.
TZipCompressionType compressionOf(std::uint16_t method, std::uint16_t flag);

// Little-endian reads from a byte string; bytes beyond its end count as zero.
std::uint16_t readU16(const QByteArray& bytes, int offset);
std::uint32_t readU32(const QByteArray& bytes, int offset);

} // namespace ruz::zip
