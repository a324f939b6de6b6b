#include "core/launcher_cleanup.h"

#include "core/download_folder.h"
#include "core/unpacked_folders.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/shell.h"

#include <QDir>

namespace ruz {

void removePatchTool(const LauncherFolder& launcher) {
    const QString tool = launcher.patchTool();
    while (platform::fileExists(tool) && platform::removeFile(tool)) {
    }
}

void cleanUpLauncherFolder(const LauncherFolder& launcher) {
    for (const char* pattern : {"*.txt", "*.crc", "*.zip", "*.pat"})
        platform::deleteMatchingFiles(launcher.file(QLatin1String(pattern)),
                                      LauncherFolder::ownNames());
    removePatchTool(launcher);
    removeUnpackedFolders(launcher.path());
    // The stored files of an install under way stay for its next start, which checks each
    // before it takes it instead of fetching it again.
    if (!platform::fileExists(launcher.installRecord()))
        removeFetchedStoredFiles(launcher);
}

void removeFetchedStoredFiles(const LauncherFolder& launcher) {
    if (!launcher.path().isEmpty())
        platform::removePath(
            launcher.file(DownloadFolder::StoreFolder)); // a link goes, not its target
}

void removePartialDownloads(const LauncherFolder& launcher) {
    if (!launcher.path().isEmpty())
        platform::removePath(launcher.partialDownloads()); // a link goes, not its target
}

} // namespace ruz
