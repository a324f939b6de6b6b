/*
 * Maps a file name to three sibling files in the launcher's partial-downloads folder (the copy,
 * its identity and its piece record), and reads, compares, writes and removes them. canKeep
 * decides whether a name may be kept here; has and remove check it, while the path helpers do not.
 * startAnew clears the old copy and piece record before writing the new identity, and mayResume
 * compares the stored identity with the wanted one field by field. resumePosition rounds a kept
 * byte count down to a piece boundary.
 */
#include "core/download/partial_download_store.h"

#include "core/download/piece_plan.h"
#include "core/download_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace ruz {

namespace {

// A file of the file store keeps its partial copy beside the others, its '/' written as "%2F"
// (a plain name that reads the same is told apart by the name its identity keeps).
QString keptName(const QString& name) {
    // A stored file's path such as "x/y" becomes "x%2Fy", so it sits in the folder as one flat
    // file name.
    return QString(name).replace(u'/', QStringLiteral("%2F"));
}

QByteArray identityLines(const PartialDownload& p) {
    // The multi-argument arg fills %1 and %2, and the next two calls fill %3 and %4. Each line
    // ends in '\n', so identity() sees a fifth, empty element after the split.
    return QStringLiteral("%1\n%2\n%3\n%4\n")
        .arg(p.baseUrl, p.name)
        .arg(p.size)
        .arg(p.validator)
        .toUtf8();
}

} // namespace

qint64 resumePosition(qint64 kept, qint64 size) {
    // A missing copy, or a size of -1 (not reported), resumes at byte 0.
    if (kept <= 0 || size <= 0)
        return 0;
    // Example with PieceSize 262144 and size 600000: lastPieceStart is 599999 / 262144 * 262144 =
    // 524288. A full copy of 600000 bytes resumes at 524288, and 300000 kept bytes resume at
    // 262144. For a size of exactly 524288 the cap is 262144, so the last piece is always fetched
    // again.
    const qint64 lastPieceStart = (size - 1) / PieceSize * PieceSize;
    return std::min(kept / PieceSize * PieceSize, lastPieceStart);
}

PartialDownloadStore::PartialDownloadStore(LauncherFolder launcher)
    : launcher_(std::move(launcher)) {}

QString PartialDownloadStore::folder() const {
    return launcher_.partialDownloads();
}

bool PartialDownloadStore::canKeep(const QString& name) const {
    if (launcher_.path().isEmpty())
        return false;
    const QString storePrefix = DownloadFolder::StoreFolder + u'/';
    // The store-folder prefix is stripped once. What remains must be a single name, because a
    // newline in it would shift the identity file's lines.
    const QString plain = name.startsWith(storePrefix) ? name.mid(storePrefix.size()) : name;
    return !plain.isEmpty() && !plain.contains(u'/') && !plain.contains(u'\\') &&
           !plain.contains(QStringLiteral("..")) && !plain.contains(u'\n');
}

QString PartialDownloadStore::copyPath(const QString& name) const {
    // folder() already ends with the separator, so the kept name is appended directly.
    return folder() + keptName(name) + QStringLiteral(".teil");
}

QString PartialDownloadStore::identityPath(const QString& name) const {
    return folder() + keptName(name) + QStringLiteral(".info");
}

QString PartialDownloadStore::piecesPath(const QString& name) const {
    return folder() + keptName(name) + QStringLiteral(".stuecke");
}

bool PartialDownloadStore::has(const QString& name) const {
    // A copy that is missing or 0 bytes long counts as nothing kept.
    return canKeep(name) && QFileInfo(copyPath(name)).size() > 0;
}

std::optional<PartialDownload> PartialDownloadStore::identity(const QString& name) const {
    QFile file(identityPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Fewer than four lines identify nothing. Any lines after the fourth are ignored.
    if (lines.size() < 4)
        return std::nullopt;
    bool ok = false;
    // The size line must parse as an integer; any other text makes the identity unreadable.
    PartialDownload p{lines[0], lines[1], lines[2].toLongLong(&ok), lines[3]};
    if (!ok)
        return std::nullopt;
    return p;
}

bool PartialDownloadStore::mayResume(const PartialDownload& wanted) const {
    const auto kept = identity(wanted.name);
    // A missing or unreadable identity forbids resuming. Otherwise every field must match exactly,
    // so a changed ETag or size starts the copy anew.
    return kept && kept->baseUrl == wanted.baseUrl && kept->name == wanted.name &&
           kept->size == wanted.size && kept->validator == wanted.validator;
}

void PartialDownloadStore::makeFolder() const {
    platform::makeRealFolder(folder());
}

void PartialDownloadStore::startAnew(const PartialDownload& download,
                                     const std::function<void()>& whileWriting) const {
    // The old bytes and piece record go before the new identity is written, so they are never
    // paired with it. If the write throws, they are already gone.
    removeCopy(download.name);
    platform::removeFile(piecesPath(download.name));
    // Written through to the disk, which may have to write out much before it.
    platform::runWaiting(
        [&] {
            platform::writeFileAtomically(identityPath(download.name), identityLines(download));
        },
        whileWriting);
}

void PartialDownloadStore::remove(const QString& name) const {
    if (!canKeep(name))
        return;
    // Unlike startAnew, this removes the identity as well, so nothing of the name is left.
    platform::removeFile(copyPath(name));
    platform::removeFile(identityPath(name));
    platform::removeFile(piecesPath(name));
}

void PartialDownloadStore::removeCopy(const QString& name) const {
    platform::removeFile(copyPath(name));
}

void PartialDownloadStore::removeIdentity(const QString& name) const {
    platform::removePath(identityPath(name));
}

} // namespace ruz
