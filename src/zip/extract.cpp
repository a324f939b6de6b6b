// Extraction of the open archive's entries. Entry data is streamed from the archive through
// fixed buffers into the target file, so memory use does not depend on an entry's size. Every
// entry is checked against the size and CRC-32 of its directory record; an entry that fails
// leaves an empty target file behind and the error goes to the caller.
#include "zip/vrzip.h"

#include "zip/extract_buffers.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <isa-l/crc.h>

#include <memory>

namespace ruz::zip {

namespace {

constexpr qint64 InputChunk = ExtractBuffers::InputChunk;
constexpr qint64 OutputChunk = ExtractBuffers::OutputChunk;

constexpr QFileDevice::Permissions WriteBits = QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                               QFileDevice::WriteGroup | QFileDevice::WriteOther;

QString storedName(const TVRZipEntriesEntry& entry) {
    return platform::fromAnsi(entry.CentralRecord.FileName);
}

[[noreturn]] void fail(const QString& message) {
    throw Error(message);
}

// Unix permission bits (the low nine bits of a mode) as Qt permissions.
QFileDevice::Permissions permissionsFromMode(std::uint32_t mode) {
    QFileDevice::Permissions p;
    if (mode & 0400)
        p |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        p |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        p |= QFileDevice::ReadGroup;
    if (mode & 0020)
        p |= QFileDevice::WriteGroup;
    if (mode & 0010)
        p |= QFileDevice::ExeGroup;
    if (mode & 0004)
        p |= QFileDevice::ReadOther;
    if (mode & 0002)
        p |= QFileDevice::WriteOther;
    if (mode & 0001)
        p |= QFileDevice::ExeOther;
    return p;
}

// The archive's attributes on this system. MS-DOS read-only (0x01) removes every write
// permission; hidden, system and archive have no equivalent. Entries made on Unix carry a mode in
// the high half of the external attributes: its permission bits are applied (never set-id or
// sticky bits), except for symbolic links, which are written as plain files. Failures are ignored.
void applyAttributes(const QString& target, const TCentralDirectoryFile& record) {
    QFileDevice::Permissions permissions = QFile::permissions(target);
    const std::uint32_t mode = record.ExternalAttributes >> 16;
    const bool madeOnUnix = (record.VersionMadeBy >> 8) == 3;
    const bool symlink = (mode & 0170000) == 0120000;
    if (madeOnUnix && mode != 0 && !symlink)
        permissions = permissionsFromMode(mode);
    if (record.ExternalAttributes & 0x01)
        permissions &= ~WriteBits;
    QFile::setPermissions(target, permissions);
}

// With every missing parent; failures show up when a file is created in it.
void makeFolder(const QString& path) {
    if (!path.contains(QChar(0)))
        QDir().mkpath(path);
}

} // namespace

ExtractBuffers& TVRZip::buffers() {
    if (!buffers_)
        buffers_ = std::make_unique<ExtractBuffers>();
    return *buffers_;
}

void TVRZip::ExtractAllEntries(const QString& folder) {
    TOverwriteAction action = overwriteAction_;
    const QString base = platform::withTrailingSeparator(folder);
    for (int i = 0; i < entries_.Count(); ++i) {
        TVRZipEntriesEntry& entry = entries_.Items(i);
        const QString file = EntryFileName(entry.CentralRecord.FileName);
        const QString path = toFileSystemPath(EntryFolderPath(entry.CentralRecord.FileName));
        // A folder that cannot be made shows up when the file is created.
        if (!path.isEmpty())
            makeFolder(base + path);
        QString target = base + path + file;
        if (action != oaOverwriteAll && action != oaSkipAll && OnOverwriteFile &&
            QFileInfo(target).isFile())
            OnOverwriteFile(*this, target, action);
        if (action == oaOverwrite || action == oaOverwriteAll)
            ExtractEntryToFile(entry, target);
    }
}

void TVRZip::ExtractEntryToFile(TVRZipEntriesEntry& entry, const QString& target) {
    if (entry.Folder) {
        makeFolder(target);
        return;
    }
    // A file without write permission is this system's read-only file: it is not replaced, as the
    // read-only attribute prevents it elsewhere (also for a privileged user).
    const QFileInfo existing(target);
    if (existing.isFile() && !existing.permissions().testFlag(QFileDevice::WriteOwner))
        fail(QStringLiteral("Cannot create file \"%1\". The file is read-only.").arg(target));
    if (target.contains(QChar(0))) // no file system takes such a name
        fail(QStringLiteral("Cannot create file \"%1\". The name is invalid.")
                 .arg(QString(target).replace(QChar(0), u'?')));
    QFile output(target);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot create file \"%1\". %2").arg(target, output.errorString()));
    ExtractEntryToStream(entry, output); // on failure the file is already empty
    output.close();
    if (applyAtributes_)
        applyAttributes(target, entry.CentralRecord);
}

