/*
 * Holds a copy that arrives piece by piece as two files. The data file keeps each piece at offset
 * piece × pieceSize. The record holds a header (title, name, size, SHA-256) followed by one '0' or
 * '1' byte per piece. The constructor goes on with both files when they are plain files of ours
 * and the header matches, rebuilding onDisk_ from the record and the data file's length; otherwise
 * it creates both anew. write stores the bytes before it sets the flag; finishInto closes both,
 * moves the data over the target and drops the record.
 */
#include "core/download/piece_copy.h"

#include "core/download/partial_download_store.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pump.h"

#include <QFileInfo>
#include <QStringList>

namespace ruz {

namespace {

// The title is the record's first line. Changing it makes every older record fail the header
// check, so those copies start anew.
const QByteArray RecordTitle = QByteArrayLiteral("RUZ-Stuecke 1");

[[noreturn]] void cannotWrite(const QFile& file) {
    throw Error(QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2")
                    .arg(file.fileName(), file.errorString()));
}

QByteArray recordHeader(const QString& name, qint64 size, const QByteArray& sha256) {
    // Because name, size and hash are all part of the header, a record kept for another file or
    // another release of it fails the startsWith check. An unsigned shard leaves the hash line
    // empty.
    return RecordTitle + '\n' + name.toUtf8() + '\n' + QByteArray::number(size) + '\n' + sha256 +
           '\n';
}

} // namespace

PieceCopy::PieceCopy(const QString& starterDir, const QString& name, qint64 size, QByteArray sha256,
                     qint64 pieceSize, std::function<void()> whileHashing)
    : size_(size), pieceSize_(pieceSize), whileHashing_(std::move(whileHashing)) {
    const PartialDownloadStore store{LauncherFolder(starterDir)};
    dataPath_ = store.copyPath(name);
    recordPath_ = store.piecesPath(name);
    data_.setFileName(dataPath_);
    record_.setFileName(recordPath_);
    // The folder must exist as a real folder before the files are opened in it.
    store.makeFolder();
    // The single server's identity of the same copy goes: its bytes now have holes it knows
    // nothing of.
    store.removeIdentity(name);

    // Ceiling division. Example: 600000 bytes in 262144-byte pieces give 3 pieces; a size of 0
    // gives none.
    const qint64 count = size > 0 ? (size + pieceSize - 1) / pieceSize : 0;
    onDisk_.assign(std::size_t(count), false);
    const QByteArray header = recordHeader(name, size, sha256);
    // headerSize_ is the offset of piece 0's flag byte; mark seeks to headerSize_ + piece.
    headerSize_ = header.size();

    // Only plain files of ours are gone on with; a link or another file's second name starts anew.
    const int ownData = platform::openOwnFile(dataPath_);
    if (ownData >= 0) {
        platform::openOnDescriptor(data_, ownData);
        const int ownRecord = platform::openOwnFile(recordPath_);
        if (ownRecord >= 0) {
            platform::openOnDescriptor(record_, ownRecord);
            const QByteArray kept = record_.readAll();
            // The record must be exactly the header plus one byte per piece; a truncated or longer
            // record is discarded.
            if (kept.startsWith(header) && kept.size() == headerSize_ + count) {
                const qint64 dataSize = data_.size();
                for (qint64 p = 0; p < count; ++p)
                    onDisk_[std::size_t(p)] = kept[headerSize_ + p] == '1' &&
                                              std::min(size, (p + 1) * pieceSize) <= dataSize;
                // Both files stay open for write and mark.
                return;
            }
            record_.close();
        }
        data_.close();
    }
    // Reached when either file is not ours or the record does not match; both are created anew and
    // every flag starts at '0'.
    platform::openOnDescriptor(data_, platform::createFreshFile(dataPath_));
    platform::openOnDescriptor(record_, platform::createFreshFile(recordPath_));
    if (record_.write(header + QByteArray(count, '0')) != headerSize_ + count)
        cannotWrite(record_);
}

qint64 PieceCopy::bytesOnDisk() const {
    qint64 bytes = 0;
    for (std::size_t p = 0; p < onDisk_.size(); ++p)
        if (onDisk_[p])
            bytes += std::min(pieceSize_, size_ - qint64(p) * pieceSize_);
    return bytes;
}

void PieceCopy::write(qint64 piece, const QByteArray& bytes) {
    // Seeking past the end leaves a hole where earlier pieces are missing.
    if (!data_.seek(piece * pieceSize_) || data_.write(bytes) != bytes.size())
        cannotWrite(data_);
    // The flag is written only after the bytes, so a piece is never marked before its bytes were
    // written.
    mark(piece, true);
}

void PieceCopy::forget(qint64 piece) {
    mark(piece, false);
}

void PieceCopy::mark(qint64 piece, bool complete) {
    if (!record_.seek(headerSize_ + piece) || !record_.putChar(complete ? '1' : '0'))
        cannotWrite(record_);
    // The in-memory flag changes only after the record byte was written; a failure throws first.
    onDisk_[std::size_t(piece)] = complete;
}

FileDigest PieceCopy::digest() {
    return platform::runWaiting([this] { return digestFile(dataPath_); }, whileHashing_);
}

void PieceCopy::finishInto(const QString& target) {
    // Both files are closed before the data file is moved and the record removed.
    data_.close();
    record_.close();
    if (!platform::moveOver(dataPath_, target))
        throw Error(QStringLiteral("Datei \"%1\" kann nicht angelegt werden").arg(target));
    platform::removePath(recordPath_);
}

} // namespace ruz
