// Extraction of the open archive's entries. Entry data is streamed from the archive through
// fixed buffers into the target file, so memory use does not depend on an entry's size. Every
// entry is checked against the size and CRC-32 of its directory record; an entry that fails
// leaves an empty target file behind and the error goes to the caller.
#include "zip/vrzip.h"

#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <zlib.h>

#include <array>
#include <memory>

namespace ruz::zip {

namespace {

constexpr qint64 InputChunk = 65536;   // inflate input per step, synthetic header included
constexpr qint64 OutputChunk = 262144; // inflate output and stored copies per step

constexpr QFileDevice::Permissions WriteBits = QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                               QFileDevice::WriteGroup | QFileDevice::WriteOther;

QString storedName(const TVRZipEntriesEntry& entry) {
    return platform::fromAnsi(entry.CentralRecord.FileName);
}

[[noreturn]] void fail(const QString& message) {
    throw Error(message);
}

// The zlib header (RFC 1950) put in front of an entry's deflate data: 32 KiB window, no
// dictionary, the level taken from flag bits 1 and 2: 78 9C, 78 DA, 78 5E, 78 01.
std::array<unsigned char, 2> zlibHeader(std::uint16_t flag) {
    static constexpr unsigned char Levels[] = {2, 3, 1, 0};
    const unsigned cmf = 0x78;
    unsigned flg = static_cast<unsigned>(Levels[(flag >> 1) & 3]) << 6;
    flg |= (31 - (cmf * 256 + flg) % 31) % 31;
    return {static_cast<unsigned char>(cmf), static_cast<unsigned char>(flg)};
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

struct InflateStream {
    z_stream zs{};
    InflateStream() {
        if (inflateInit2(&zs, 15) != Z_OK)
            fail(QStringLiteral("Cannot start the decompression."));
    }
    ~InflateStream() { inflateEnd(&zs); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
};

} // namespace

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
    std::unique_ptr<char[]> buffer(new char[OutputChunk]);
    qint64 remaining = record.UncompressedSize;
    uLong crc = crc32(0, nullptr, 0);
    while (remaining > 0) {
        const qint64 want = std::min(remaining, OutputChunk);
        const qint64 got = archiveStream_->read(buffer.get(), want);
        if (got != want)
            readError();
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.get()), static_cast<uInt>(got));
        writeOutput(output, buffer.get(), got);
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
    if (!archiveStream_->seek(dataStart))
        fail(QStringLiteral("Cannot read \"%1\": the archive ends inside its data.").arg(name));

    // An empty entry may be stored as deflated without any data.
    if (record.CompressedSize == 0 && record.UncompressedSize == 0 && record.Crc32 == 0)
        return;

    InflateStream stream;
    z_stream& zs = stream.zs;
    std::unique_ptr<unsigned char[]> in(new unsigned char[InputChunk]);
    std::unique_ptr<unsigned char[]> out(new unsigned char[OutputChunk]);
    const std::uint64_t expected = record.UncompressedSize;
    std::uint64_t produced = 0;
    uLong crc = crc32(0, nullptr, 0);

    // Runs inflate over the bytes in front of it; true when zlib reports the end of the stream.
    auto feed = [&](unsigned char* data, qint64 length) {
        zs.next_in = data;
        zs.avail_in = static_cast<uInt>(length);
        for (;;) {
            zs.next_out = out.get();
            zs.avail_out = static_cast<uInt>(OutputChunk);
            const int rc = inflate(&zs, Z_NO_FLUSH);
            const auto got = static_cast<uInt>(OutputChunk - zs.avail_out);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                fail(QStringLiteral("Decompression error in \"%1\": %2")
                         .arg(name, QString::fromLatin1(zs.msg ? zs.msg : "invalid data")));
            if (got > 0) {
                produced += got;
                if (produced > expected)
                    fail(QStringLiteral("Decompression error in \"%1\": more data than its size.")
                             .arg(name));
                crc = crc32(crc, out.get(), got);
                writeOutput(output, reinterpret_cast<const char*>(out.get()), got);
            }
            if (rc == Z_STREAM_END)
                return true;
            if (zs.avail_out != 0 && (zs.avail_in == 0 || rc == Z_BUF_ERROR))
                return false;
        }
    };

    // The deflate data goes to zlib behind a synthetic zlib header; any bytes behind the end of
    // the deflate stream are then taken as the zlib trailer and fail its check.
    const std::array<unsigned char, 2> header = zlibHeader(record.Flag);
    in[0] = header[0];
    in[1] = header[1];
    qint64 filled = 2;
    qint64 remaining = record.CompressedSize;
    bool ended = false;
    while (remaining > 0 || filled > 0) {
        const qint64 want = std::min(remaining, InputChunk - filled);
        const qint64 got =
            want > 0 ? archiveStream_->read(reinterpret_cast<char*>(in.get()) + filled, want) : 0;
        if (got != want)
            fail(QStringLiteral("Cannot read \"%1\": the archive ends inside its data.").arg(name));
        remaining -= got;
        DecompressProgress(produced);
        ended = feed(in.get(), filled + got);
        filled = 0;
        if (ended && (zs.avail_in > 0 || remaining > 0))
            fail(QStringLiteral("Decompression error in \"%1\": data behind its end.").arg(name));
        if (ended)
            break;
    }
    const auto endsEarly = [&] {
        fail(QStringLiteral("Decompression error in \"%1\": the data ends early.").arg(name));
    };
    if (!ended) {
        if (produced < expected)
            endsEarly();
        // The stream's trailer is not in the archive: supply it, so that zlib confirms that the
        // deflate stream is complete.
        unsigned char trailer[4] = {
            static_cast<unsigned char>(zs.adler >> 24), static_cast<unsigned char>(zs.adler >> 16),
            static_cast<unsigned char>(zs.adler >> 8), static_cast<unsigned char>(zs.adler)};
        if (!feed(trailer, 4))
            endsEarly();
    }
    if (produced != expected)
        endsEarly();
    if (crc != record.Crc32)
        fail(QStringLiteral("CRC error in \"%1\": the archive is damaged.").arg(name));
}

} // namespace ruz::zip
