// The SHA-256 of a download taken as its bytes are written, so the finished file is never read a
// second time: a device that hands what the HTTP client receives to the file and to the hash, and
// the hash of the bytes kept from an earlier run.
#pragma once

#include "core/signing.h"

#include <QFile>
#include <QIODevice>
#include <QtGlobal>

namespace ruz {

// The SHA-256 of a download's bytes so far and their count. A copy is a snapshot: the download
// keeps the hash up to the last complete piece and goes back to it when a piece comes again.
// A hash that is off counts the bytes only.
struct StreamedHash {
    Sha256 hash;
    qint64 size = 0;
    bool on = true;
    void add(const char* data, qint64 n) {
        if (on)
            hash.update(data, n);
        size += n;
    }
};

// Writes to `file` at its position and adds what was written to `hash`. A failed write is told
// through errorString (a full disk with its folder). Both must outlive the writer.
class HashingWriter : public QIODevice {
public:
    HashingWriter(QFile& file, StreamedHash& hash);
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    QFile& file_;
    StreamedHash& hash_;
};

// Feeds the first `size` bytes of a partial copy kept from an earlier run into the hash, which
// holds nothing yet. Throws ruz::Error when they cannot be read.
void hashKept(QFile& partial, qint64 size, StreamedHash& hash);

} // namespace ruz
