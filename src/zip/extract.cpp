// Extraction of the open archive's entries. Entry data is streamed from the archive through
// fixed buffers into the target file, so memory use does not depend on an entry's size. Every
// entry is checked against the size and CRC-32 of its directory record; an entry that fails
// leaves an empty target file behind and the error goes to the caller.
#include "zip/zip_reader.h"

#include "zip/extract_buffers.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

#include <isa-l/crc.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ruz::zip {

namespace {

constexpr qint64 InputChunk = ExtractBuffers::InputChunk;
constexpr qint64 InputRead = ExtractBuffers::InputRead;
constexpr qint64 OutputChunk = ExtractBuffers::OutputChunk;

constexpr QFileDevice::Permissions WriteBits = QFileDevice::WriteOwner | QFileDevice::WriteUser |
                                               QFileDevice::WriteGroup | QFileDevice::WriteOther;

QString storedName(const ZipEntry& entry) {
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

// The mode bits that setPermissions writes for a set of permissions: the owner's from the Owner
// or the User flags (a file opened on a descriptor reports no User flags).
std::uint32_t modeOf(QFileDevice::Permissions p) {
    using P = QFileDevice;
    const auto bit = [&](P::Permissions flags, std::uint32_t mode) {
        return (p & flags) ? mode : 0u;
    };
    return bit(P::ReadOwner | P::ReadUser, 0400) | bit(P::WriteOwner | P::WriteUser, 0200) |
           bit(P::ExeOwner | P::ExeUser, 0100) | bit(P::ReadGroup, 0040) |
           bit(P::WriteGroup, 0020) | bit(P::ExeGroup, 0010) | bit(P::ReadOther, 0004) |
           bit(P::WriteOther, 0002) | bit(P::ExeOther, 0001);
}

// The archive's attributes on this system. MS-DOS read-only (0x01) removes every write
// permission; hidden, system and archive have no equivalent. Entries made on Unix carry a mode in
// the high half of the external attributes: its permission bits are applied (never set-id or
// sticky bits), except for symbolic links, which are written as plain files. Whatever the archive
// says, group and others never get write permission and the owner can always read the file.
// Set through the open file, whose name may no longer lead to it. Failures are ignored.
void applyAttributes(QFile& target, const TCentralDirectoryFile& record) {
    const QFileDevice::Permissions current = target.permissions();
    QFileDevice::Permissions permissions = current;
    const std::uint32_t mode = record.ExternalAttributes >> 16;
    const bool madeOnUnix = (record.VersionMadeBy >> 8) == 3;
    const bool symlink = (mode & 0170000) == 0120000;
    if (madeOnUnix && mode != 0 && !symlink)
        permissions = permissionsFromMode(mode);
    if (record.ExternalAttributes & 0x01)
        permissions &= ~WriteBits;
    permissions &= ~(QFileDevice::WriteGroup | QFileDevice::WriteOther);
    permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (modeOf(permissions) != modeOf(current))
        target.setPermissions(permissions);
}

// A name as Windows compares it: case-insensitively, trailing dots and blanks dropped.
QString foldedComponent(QString component) {
    while (component.endsWith(u'.') || component.endsWith(u' '))
        component.chop(1);
    return component.toCaseFolded();
}

// The folded components of a relative path with backslashes or slashes.
QStringList foldedComponents(QString path) {
    QStringList parts;
    for (const QString& part : path.replace(u'/', u'\\').split(u'\\', Qt::SkipEmptyParts)) {
        const QString folded = foldedComponent(part);
        if (!folded.isEmpty())
            parts << folded;
    }
    return parts;
}

} // namespace

ExtractBuffers& ZipReader::buffers() {
    if (!buffers_)
        // Not zeroed: the decoder is set up before each entry, and only the part of a buffer
        // that an entry fills is ever read, so a small archive touches little of it.
        buffers_ = std::make_unique_for_overwrite<ExtractBuffers>();
    return *buffers_;
}

void ZipReader::ExtractAllEntries(const QString& folder) {
    checkArchive();
    TOverwriteAction action = settings_.overwriteAction;
    const QString base = platform::withTrailingSeparator(folder);
    runFiles_.clear();
    runFolders_.clear();
    lastPump_ = std::chrono::steady_clock::now();
    QString checkedFolder;
    try {
        for (int i = 0; i < entries_.Count(); ++i) {
            pumpMessages();
            ZipEntry& entry = entries_.Items(i);
            const QString file = EntryFileName(entry.CentralRecord.FileName);
            const QString path = toFileSystemPath(EntryFolderPath(entry.CentralRecord.FileName));
            // A folder that cannot be made shows up when the file is created. The folder of the
            // entry before has passed already: since then only regular files were written.
            if (!path.isEmpty() && path != checkedFolder) {
                makeFolder(base + path);
                // A link planted in place of a folder would lead the file out of the folder.
                const QString unreal = platform::firstUnrealFolder(base, path);
                if (!unreal.isEmpty())
                    fail(QStringLiteral("Cannot create file \"%1\". \"%2\" is no folder.")
                             .arg(base + path + file, unreal));
                checkedFolder = path;
            }
            QString target = base + path + file;
            if (action != oaOverwriteAll && action != oaSkipAll && settings_.onOverwriteFile &&
                QFileInfo(target).isFile()) {
                settings_.onOverwriteFile(*this, target, action);
                checkedFolder.clear(); // the handler may have changed the folder
            }
            if (action == oaOverwrite || action == oaOverwriteAll)
                ExtractEntryToFile(entry, target);
        }
    } catch (...) {
        if (settings_.removeOutputOnFailure)
            removeRunOutput();
        throw;
    }
}

// Everything an archive must pass before any of it is written.
void ZipReader::checkArchive() {
    if (settings_.requireEntries && (!isZipFile_ || entries_.Count() == 0))
        fail(QStringLiteral("\"%1\" is no ZIP archive or holds no entry.").arg(fileName_));
    if (!archiveStream_)
        return;
    if (!settings_.protectedNames.isEmpty()) {
        QStringList protectedNames; // folded for comparing
        for (const QString& name : settings_.protectedNames)
            protectedNames << foldedComponents(name).join(u'\\');
        for (int i = 0; i < entries_.Count(); ++i) {
            const ZipEntry& entry = entries_.Items(i);
            const QByteArray& stored = entry.CentralRecord.FileName;
            QString prefix;
            for (const QString& part :
                 foldedComponents(EntryFolderPath(stored) + EntryFileName(stored))) {
                prefix = prefix.isEmpty() ? part : prefix + u'\\' + part;
                if (protectedNames.contains(prefix))
                    fail(QStringLiteral("The archive holds \"%1\", which no archive may write.")
                             .arg(storedName(entry)));
            }
        }
    }
    checkLayout();
    const auto archiveSize = static_cast<std::uint64_t>(archiveStream_->size());
    const std::uint64_t allowed =
        std::min(settings_.outputLimit, std::max(OutputFloor, OutputRatio * archiveSize));
    std::uint64_t total = 0;
    for (int i = 0; i < entries_.Count(); ++i) {
        const ZipEntry& entry = entries_.Items(i);
        if (entry.Folder)
            continue;
        total += entry.CentralRecord.UncompressedSize;
        if (total > allowed)
            fail(QStringLiteral("The archive unpacks to more than %1 bytes, from \"%2\" on.")
                     .arg(allowed)
                     .arg(storedName(entry)));
    }
}

// Each entry's local header and data must lie apart from every other entry's and from the central
// directory: an archive whose entries share their data would write it many times over.
void ZipReader::checkLayout() {
    struct Span {
        std::uint64_t from;
        std::uint64_t to;
        int entry;
    };
    std::vector<Span> spans;
    for (int i = 0; i < entries_.Count(); ++i) {
        const ZipEntry& entry = entries_.Items(i);
        const TLocalFile& local = entry.LocalRecord;
        if (local.isZero()) // no local header found; extracting the entry reports it
            continue;
        const std::uint64_t from = entry.CentralRecord.LocalHeaderOffset;
        spans.push_back({from,
                         from + LocalFixedSize + local.FileNameLength + local.ExtraFieldLength +
                             entry.CentralRecord.CompressedSize,
                         i});
    }
    const auto overlap = [&](int entry, const QString& what) {
        fail(QStringLiteral("The archive is damaged: the data of \"%1\" overlaps %2.")
                 .arg(storedName(entries_.Items(entry)), what));
    };
    if (directoryFound_) {
        const std::uint64_t directoryFrom = directoryEnd_.DirectoryOffset;
        const auto directoryTo = static_cast<std::uint64_t>(directoryEndPos_) + EndRecordSize;
        for (const Span& span : spans)
            if (span.to > directoryFrom && span.from < directoryTo)
                overlap(span.entry, QStringLiteral("the archive's directory"));
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.from < b.from; });
    std::uint64_t reached = 0;
    for (const Span& span : spans) {
        if (span.from < reached)
            overlap(span.entry, QStringLiteral("another entry's"));
        reached = std::max(reached, span.to);
    }
}

