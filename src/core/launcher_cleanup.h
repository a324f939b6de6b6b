// What an update leaves beside the launcher and how it goes again: the shard's temporary files
// (version file, lists, patch archives and patch files, the patch tool), the folders an unpack
// created, and the partial downloads once the installation is current. The launcher's own files
// (LauncherFolder::ownNames) always stay.
//
// Runs on the user-interface thread and never lets the event loop run (a clean-up also follows a
// cancel, when no checkpoint may run any more). Reports nothing: a file that cannot be removed
// stays.
#pragma once

#include "core/folders.h"

namespace ruz {

// Removes the patch tool under every spelling of its name (any of them would be found and run).
void removePatchTool(const LauncherFolder& launcher);

// Removes the temporary downloads and unpacked patch files beside the launcher, the patch tool,
// the folders that patch archives created there, and the stored files of a repair (those of an
// install under way stay: its next start checks and takes them).
void cleanUpLauncherFolder(const LauncherFolder& launcher);

// Removes the stored files that a repair of the game folder fetched, with their folder.
void removeFetchedStoredFiles(const LauncherFolder& launcher);

// Removes every partial download (at the ready state nothing of them is needed any more).
void removePartialDownloads(const LauncherFolder& launcher);

} // namespace ruz
