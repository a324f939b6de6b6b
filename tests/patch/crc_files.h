// CRC files for the patch tests: zlib's CRC-32 as the oracle for the launcher's own, the line a
// version CRC file gives for a file, and a CRC file written as the server serves it.
#pragma once

#include "support/test_support.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <zlib.h>

namespace ruz::test {

inline quint32 zlibCrc(const QByteArray& bytes) {
    return static_cast<quint32>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.constData()),
                                      static_cast<uInt>(bytes.size())));
}

// "name|crc|size|" for a file of these bytes.
inline QString crcLine(const QString& name, const QByteArray& bytes) {
    return QStringLiteral("%1|%2|%3|").arg(name).arg(zlibCrc(bytes)).arg(bytes.size());
}

// The lines, each ended by CR LF.
inline void writeCrcFile(const QString& path, const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + "\r\n";
    writeBytes(path, bytes);
}

} // namespace ruz::test
