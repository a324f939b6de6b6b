// CRC-32 of the game files: the CRC of ZIP archives and zlib (reflected polynomial 0xEDB88320,
// start 0xFFFFFFFF, final complement; check value 0xCBF43926 for "123456789").
//
// The fold is ISA-L's, which picks the fastest way the processor offers; the value is the same
// for any cutting of the data into pieces and any alignment. Errors are thrown as ruz::Error.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <functional>

namespace ruz::patch {

// Folds count bytes starting at data into the running value crc and returns the new running
// value. No complementing: the caller starts with 0xFFFFFFFF and complements the end result.
quint32 UpdateCRC32(quint32 crc, const void* data, quint16 count);

// The finished CRC-32 of the whole file at path (found whatever its case when no exact match
// exists). The file is opened read-only and may be open in other programs, even for writing.
// Throws ruz::Error when it cannot be opened or read.
quint32 FileCRC32(const QString& path);

// Called on the caller's thread while a long file is being read, with the bytes folded so far.
using CrcProgress = std::function<void(quint64 bytesDone)>;
inline constexpr quint64 DefaultProgressInterval = 4u << 20;

// FileCRC32 that calls progress after about every interval bytes read, so that the window can
// process its messages inside long files. An exception thrown by progress
// ends the computation and propagates.
quint32 FileCRC32(const QString& path, const CrcProgress& progress,
                  quint64 interval = DefaultProgressInterval);

// A running CRC-32 over data given in pieces of any size.
class Crc32 {
public:
    void update(const void* data, std::size_t count);
    quint32 value() const { return ~running_; } // finished CRC of everything so far
    void reset() { running_ = 0xFFFFFFFFu; }

private:
    quint32 running_ = 0xFFFFFFFFu;
};

namespace crc {

// A running-value fold of any length (no complementing).
quint32 update(quint32 crc, const void* data, std::size_t count);

// The finished CRC-32 of A followed by B, from the finished CRC-32 of A, that of B and the length
// of B in bytes. Lets pieces of a file be folded apart and joined afterwards.
quint32 combine(quint32 first, quint32 second, quint64 secondLength);

} // namespace crc

} // namespace ruz::patch