void TVRZip::ExtractEntryToStream(TVRZipEntriesEntry& entry, QFile& output) {
    const TCentralDirectoryFile& record = entry.CentralRecord;
    if ((record.CompressionMethod != 0 && record.CompressionMethod != 8) || entry.Encrypted)
        fail(QStringLiteral("Cannot process this file: %1 ").arg(storedName(entry)));
    try {
        if (entry.SizesUnknown)
            fail(QStringLiteral("The size of \"%1\" is unknown: the archive is damaged.")
                     .arg(storedName(entry)));
        if (!archiveStream_)
            fail(QStringLiteral("The archive is not open."));
        const TLocalFile local = ReadLocalHeader(record.LocalHeaderOffset);
        if (local.isZero())
            fail(QStringLiteral("The archive is damaged: the local header of \"%1\" is missing.")
                     .arg(storedName(entry)));
        const qint64 dataStart = qint64{record.LocalHeaderOffset} + LocalFixedSize +
                                 local.FileNameLength + local.ExtraFieldLength;
        currentEntrySize_ = record.UncompressedSize;
        if (record.CompressionMethod == 0)
            copyStored(entry, output, dataStart);
        else
            inflateEntry(entry, output, dataStart);
    } catch (...) {
        output.resize(0);
        throw;
    }
}

void TVRZip::writeOutput(QFile& output, const char* data, qint64 length) {
    if (output.write(data, length) != length)
        fail(QStringLiteral("Cannot write file \"%1\". %2")
                 .arg(output.fileName(), output.errorString()));
}

void TVRZip::copyStored(const TVRZipEntriesEntry& entry, QFile& output, qint64 dataStart) {
    const TCentralDirectoryFile& record = entry.CentralRecord;
    auto readError = [&] {
        fail(QStringLiteral("Cannot read \"%1\": the archive ends inside its data.")
                 .arg(storedName(entry)));
    };
    if (record.CompressedSize < record.UncompressedSize)
        readError();
    if (!archiveStream_->seek(dataStart))
        readError();
    char* const buffer = reinterpret_cast<char*>(buffers().out);
    qint64 remaining = record.UncompressedSize;
    std::uint32_t crc = 0;
    while (remaining > 0) {
        const qint64 want = std::min(remaining, OutputChunk);
        const qint64 got = archiveStream_->read(buffer, want);
        if (got != want)
            readError();
        crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(buffer),
                              static_cast<std::uint64_t>(got));
        writeOutput(output, buffer, got);
        remaining -= got;
    }
    if (crc != record.Crc32)
        fail(QStringLiteral("CRC error in \"%1\": the archive is damaged.").arg(storedName(entry)));
}

void TVRZip::DecompressProgress(std::uint64_t produced) {
    if (OnDecompressFile)
        OnDecompressFile(*this, static_cast<int>(produced), static_cast<int>(currentEntrySize_));
}

void TVRZip::inflateEntry(const TVRZipEntriesEntry& entry, QFile& output, qint64 dataStart) {
    const TCentralDirectoryFile& record = entry.CentralRecord;
    const QString name = storedName(entry);
    const auto readError = [&] {
        fail(QStringLiteral("Cannot read \"%1\": the archive ends inside its data.").arg(name));
    };
    const auto decodeError = [&](const QString& why) {
        fail(QStringLiteral("Decompression error in \"%1\": %2").arg(name, why));
    };
    if (!archiveStream_->seek(dataStart))
        readError();

    // An empty entry may be stored as deflated without any data.
    if (record.CompressedSize == 0 && record.UncompressedSize == 0 && record.Crc32 == 0)
        return;

    // Raw deflate; the decoder folds the CRC-32 of its output as it goes.
    ExtractBuffers& b = buffers();
    inflate_state* const state = &b.inflate;
    isal_inflate_init(state);
    state->crc_flag = ISAL_GZIP_NO_HDR;
    unsigned char* const in = b.in;
    unsigned char* const out = b.out;
    const std::uint64_t expected = record.UncompressedSize;
    std::uint64_t produced = 0;
    qint64 remaining = record.CompressedSize;
    bool ended = false;
    while (!ended) {
        if (state->avail_in == 0 && remaining > 0) {
            const qint64 want = std::min(remaining, InputChunk);
            if (archiveStream_->read(reinterpret_cast<char*>(in), want) != want)
                readError();
            remaining -= want;
            state->next_in = in;
            state->avail_in = static_cast<std::uint32_t>(want);
            DecompressProgress(produced);
        }
        const bool lastInput = remaining == 0;
        state->next_out = out;
        state->avail_out = static_cast<std::uint32_t>(OutputChunk);
        const int rc = isal_inflate(state);
        if (rc < 0)
            decodeError(rc == ISAL_INVALID_LOOKBACK ? QStringLiteral("invalid distance")
                                                    : QStringLiteral("invalid data"));
        const auto got = static_cast<std::uint32_t>(OutputChunk - state->avail_out);
        if (got > 0) {
            produced += got;
            if (produced > expected)
                decodeError(QStringLiteral("more data than its size."));
            writeOutput(output, reinterpret_cast<const char*>(out), got);
        }
        ended = state->block_state == ISAL_BLOCK_FINISH;
        // Input used up, no more to come, and the output not filled: the stream stops short.
        if (!ended && lastInput && state->avail_in == 0 && got < OutputChunk)
            decodeError(QStringLiteral("the data ends early."));
    }
    if (state->avail_in > 0 || remaining > 0)
        decodeError(QStringLiteral("data behind its end."));
    if (produced != expected)
        decodeError(QStringLiteral("the data ends early."));
    if (state->crc != record.Crc32)
        fail(QStringLiteral("CRC error in \"%1\": the archive is damaged.").arg(name));
}

} // namespace ruz::zip
