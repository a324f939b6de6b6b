#include "patch/verification.h"

#include "core/stage_texts.h"
#include "patch/crc32.h"
#include "patch/crc_file.h"
#include "patch/nearest_version.h"
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/textfile.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace ruz::patch {

namespace {

QString verificationText(const QString& version) {
    return QStringList{stage_text::Checking,
                       QStringLiteral("Prüfe auf Version ") + version + QStringLiteral("...."),
                       QStringLiteral("Diese Prüfung dauert etwas - Bitte warten!")}
        .join(QStringLiteral("\r\n"));
}

} // namespace

quint64 FindFileSize(const QString& path) {
    struct stat st {};
    if (path.isEmpty() ||
        ::stat(QFile::encodeName(platform::resolveCase(path)).constData(), &st) != 0 ||
        S_ISDIR(st.st_mode))
        return 0;
    return static_cast<quint64>(st.st_size);
}

namespace {

// Files from this size on are folded on a thread of their own.
constexpr quint64 BesideFrom = DefaultProgressInterval;

// The bytes a version CRC file lists, for the readable progress of the check.
qint64 listedSize(const QList<FileEntry>& entries) {
    qint64 bytes = 0;
    for (const FileEntry& entry : entries)
        bytes += std::max(entry.size, qint64(0));
    return bytes;
}

} // namespace

quint64 bytesApart(qint64 listed, quint64 found) {
    const quint64 expected = listed < 0 ? 0 : static_cast<quint64>(listed);
    return expected > found ? expected - found : found - expected;
}

InstallationCheck::InstallationCheck(LauncherFolder launcher, GameFolder game, UpdateReport* report,
                                     std::function<void()> checkpoint)
    : launcher_(std::move(launcher)), game_(std::move(game)), report_(report),
      checkpoint_(checkpoint ? std::move(checkpoint) : std::function<void()>([] {})) {}

void InstallationCheck::setProgress(int percent) {
    if (report_)
        report_->showProgress({percent, -1, -1});
}

void InstallationCheck::setStatusText(const QString& text) {
    if (report_)
        report_->showStatus(text);
}

bool InstallationCheck::allCrcFilesPresent(const QStringList& list) {
    setProgress(0);
    const qint64 n = list.size();
    for (const ListedVersion& listed : listedVersions(list, launcher_)) {
        if (!listed.crcFilePresent()) {
            setProgress(100);
            return false;
        }
        setProgress(static_cast<int>(listed.line * 100 / n));
        checkpoint_();
    }
    return true;
}

QString InstallationCheck::installedVersion(const QStringList& list) {
    QString version;
    crcCache_.clear();
    for (const ListedVersion& listed : listedVersions(list, launcher_)) {
        const CrcListRecord& record = listed.record;
        if (listed.crcFilePath.isEmpty())
            throw Error(QStringLiteral("Die CRC-Datei \"%1\" liegt nicht im Ordner des Starters")
                            .arg(record.crcFile));
        // Read whole first: a malformed line names its file and line wherever it stands.
        const QList<FileEntry> entries = readCrcFile(listed.crcFilePath, record.crcFile);
        setProgress(0);
        setStatusText(verificationText(record.version));

        const qint64 listedBytes = listedSize(entries);
        qint64 checkedBytes = 0;
        const auto beforeFile = [&](qsizetype j) {
            if (report_ && listedBytes > 0) {
                checkedBytes += std::max(entries[j].size, qint64(0));
                report_->showProgress({Progress::BarUnchanged, checkedBytes, listedBytes});
            }
        };
        const auto afterFile = [&](qsizetype j) {
            setProgress(static_cast<int>(j * 100 / entries.size()));
        };
        const VersionComparison c =
            compareVersion(*this, entries, Comparison::UntilFirstDifference, beforeFile, afterFile);
        if (!c.differences.empty())
            setProgress(100);
        setProgress(100);
        // A CRC file without entries lists nothing to recognise the version by.
        if (!entries.isEmpty() && c.differences.empty()) {
            version = record.version;
            setProgress(100);
            break;
        }
        checkpoint_();
    }
    return version;
}

VersionComparison compareVersion(InstallationCheck& check, const QList<FileEntry>& entries,
                                 Comparison how, const std::function<void(qsizetype)>& beforeFile,
                                 const std::function<void(qsizetype)>& afterFile) {
    VersionComparison result;
    result.fileCount = entries.size();
    // A game folder that is not there (before an install) lacks every file: none is looked for.
    const bool folderThere = platform::folderExists(check.game().path());
    const auto differenceOf = [&](const FileEntry& entry) -> std::optional<FileDifference> {
        if (folderThere)
            return check.differenceOf(entry);
        FileDifference missing;
        missing.listed = entry;
        return missing;
    };
    for (qsizetype j = 0; j < entries.size(); ++j) {
        if (beforeFile)
            beforeFile(j);
        if (auto d = differenceOf(entries[j])) {
            result.differingBytes += bytesApart(d->listed.size, d->foundSize);
            result.differences.push_back(std::move(*d));
            if (how == Comparison::UntilFirstDifference)
                break;
            // A folder where every file is missing is looked through without a read: the window
            // still turns between the files.
            check.checkpoint();
            continue;
        }
        if (afterFile)
            afterFile(j);
        check.checkpoint();
    }
    return result;
}

std::optional<FileDifference> InstallationCheck::differenceOf(const FileEntry& entry) {
    FileDifference d;
    d.listed = entry;
    const QString path =
        entry.name.relative().isEmpty() ? QString() : entry.name.pathIn(game_.path());
    if (path.isEmpty() || !platform::fileExistsAsGiven(path))
        return d;
    // Sizes first: the CRC, the slow part, is computed only for files of the listed size.
    d.foundSize = FindFileSize(path);
    if (entry.size < 0 || d.foundSize != static_cast<quint64>(entry.size)) {
        d.kind = FileDifference::Kind::Size;
        return d;
    }
    d.foundCrc = gameFileCrc(path, d.foundSize);
    if (static_cast<qint64>(d.foundCrc) == entry.crc)
        return std::nullopt;
    d.kind = FileDifference::Kind::Crc;
    return d;
}

quint32 InstallationCheck::gameFileCrc(const QString& path, quint64 size) {
    const auto cached = crcCache_.constFind(path);
    if (cached != crcCache_.constEnd()) {
        ++statistics_.cacheHits;
        return *cached;
    }
    // A long file is folded beside the event loop, so that the window answers within a frame
    // however busy the machine; a short one costs less than a thread.
    const quint32 crc =
        size < BesideFrom ? FileCRC32(path, [this](quint64) { checkpoint_(); })
                          : platform::runBeside(
                                [&path](const std::function<void()>& stopCheck) {
                                    return FileCRC32(path, [&stopCheck](quint64) { stopCheck(); });
                                },
                                checkpoint_);
    ++statistics_.filesHashed;
    statistics_.bytesHashed += size;
    crcCache_.insert(path, crc);
    return crc;
}

} // namespace ruz::patch