// With every missing parent, each recorded as made by the archive; failures show up when a file is
// created in it.
void ZipReader::makeFolder(const QString& path) {
    if (path.contains(QChar(0)))
        return;
    QStringList missing; // outermost first
    for (QString p = QDir::cleanPath(path); !p.isEmpty() && !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    if (missing.isEmpty())
        return;
    QDir().mkpath(path);
    for (const QString& folder : missing) {
        if (!QFileInfo(folder).isDir())
            break;
        createdFolders_ << folder;
        runFolders_ << folder;
    }
}

void ZipReader::pumpMessages() {
    if (!settings_.messagePump)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < settings_.pumpInterval)
        return;
    settings_.messagePump();
    lastPump_ = std::chrono::steady_clock::now();
}

void ZipReader::removeRunOutput() {
    for (const QString& file : std::as_const(runFiles_))
        QFile::remove(file);
    for (const QString& folder : std::as_const(runFolders_)) {
        const QFileInfo info(folder);
        if (info.isDir() && !info.isSymLink())
            QDir(folder).removeRecursively();
        createdFolders_.removeOne(folder);
    }
    runFiles_.clear();
    runFolders_.clear();
}

void ZipReader::ExtractEntryToFile(ZipEntry& entry, const QString& target) {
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
    // Never written through a link at the name (one planted there, or one an archive made).
    int fd = -1;
    try {
        fd = platform::openForWriting(target);
    } catch (const Error& e) {
        fail(QStringLiteral("Cannot create file \"%1\". %2").arg(target, e.message()));
    }
    QFile output(target);
    if (!output.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered,
                     QFileDevice::AutoCloseHandle))
        fail(QStringLiteral("Cannot create file \"%1\". %2").arg(target, output.errorString()));
    runFiles_ << target;
    ExtractEntryToStream(entry, output); // on failure the file is already empty
    if (settings_.applyAttributes)
        applyAttributes(output, entry.CentralRecord);
    output.close();
}

