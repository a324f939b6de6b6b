// The partial copy of a file that arrives in pieces from several servers, in the store of partial
// downloads (partial_download_store.h): the bytes ("<name>.teil", each piece at its offset, with
// holes where pieces are missing) and which are complete ("<name>.stuecke": the file's name, size
// and, on a
// signed shard, its SHA-256 from the release list, then one byte per piece, '1' once its bytes
// are written). What identifies the copy never names a server, so a later run goes on with it
// whichever servers it uses then.
//
// Runs on the downloading (user-interface) thread only. Failures are thrown as ruz::Error.
#pragma once

#include "core/signing.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace ruz {

class PieceCopy {
public:
    // Opens the copy of `name` (a name the partial folder can keep) for a file of `size` bytes
    // and `sha256` (empty when the shard is not signed), going on with the pieces an earlier run
    // kept when they belong to the same file, else starting empty. `whileHashing` (the update's
    // checkpoint) runs while the copy is hashed, so that the window answers meanwhile.
    PieceCopy(const QString& starterDir, const QString& name, qint64 size, QByteArray sha256,
              qint64 pieceSize, std::function<void()> whileHashing);

    const std::vector<bool>& onDisk() const { return onDisk_; }
    qint64 bytesOnDisk() const;

    // Writes the piece's bytes at its offset, then marks it complete.
    void write(qint64 piece, const QByteArray& bytes);
    // Marks the piece missing again (its bytes are to be fetched anew).
    void forget(qint64 piece);

    // The SHA-256 and size of the bytes on disk (`whileHashing` runs meanwhile).
    FileDigest digest();

    // Moves the complete copy to `target`, replacing it, and removes the piece record.
    void finishInto(const QString& target);

private:
    void mark(qint64 piece, bool complete);

    QString dataPath_;
    QString recordPath_;
    qint64 size_ = 0;
    qint64 pieceSize_ = 0;
    qint64 headerSize_ = 0;
    QFile data_;
    QFile record_;
    std::vector<bool> onDisk_;
    std::function<void()> whileHashing_;
};

} // namespace ruz
