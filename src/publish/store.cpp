/*
 * Keeps a store of gzip-compressed game files inside the download folder, each named by its
 * content's CRC-32 and size, and checks that store. storeGameFolder compresses only game files
 * whose stored name is not present yet. It writes each one through QSaveFile, so a partly written
 * file never takes the final name. checkStore and installSize read the CRC list and each version's
 * CRC file to find, per version, which stored files are missing or fail to inflate, and how many
 * bytes an install would fetch. storedVersionText turns one version's check into a line for staff.
 */
#include "publish/store.h"

#include "core/file_names.h"
#include "core/folders.h"
#include "core/game_file_name.h"
#include "core/record_check.h"
#include "core/records.h"
#include "core/shard_records.h"
#include "patch/crc32.h"
#include "patch/crc_file.h"
#include "patch/file_store.h"
#include "patch/stored_file.h"
#include "patch/verification.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "publish/game_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QSet>
#include <QTemporaryDir>

#include <zlib.h>

#include <limits>
#include <vector>

namespace ruz::publish {

namespace {

// 256 KiB is the size of both the read buffer and the compressed-output buffer.
constexpr qint64 Chunk = 262144;

// RAII for a zlib deflate stream that writes gzip.
class GzipStream {
public:
    // The destructor always calls deflateEnd, so zlib's memory is freed even when compression
    // throws partway.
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
    // The CRC and size are recomputed from the bytes actually compressed. A file that changed
    // after it was named is refused, because its stored name would describe the old content.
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
        // A read of 0 bytes means end of file and switches to Z_FINISH, so the loop makes one more
        // pass with no input to write the gzip trailer. An empty file still yields a complete gzip
        // stream.
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        z->next_in = reinterpret_cast<Bytef*>(in.data());
        z->avail_in = uInt(got);
        // Keeps calling deflate while it fills the whole output buffer. Leftover room means it has
        // emitted everything it can for this input.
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
    // Example: expected size 1000 but 1200 bytes were read; the file is refused even if its CRC
    // matched.
    if (read != size || check.value() != crc)
        throw Error(QStringLiteral("%1 changed while it was being stored.").arg(path));
}

QString absoluteFolderOf(const QString& folder) {
    return platform::withTrailingSeparator(QFileInfo(folder).absoluteFilePath());
}

} // namespace

StoreResult storeGameFolder(const QString& gameFolder, const QString& downloadFolder) {
    // Both folders are absolute with a trailing separator, so the store-prefix test below works on
    // plain strings.
    const QString game = absoluteFolderOf(gameFolder);
    const QString download = absoluteFolderOf(downloadFolder);
    if (!QFileInfo(game).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(gameFolder));
    if (!QFileInfo(download).isDir())
        throw Error(QStringLiteral("%1 is not a folder.").arg(downloadFolder));
    // The store folder is made up front, even when no file will be added.
    const QString store = download + DownloadFolder::StoreFolder + u'/';
    if (!QDir().mkpath(store))
        throw Error(QStringLiteral("Cannot make %1.").arg(store));

    const GameFiles files = gameFiles(game);
    StoreResult result;
    result.leftOut = files.leftOut;
    result.skippedLinks = files.skippedLinks;
    for (const QString& name : files.names) {
        const QString path = gameFilePath(game, name);
        // A store inside the game folder is not part of the game.
        if (QFileInfo(path).absoluteFilePath().startsWith(store))
            continue;
        const quint64 size = patch::FindFileSize(path);
        // Files above the qint32 maximum (about 2 GiB) are not stored. They are reported with
        // forward slashes in place of backslashes.
        if (size > quint64(std::numeric_limits<qint32>::max())) {
            result.skipped.append(QString(name).replace(u'\\', u'/'));
            continue;
        }
        const quint32 crc = patch::FileCRC32(path);
        // Identical contents share one stored name, so a second game file with the same bytes
        // counts as present.
        const QString target = store + DownloadFolder::storedFileName(crc, size);
        if (QFileInfo(target).isFile()) {
            ++result.present;
            continue;
        }
        // QSaveFile writes to a temporary file and renames it only on commit. A throw before
        // commit leaves no file under the stored name.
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
        // addedBytes counts the compressed size on disk, not the game file's size.
        result.addedBytes += quint64(QFileInfo(target).size());
    }
    return result;
}

StoreCheck checkStore(const QString& downloadFolder) {
    const QString folder = absoluteFolderOf(downloadFolder);
    const QString store = folder + DownloadFolder::StoreFolder + u'/';
    StoreCheck check;
    // A store that is a symbolic link counts as absent. Without a CRC list the result holds only
    // whether the store is present.
    check.present =
        QFileInfo(store).isDir() && !QFileInfo(folder + DownloadFolder::StoreFolder).isSymLink();
    if (!check.present || !platform::fileExists(folder + LauncherFolder::CrcListFile))
        return check;
    // Counts every file in the store, whether any version lists it or not.
    check.storedFiles = int(QDir(store).entryList(QDir::Files | QDir::Hidden).size());
    QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Error(QStringLiteral("Cannot make a temporary folder."));
    const QString scratchFolder = platform::withTrailingSeparator(scratch.path());
    // Each stored file is inflated once, whichever versions list it: true when it is good.
    QHash<QString, bool> verdicts;
    const QStringList list = platform::loadLines(folder + LauncherFolder::CrcListFile);
    for (const NumberedRecord& record : recordLines(list)) {
        const CrcListRecord listed = CrcListRecord::parse(record.text);
        const QString& version = listed.version;
        const QString& crcFile = listed.crcFile;
        // Records whose CRC file lies outside the folder, is missing or cannot be read are left
        // out of the result.
        const QString crcPath = pathBelow(folder, crcFile);
        if (crcPath.isEmpty() || !platform::fileExists(crcPath))
            continue;
        QList<patch::FileEntry> entries;
        try {
            entries = patch::readCrcFile(crcPath, crcFile);
        } catch (const Error&) {
            continue;
        }
        // Fields in order: version, file count, missing count, bad count.
        StoredVersion stored{version, int(entries.size()), 0, 0};
        for (const patch::FileEntry& entry : entries) {
            const auto name = patch::storedFileName(entry);
            const QString path = name ? store + *name : QString();
            const QFileInfo info(path);
            if (!name || !info.isFile() || info.isSymLink()) {
                ++stored.missing;
                continue;
            }
            if (!verdicts.contains(*name)) {
                bool good = true;
                try {
                    // The entry is copied under the fixed name "f" so it inflates into the scratch
                    // folder. The result is removed afterwards, so each test starts without a
                    // leftover "f".
                    patch::FileEntry scratchEntry = entry;
                    scratchEntry.name = GameFileName::parse(QStringLiteral("f"));
                    patch::placeStoredFile(path, scratchEntry, scratchFolder);
                } catch (const patch::StoredFileError& e) {
                    good = false;
                    check.faults.append(QStringLiteral("%1: %2").arg(
                        DownloadFolder::storedFilePath(*name),
                        e.kind() == patch::StoredFileError::Kind::NotGzip
                            ? QStringLiteral("is no gzip file")
                        : e.kind() == patch::StoredFileError::Kind::Damaged
                            ? QStringLiteral("is damaged gzip")
                            : QStringLiteral("does not inflate to the "
                                             "file its name gives")));
                }
                QFile::remove(scratchFolder + QStringLiteral("f"));
                verdicts.insert(*name, good);
            }
            // A stored file found bad counts as bad for every version that lists it, but its fault
            // is added only once.
            if (!verdicts.value(*name))
                ++stored.bad;
        }
        check.versions.append(stored);
    }
    return check;
}

// Uses the first record for the version. Returns nullopt when there is no CRC list, no such
// record, or no readable CRC file.
std::optional<InstallSize> installSize(const QString& downloadFolder, const QString& version) {
    const QString folder = absoluteFolderOf(downloadFolder);
    if (!platform::fileExists(folder + LauncherFolder::CrcListFile))
        return std::nullopt;
    for (const NumberedRecord& record :
         recordLines(platform::loadLines(folder + LauncherFolder::CrcListFile))) {
        const CrcListRecord listed = CrcListRecord::parse(record.text);
        if (listed.version != version)
            continue;
        const QString crcPath = pathBelow(folder, listed.crcFile);
        if (crcPath.isEmpty() || !platform::fileExists(crcPath))
            return std::nullopt;
        QList<patch::FileEntry> entries;
        try {
            entries = patch::readCrcFile(crcPath, listed.crcFile);
        } catch (const Error&) {
            return std::nullopt;
        }
        InstallSize size{version, int(entries.size()), 0, 0, 0};
        QSet<QString> fetched;
        for (const patch::FileEntry& entry : entries) {
            const auto name = patch::storedFileName(entry);
            const QFileInfo stored(name ? folder + DownloadFolder::storedFilePath(*name)
                                        : QString());
            if (!name || !stored.isFile() || stored.isSymLink()) {
                ++size.missing;
                continue;
            }
            // gameBytes adds every present entry's size, while fetchBytes adds each stored file's
            // compressed size once. Example: two entries with the same 500 bytes, stored as 120
            // bytes, give gameBytes 1000 and fetchBytes 120; missing entries add to neither.
            size.gameBytes += quint64(entry.size);
            if (!fetched.contains(*name)) {
                fetched.insert(*name);
                size.fetchBytes += quint64(stored.size());
            }
        }
        return size;
    }
    return std::nullopt;
}

QString storedVersionText(const StoredVersion& v) {
    // Which of the two texts is used depends only on canMend; the counts appear only in the
    // failing text.
    if (v.canMend())
        return QStringLiteral("Version %1: the file store can mend and install it (%2 files).")
            .arg(v.version)
            .arg(v.files);
    return QStringLiteral("Version %1: the file store cannot mend or install it: %2 of %3 files "
                          "missing, %4 bad.")
        .arg(v.version)
        .arg(v.missing)
        .arg(v.files)
        .arg(v.bad);
}

} // namespace ruz::publish
