#include "core/unpacked_folders.h"

#include "core/folders.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace ruz {

namespace {

// A single folder name below the launcher folder: no separator, no drive, not "." or "..".
bool isFolderName(const QString& name) {
    return !name.isEmpty() && name != u'.' && name != QStringLiteral("..") &&
           !name.contains(u'/') && !name.contains(u'\\') && !name.contains(u':');
}

QStringList recordedFolders(const QString& starterDir) {
    const QString record = LauncherFolder(starterDir).unpackRecord();
    if (!platform::fileExists(record))
        return {};
    try {
        return platform::loadLines(record);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

QStringList topLevelFolders(const QStringList& entryNames) {
    QStringList folders;
    for (const QString& name : entryNames) {
        const QStringList parts = QString(name).replace(u'/', u'\\').split(u'\\');
        if (parts.size() < 2 || !isFolderName(parts.first()) || folders.contains(parts.first()))
            continue;
        folders.append(parts.first());
    }
    return folders;
}

void recordUnpackedFolders(const QString& starterDir, const QStringList& entryNames) {
    QStringList recorded = recordedFolders(starterDir);
    bool added = false;
    for (const QString& folder : topLevelFolders(entryNames)) {
        if (recorded.contains(folder) || platform::pathExists(starterDir + folder))
            continue;
        recorded.append(folder);
        added = true;
    }
    if (added)
        platform::saveLines(LauncherFolder(starterDir).unpackRecord(), recorded);
}

void removeUnpackedFolders(const QString& starterDir) {
    const QStringList folders = recordedFolders(starterDir);
    for (const QString& folder : folders) {
        if (!isFolderName(folder))
            continue;
        // A link that an archive made is removed as a link; what it points to stays.
        platform::removePath(starterDir + folder);
    }
    platform::removeFile(LauncherFolder(starterDir).unpackRecord());
}

} // namespace ruz
