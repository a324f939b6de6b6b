// store: the shard's file store, from which the launcher mends a damaged game folder file by file.
//
//   ruz-tool store GAMEFOLDER DOWNLOADFOLDER
//       Writes every file below GAMEFOLDER, compressed with gzip, into DOWNLOADFOLDER's store
//       folder RUZivoduvSpeicher, named "<CRC-32>-<size>.gz" by the two numbers that a version
//       CRC file gives for it (see patch/file_store.h). A file whose content is stored already is
//       left alone, so a run for the next version adds only what changed. Each file is written
//       under a fresh name and renamed when whole, so an interrupted run leaves no torn file and
//       can simply be run again. Files above 2 GiB, which no version CRC file can list, are
//       skipped with a warning. Prints what it added. Exit 1 on any error.
#include "commands.h"

#include "patch/crc32.h"
#include "patch/file_store.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <zlib.h>

#include <cstdio>
#include <limits>
#include <vector>

namespace ruz::tool {

namespace {

void printError(const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

constexpr qint64 Chunk = 262144;

// RAII for a zlib deflate stream that writes gzip.
class GzipStream {
public:
    GzipStream() {
        // 15 window bits + 16: a gzip header and trailer around the deflate data.
        if (deflateInit2(&z_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
            Z_OK)
            throw Error(QStringLiteral("Cannot start the gzip compression."));
    }
    ~GzipStream() { deflateEnd(&z_); }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;
    z_stream* get() { return &z_; }

private:
    z_stream z_{};
};

// Compresses the file at path into target, checking on the way that it still has the CRC-32 and
// size that name the stored file.
void compressInto(const QString& path, quint32 crc, quint64 size, QIODevice& target) {
    QFile input(path);
    if (!input.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, input.errorString()));
    GzipStream gzip;
    z_stream* const z = gzip.get();
    std::vector<char> in(Chunk), out(Chunk);
    patch::Crc32 check;
    quint64 read = 0;
    int flush = Z_NO_FLUSH;
    do {
        const qint64 got = input.read(in.data(), Chunk);
        if (got < 0)
            throw Error(QStringLiteral("Cannot read %1: %2").arg(path, input.errorString()));
        check.update(in.data(), std::size_t(got));
        read += quint64(got);
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        z->next_in = reinterpret_cast<Bytef*>(in.data());
        z->avail_in = uInt(got);
        do {
            z->next_out = reinterpret_cast<Bytef*>(out.data());
            z->avail_out = uInt(Chunk);
            if (deflate(z, flush) == Z_STREAM_ERROR)
                throw Error(QStringLiteral("The gzip compression of %1 failed.").arg(path));
            const qint64 produced = Chunk - qint64(z->avail_out);
            if (target.write(out.data(), produced) != produced)
                throw Error(QStringLiteral("Cannot write the stored file of %1: %2")
                                .arg(path, target.errorString()));
        } while (z->avail_out == 0);
    } while (flush != Z_FINISH);
    if (read != size || check.value() != crc)
        throw Error(QStringLiteral("%1 changed while it was being stored.").arg(path));
}

} // namespace

StoreResult storeGameFolder(const QString& gameFolder, const QString& downloadFolder) {
    const QString game = platform::withTrailingSeparator(QFileInfo(gameFolder).absoluteFilePath());
    const QString download =
        platform::withTrailingSeparator(QFileInfo(downloadFolder).absoluteFilePath());
    if (!QFileInfo(game).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(gameFolder));
    if (!QFileInfo(download).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(downloadFolder));
    const QString store = download + patch::FileStoreFolder + u'/';
    if (!QDir().mkpath(store))
        throw Error(QStringLiteral("Cannot make %1.").arg(store));

    QStringList paths;
    QDirIterator it(game, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();

    StoreResult result;
    for (const QString& path : paths) {
        // A store inside the game folder is not part of the game.
        if (QFileInfo(path).absoluteFilePath().startsWith(store))
            continue;
        const quint64 size = patch::FindFileSize(path);
        if (size > quint64(std::numeric_limits<qint32>::max())) {
            result.skipped.append(path.mid(game.size()));
            continue;
        }
        const quint32 crc = patch::FileCRC32(path);
        const QString target = store + patch::storedFileName(crc, size);
        if (QFileInfo(target).isFile()) {
            ++result.present;
            continue;
        }
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
        compressInto(path, crc, size, file);
        if (!file.commit())
            throw Error(QStringLiteral("Cannot write %1: %2").arg(target, file.errorString()));
        // Readable by the web server, like every other file of the download folder.
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ReadGroup | QFileDevice::ReadOther);
        ++result.added;
        result.addedBytes += quint64(QFileInfo(target).size());
    }
    return result;
}

int cmdStore(const QStringList& args) {
    if (args.size() != 2 || args[0].startsWith(u'-') || args[1].startsWith(u'-')) {
        std::fprintf(stderr, "usage: ruz-tool store GAMEFOLDER DOWNLOADFOLDER\n");
        return 2;
    }
    try {
        const StoreResult r = storeGameFolder(args[0], args[1]);
        for (const QString& name : r.skipped)
            printError(QStringLiteral("Skipped %1: above 2 GiB, no version CRC file can list it.")
                           .arg(name));
        std::printf("Stored %d files (%llu bytes); %d were in the store already.\n", r.added,
                    static_cast<unsigned long long>(r.addedBytes), r.present);
    } catch (const std::exception& e) {
        printError(QString::fromUtf8(e.what()));
        return 1;
    }
    return 0;
}

} // namespace ruz::tool
