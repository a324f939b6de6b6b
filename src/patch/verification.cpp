#include "patch/verification.h"

#include "core/records.h"
#include "core/stage_texts.h"
#include "patch/crc32.h"
#include "patch/crc_file.h"
#include "platform/error.h"
#include "platform/paths.h"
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

[[noreturn]] void throwNotANumber(const QString& text) {
    throw Error(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

// The CRC file named by field 2 of a CRC list record, in the launcher folder.
QString crcFilePath(const LauncherFolder& launcher, const QString& record) {
    return pathBelow(launcher.path(), extrahiere(record, 2));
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

FileEntry parseFileEntry(const QString& line) {
    FileEntry entry;
    entry.name = extrahiere(line, 1);
    const QString crcText = extrahiere(line, 2);
    const QString sizeText = extrahiere(line, 3);
    bool ok = false;
    entry.crc = crcText.toLongLong(&ok, 10);
    if (!ok)
        throwNotANumber(crcText);
    entry.size = sizeText.toInt(&ok, 10);
    if (!ok)
        throwNotANumber(sizeText);
    return entry;
}

namespace {

// The bytes a version CRC file lists, for the readable progress of the check.
qint64 listedSize(const QList<FileEntry>& entries) {
    qint64 bytes = 0;
    for (const FileEntry& entry : entries)
        bytes += std::max(entry.size, qint64(0));
    return bytes;
}

} // namespace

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
    for (qint64 i = 0; i < n; ++i) {
        const QString& line = list[i];
        if (isRecordLine(line)) {
            const QString path = crcFilePath(launcher_, line);
            if (path.isEmpty() || !platform::fileExists(path)) {
                setProgress(100);
                return false;
            }
        }
        setProgress(static_cast<int>(i * 100 / n));
        checkpoint_();
    }
    return true;
}

QString InstallationCheck::installedVersion(const QStringList& list) {
    QString version;
    crcCache_.clear();
    QList<FileEntry> entries;
    for (const QString& line : list) {
        if (!isRecordLine(line)) {
            checkpoint_();
            continue;
        }
        const QString crcFile = crcFilePath(launcher_, line);
        if (crcFile.isEmpty())
            throw Error(QStringLiteral("Die CRC-Datei \"%1\" liegt nicht im Ordner des Starters")
                            .arg(extrahiere(line, 2)));
        // Read whole first: a malformed line names its file and line wherever it stands.
        entries = readCrcFile(crcFile, extrahiere(line, 2));
        const QString name = extrahiere(line, 1);
        setProgress(0);
        setStatusText(verificationText(name));

        // A CRC file without entries lists nothing to recognise the version by.
        version = entries.isEmpty() ? QString() : name;
        const qint64 m = entries.size();
        const qint64 listedBytes = listedSize(entries);
        qint64 checkedBytes = 0;
        for (qint64 j = 0; j < m; ++j) {
            const FileEntry& entry = entries[j];
            if (report_ && listedBytes > 0) {
                checkedBytes += std::max(entry.size, qint64(0));
                report_->showProgress({Progress::BarUnchanged, checkedBytes, listedBytes});
            }
            if (!entryMatches(entry)) {
                setProgress(100);
                version.clear();
                break;
            }
            setProgress(static_cast<int>(j * 100 / m));
            checkpoint_();
        }
        setProgress(100);
        if (!version.isEmpty()) {
            setProgress(100);
            break;
        }
        checkpoint_();
    }
    return version;
}

bool InstallationCheck::entryMatches(const FileEntry& entry) {
    const QString path = pathBelow(game_.path(), entry.name);
    if (path.isEmpty())
        return false;
    // Sizes first: the CRC, the slow part, is computed only for files of the listed size.
    if (entry.size < 0 || FindFileSize(path) != static_cast<quint64>(entry.size) ||
        !platform::fileExists(path))
        return false;
    return static_cast<qint64>(gameFileCrc(path, static_cast<quint64>(entry.size))) == entry.crc;
}

quint32 InstallationCheck::gameFileCrc(const QString& path, quint64 size) {
    const auto cached = crcCache_.constFind(path);
    if (cached != crcCache_.constEnd()) {
        ++statistics_.cacheHits;
        return *cached;
    }
    // The window stays responsive inside long files too.
    const quint32 crc = FileCRC32(path, [this](quint64) { checkpoint_(); });
    ++statistics_.filesHashed;
    statistics_.bytesHashed += size;
    crcCache_.insert(path, crc);
    return crc;
}

} // namespace ruz::patch
