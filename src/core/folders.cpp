/*
 * Matches names against the launcher's own and fetched names, and builds the path of a patch file
 * in the launcher folder.
 */
#include "core/folders.h"

#include "core/download_folder.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace ruz {

bool LauncherFolder::isLauncherFile(const QString& name) {
    QStringList names = ownNames();
    names << ServerVersionFile << CrcListFile << PatchToolFile << FetchedMirrorListFile
          << ReleaseListFile << ReleaseSignatureFile << FileStoreFolderName;
    // The program as it runs, whatever the packager named it.
    if (QCoreApplication::instance())
        names << QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return names.contains(name, Qt::CaseInsensitive);
}

bool LauncherFolder::isLauncherFileOrStem(const QString& name) {
    // Also matches a patch name whose archive or patch file name, as DownloadFolder derives them,
    // would be a launcher file.
    return isLauncherFile(name) || isLauncherFile(DownloadFolder::archiveFile(name)) ||
           isLauncherFile(DownloadFolder::patchFile(name));
}

QString LauncherFolder::patchFile(const QString& patchName) const {
    return path_ + DownloadFolder::patchFile(patchName);
}

} // namespace ruz
