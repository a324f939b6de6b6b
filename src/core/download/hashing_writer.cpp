/*
 * Writes a download's bytes to its file while adding the same bytes to a streamed SHA-256, and
 * hashes the part of a copy kept from an earlier run so that a resumed download's hash covers
 * every byte.
 */
#include "core/download/hashing_writer.h"

#include "platform/error.h"
#include "platform/files.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>

namespace ruz {

HashingWriter::HashingWriter(QFile& file, StreamedHash& hash) : file_(file), hash_(hash) {
    // Opened unbuffered so each write the HTTP client makes reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 HashingWriter::writeData(const char* data, qint64 size) {
    const qint64 written = file_.write(data, size);
    // Only the count actually written is hashed; a failed write adds nothing, so hash.size matches
    // the bytes on disk.
    if (written < 0) // a full disk is told as such, with its folder
        setErrorString(errno == ENOSPC ? platform::writeFailure(file_.fileName(), errno)
                                       : file_.errorString());
    else
        hash_.add(data, written);
    return written;
}

void hashKept(QFile& partial, qint64 size, StreamedHash& hash) {
    if (!partial.seek(0))
        throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                        .arg(partial.fileName(), partial.errorString()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    // The hash starts empty, so this reads in 1 MiB steps: 2.5 MiB takes reads of 1, 1 and 0.5
    // MiB. A file shorter than size ends in the error below.
    while (hash.size < size) {
        const qint64 n =
            partial.read(buffer.data(), std::min<qint64>(buffer.size(), size - hash.size));
        if (n <= 0)
            throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(partial.fileName(), partial.errorString()));
        hash.add(buffer.constData(), n);
    }
}

} // namespace ruz
