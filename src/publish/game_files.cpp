/*
 * Lists a game folder's files for a version CRC file. It walks every entry below the folder and
 * follows a link only when its resolved target is a regular file under the folder's resolved root.
 * It then splits the names into the ones published and the ones the launcher, patch tool or game
 * write, and sorts all three lists in CRC order. Names are relative and use backslashes, and
 * gameFilePath turns one back into a path with forward slashes.
 */
#include "publish/game_files.h"

#include "core/folders.h"
#include "patch/launcher_files.h"
#include "platform/error.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <algorithm>

namespace ruz::publish {

// Names that differ only in case fall back to case-sensitive order, so the sort is total: "a.txt"
// comes before "B.txt", and "A.txt" comes before "a.txt".
bool crcNameLess(const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// `folder` must already end with the separator: "/g/" and "Data\\x.pak" give "/g/Data/x.pak".
QString gameFilePath(const QString& folder, const QString& name) {
    return folder + QString(name).replace(u'\\', u'/');
}

QString skippedLinkText(const QString& name) {
    return QStringLiteral("Skipped %1: a link that leads out of the folder (or to no file); "
                          "put the file itself there to publish it.")
        .arg(name);
}

GameFiles gameFiles(const QString& gameFolder, const QString& skipPath) {
    const QString folder =
        platform::withTrailingSeparator(QFileInfo(gameFolder).absoluteFilePath());
    if (!platform::folderExists(folder))
        throw Error(QStringLiteral("The game folder %1 does not exist.").arg(gameFolder));
    // Link targets are resolved paths, so the root is resolved too; the trailing slash keeps
    // "/g/game2/x" from passing as inside "/g/game".
    const QString root = QFileInfo(folder).canonicalFilePath() + u'/';
    const QStringList launcherFiles = patch::launcherOwnFiles();
    GameFiles files;
    // Folders that are links are listed, not entered: a link is followed only to a regular file
    // inside the folder.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString name = path.mid(folder.size()).replace(u'/', u'\\');
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            // An empty resolved path means the link leads to nothing.
            if (target.isEmpty() || !target.startsWith(root) || !QFileInfo(target).isFile()) {
                files.skippedLinks.append(name);
                continue;
            }
        } else if (!info.isFile()) {
            continue; // a folder (entered by the iterator), a pipe, a device
        }
        // This is an exact string match, so `skipPath` must be absolute in the same form QFileInfo
        // gives.
        if (!skipPath.isEmpty() && info.absoluteFilePath() == skipPath)
            continue;
        if (GameFolder::isWrittenFile(name, launcherFiles))
            files.leftOut.append(name);
        else
            files.names.append(name);
    }
    // QDirIterator yields entries in no set order, so every list is sorted afterwards.
    for (QStringList* list : {&files.names, &files.leftOut, &files.skippedLinks})
        std::sort(list->begin(), list->end(), crcNameLess);
    return files;
}

} // namespace ruz::publish
