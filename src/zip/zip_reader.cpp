#include "zip/zip_reader.h"

#include "zip/extract_buffers.h"

#include "platform/error.h"
#include "platform/textfile.h"

#include <QFileInfo>

#include <optional>

namespace ruz::zip {

namespace {

// How far before the end the end-record search looks: the third pass ends 22 + 1024 + 65536
// bytes before the end.
constexpr qint64 SearchWindow = 22 + 1024 + 65536;

// The entry an archive record stands for; nothing when its time and date are no valid date.
std::optional<ZipEntry> entryFor(const TCentralDirectoryFile& record) {
    const std::optional<QDateTime> modTime = dosDateTime(record.ModDateTime);
    if (!modTime)
        return std::nullopt;
    ZipEntry entry;
    entry.CentralRecord = record;
    entry.ModTime = *modTime;
    entry.Encrypted = (record.Flag & 0x0001) != 0;
    // Archives made on Unix may mark folders only by the mode in the high half (no MS-DOS bits).
    const bool madeOnUnix = (record.VersionMadeBy >> 8) == 3;
    const bool unixFolder = madeOnUnix && ((record.ExternalAttributes >> 16) & 0170000) == 0040000;
    entry.Folder = (record.ExternalAttributes & 0x10) != 0 || unixFolder;
    entry.Compression = compressionOf(record.CompressionMethod, record.Flag);
    return entry;
}

} // namespace

ZipEntry& ZipEntries::Add() {
    items_.push_back(std::make_unique<ZipEntry>());
    return *items_.back();
}

ZipReader::ZipReader(const QString& path, ExtractSettings settings,
                     const OpenProgressHandler& onOpen)
    : fileName_(path), settings_(std::move(settings)) {
    const QFileInfo info(path);
    if (!info.exists())
        throw Error(QStringLiteral("File \"%1\" not found!").arg(path));

    // The read-only attribute of this system: no write permission for the owner.
    readOnly_ = !info.permissions().testFlag(QFileDevice::WriteOwner);
    auto file = std::make_unique<QFile>(path);
    if (info.isDir() || !file->open(readOnly_ ? QIODevice::ReadOnly
                                              : QIODevice::ReadWrite | QIODevice::ExistingOnly))
        throw Error(
            QStringLiteral("Cannot open file \"%1\". %2")
                .arg(path, info.isDir() ? QStringLiteral("It is a folder.") : file->errorString()));
    archiveStream_ = std::move(file);
    isZipFile_ = LoadDirectory(onOpen);
    if (!isZipFile_) {
        // Nothing of a file that is no archive is kept, and the file is let go at once.
        entries_.Clear();
        archiveStream_.reset();
    }
}

ZipReader::~ZipReader() = default;

bool ZipReader::LoadDirectory(const OpenProgressHandler& onOpen) {
    directoryFound_ = FindDirectoryEnd();
    if (directoryFound_) {
        if (!ReadCentralDirectory(onOpen))
            return false;
        ReadLocalHeaders(onOpen);
        return true;
    }
    return ScanLocalHeaders();
}

QByteArray ZipReader::readAt(qint64 position, qint64 length) {
    if (!archiveStream_->seek(position))
        return {};
    return readNext(length);
}

QByteArray ZipReader::readNext(qint64 length) {
    if (length <= 0)
        return {};
    QByteArray bytes = archiveStream_->read(length);
    return bytes;
}

bool ZipReader::FindDirectoryEnd() {
    const qint64 size = archiveStream_->size();
    if (size < EndRecordSize)
        return false;

    // Every position the passes can examine lies in the last SearchWindow bytes; one read brings
    // them in, and the passes then walk that copy as they would walk the file.
    const qint64 tailStart = std::max<qint64>(0, size - SearchWindow);
    const QByteArray tail = readAt(tailStart, size - tailStart);
    if (tail.size() != size - tailStart)
        return false;
    auto bytesAt = [&](qint64 p, int i) {
        return static_cast<unsigned char>(tail[p - tailStart + i]);
    };

    struct Pass {
        qint64 start;
        qint64 budget;
        bool runs;
    };
    const Pass passes[] = {
        {size - 22, std::min<qint64>(256, size), true},
        {size - 22 - 256, 1024, size >= 1024},
        {size - 22 - 1024, 65536, size >= 65536},
    };
    for (const Pass& pass : passes) {
        if (!pass.runs)
            continue;
        qint64 p = pass.start;
        qint64 n = pass.budget;
        while (n >= 0 && p >= 0) {
            if (bytesAt(p, 0) == 0x50 && bytesAt(p, 1) == 0x4B && bytesAt(p, 2) == 0x05 &&
                bytesAt(p, 3) == 0x06) {
                directoryEndPos_ = p;
                directoryEnd_ = TCentralDirectoryEnd::fromBytes(tail.mid(p - tailStart, 22));
                commentPos_ = p + EndRecordSize;
                return true;
            }
            // A signature starting at p - 1, p - 2 or p - 3 would not put 0x50 at p.
            const int step = bytesAt(p, 0) == 0x50 ? 4 : 1;
            p -= step;
            n -= step;
        }
    }
    return false;
}

bool ZipReader::ReadCentralDirectory(const OpenProgressHandler& onOpen) {
    const int count = directoryEnd_.RecordsOnDisk;
    try {
        if (!archiveStream_->seek(directoryEnd_.DirectoryOffset))
            return false;
        for (int i = 0; i < count; ++i) {
            TCentralDirectoryFile record =
                TCentralDirectoryFile::fromFixedPart(readNext(CentralFixedSize));
            record.FileName = readNext(record.FileNameLength);
            record.ExtraField = readNext(record.ExtraFieldLength);
            record.FileComment = readNext(record.FileCommentLength);
            std::optional<ZipEntry> entry = entryFor(record);
            if (!entry)
                return false;
            entries_.Add() = std::move(*entry);
            if (onOpen)
                onOpen(i, count);
        }
    } catch (...) {
        // A handler's exception or an exhausted resource makes the directory unreadable.
        return false;
    }
    return entries_.Count() == count;
}

void ZipReader::ReadLocalHeaders(const OpenProgressHandler& onOpen) {
    const int count = directoryEnd_.RecordsOnDisk;
    for (int i = 0; i < entries_.Count(); ++i) {
        if (onOpen)
            onOpen(i, count);
        ZipEntry& entry = entries_.Items(i);
        entry.LocalRecord = ReadLocalHeader(entry.CentralRecord.LocalHeaderOffset);
    }
}

TLocalFile ZipReader::ReadLocalHeader(std::uint32_t offset) {
    const QByteArray fixedPart = readAt(offset, LocalFixedSize);
    if (readU32(fixedPart, 0) != LocalSignature)
        return {};
    TLocalFile header = TLocalFile::fromFixedPart(fixedPart);
    header.FileName = readNext(header.FileNameLength);
    header.ExtraField = readNext(header.ExtraFieldLength);
    return header;
}

bool ZipReader::ScanLocalHeaders() {
    bool metHeader = false;
    std::uint32_t directorySize = 0;
    const qint64 size = archiveStream_->size();
    qint64 q = 0;
    try {
        while (q + 4 <= size && readU32(readAt(q, 4), 0) == LocalSignature) {
            metHeader = true;
            const TLocalFile local = ReadLocalHeader(static_cast<std::uint32_t>(q));
            const qint64 dataStart =
                q + LocalFixedSize + local.FileNameLength + local.ExtraFieldLength;

            TCentralDirectoryFile record;
            record.Signature = CentralSignature;
            record.VersionMadeBy = 20;
            record.VersionNeeded = local.VersionNeeded;
            record.Flag = local.Flag;
            record.CompressionMethod = local.CompressionMethod;
            record.ModDateTime = local.ModDateTime;
            record.Crc32 = local.Crc32;
            record.CompressedSize = local.CompressedSize;
            record.UncompressedSize = local.UncompressedSize;
            record.FileNameLength = local.FileNameLength;
            record.ExtraFieldLength = local.ExtraFieldLength;
            record.LocalHeaderOffset = static_cast<std::uint32_t>(q);
            record.ExternalAttributes = local.FileName.endsWith('/') ? 0x10 : 0x20;
            record.FileName = local.FileName;
            record.ExtraField = local.ExtraField;

            std::optional<ZipEntry> entry = entryFor(record);
            if (!entry)
                break;
            // With flag bit 3 the sizes follow the data; a header that says 0 leaves the end of
            // the data unknown, and the scan cannot go on past it.
            const bool sizesUnknown =
                (local.Flag & 0x0008) != 0 && local.CompressedSize == 0 && !entry->Folder;
            entry->SizesUnknown = sizesUnknown;
            entries_.Add() = std::move(*entry);
            directorySize += record.recordSize();
            q = dataStart + local.CompressedSize;
            if (sizesUnknown)
                break;
        }
    } catch (...) {
        // The entries made before the error stay.
    }
    directoryEnd_ = TCentralDirectoryEnd{};
    directoryEnd_.Signature = EndSignature;
    directoryEnd_.RecordsOnDisk = static_cast<std::uint16_t>(entries_.Count());
    directoryEnd_.TotalRecords = directoryEnd_.RecordsOnDisk;
    directoryEnd_.DirectorySize = directorySize;
    directoryEnd_.DirectoryOffset = static_cast<std::uint32_t>(q);
    return metHeader && entries_.Count() > 0;
}

QStringList ZipReader::FileNames() {
    if (fileNames_.size() != entries_.Count()) {
        fileNames_.clear();
        for (int i = 0; i < entries_.Count(); ++i) {
            const QByteArray& name = entries_.Items(i).CentralRecord.FileName;
            fileNames_.append(EntryFolderPath(name) + EntryFileName(name));
        }
    }
    return fileNames_;
}

QStringList ZipReader::Comment() {
    comment_.clear();
    if (isZipFile_ && directoryEnd_.CommentLength > 0)
        comment_ = platform::splitLines(
            platform::fromAnsi(readAt(commentPos_, directoryEnd_.CommentLength)));
    return comment_;
}

} // namespace ruz::zip