void ZipReader::ExtractEntryToStream(ZipEntry& entry, QFile& output) {
    const TCentralDirectoryFile& record = entry.CentralRecord;
    if ((record.CompressionMethod != 0 && record.CompressionMethod != 8) || entry.Encrypted)
        fail(QStringLiteral("Cannot process this file: %1 ").arg(storedName(entry)));
    try {
        if (entry.SizesUnknown)
            fail(QStringLiteral("The size of \"%1\" is unknown: the archive is damaged.")
                     .arg(storedName(entry)));
        if (!archiveStream_)
            fail(QStringLiteral("The archive is not open."));
        // Read when the archive was opened, unless the entries came from the header scan.
        const TLocalFile local = entry.LocalRecord.isZero()
                                     ? ReadLocalHeader(record.LocalHeaderOffset)
                                     : entry.LocalRecord;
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

void ZipReader::writeOutput(QFile& output, const char* data, qint64 length) {
    if (output.write(data, length) != length)
        fail(QStringLiteral("Cannot write file \"%1\". %2")
                 .arg(output.fileName(), output.errorString()));
}

void ZipReader::copyStored(const ZipEntry& entry, QFile& output, qint64 dataStart) {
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
        pumpMessages();
    }
    if (crc != record.Crc32)
        fail(QStringLiteral("CRC error in \"%1\": the archive is damaged.").arg(storedName(entry)));
}

void ZipReader::DecompressProgress(std::uint64_t produced) {
    if (settings_.onDecompressFile)
        settings_.onDecompressFile(*this, static_cast<int>(produced),
                                   static_cast<int>(currentEntrySize_));
}

void ZipReader::inflateEntry(const ZipEntry& entry, QFile& output, qint64 dataStart) {
    const TCentralDirectoryFile& record = entry.CentralRecord;
    const QString name = storedName(entry);
    // The decoder's output is written in whole buffers; what it has produced so far goes out
    // before a failure is reported, so that a failed write still comes first.
    unsigned char* out = nullptr;
    std::uint32_t filled = 0;
    const auto flush = [&] {
        if (filled > 0)
            writeOutput(output, reinterpret_cast<const char*>(out), filled);
        filled = 0;
    };
    const auto readError = [&] {
        flush();
        fail(QStringLiteral("Cannot read \"%1\": the archive ends inside its data.").arg(name));
    };
    const auto decodeError = [&](const QString& why) {
        flush();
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
    out = b.out;
    const std::uint64_t expected = record.UncompressedSize;
    std::uint64_t produced = 0;
    qint64 remaining = record.CompressedSize; // not yet given to the decoder
    // Read ahead of the decoder: `ahead` bytes from `next` on. The decoder still gets its input
    // (and the progress its calls) step by step; a step that the archive cannot fill whole fails
    // where it did when each step was read on its own.
    unsigned char* next = in;
    qint64 ahead = 0;
    bool archiveEnded = false;
    bool ended = false;
    while (!ended) {
        if (state->avail_in == 0 && remaining > 0) {
            const qint64 want = std::min(remaining, InputChunk);
            if (ahead == 0 && !archiveEnded) {
                const qint64 asked = std::min(remaining, InputRead);
                ahead =
                    std::max<qint64>(archiveStream_->read(reinterpret_cast<char*>(in), asked), 0);
                archiveEnded = ahead < asked;
                next = in;
            }
            if (ahead < want)
                readError();
            remaining -= want;
            state->next_in = next;
            state->avail_in = static_cast<std::uint32_t>(want);
            next += want;
            ahead -= want;
            DecompressProgress(produced);
        }
        const bool lastInput = remaining == 0;
        const auto space = static_cast<std::uint32_t>(OutputChunk) - filled; // never 0
        state->next_out = out + filled;
        state->avail_out = space;
        const std::uint32_t inputBefore = state->avail_in;
        const int rc = isal_inflate(state);
        if (rc < 0)
            decodeError(rc == ISAL_INVALID_LOOKBACK ? QStringLiteral("invalid distance")
                                                    : QStringLiteral("invalid data"));
        const std::uint32_t got = space - state->avail_out;
        if (got > 0) {
            produced += got;
            if (produced > expected)
                decodeError(QStringLiteral("more data than its size."));
            filled += got;
            if (filled == OutputChunk)
                flush();
            pumpMessages();
        }
        ended = state->block_state == ISAL_BLOCK_FINISH;
        if (!ended && got == 0 && state->avail_in == inputBefore && inputBefore > 0)
            decodeError(QStringLiteral("invalid data")); // the decoder takes nothing more
        // Input used up, no more to come, and the output not filled: the stream stops short.
        if (!ended && lastInput && state->avail_in == 0 && got < space)
            decodeError(QStringLiteral("the data ends early."));
    }
    flush();
    if (state->avail_in > 0 || remaining > 0)
        decodeError(QStringLiteral("data behind its end."));
    if (produced != expected)
        decodeError(QStringLiteral("the data ends early."));
    if (state->crc != record.Crc32)
        fail(QStringLiteral("CRC error in \"%1\": the archive is damaged.").arg(name));
}

} // namespace ruz::zip
