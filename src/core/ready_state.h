// The two endings that the version check and the patch cycle share: the clean-up of the
// launcher folder and the ready state's choice marks and buttons.
#pragma once

#include "core/download_service.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "core/unpacked_folders.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/shell.h"

namespace ruz {

// Removes the temporary downloads and unpacked patch files beside the launcher, and the folders
// that patch archives created there. The log book, the settings and the install path file stay.
inline void cleanUpLauncherFolder(const QString& starterDir) {
    // Removing a large archive or patch file takes a while: the window answers between them.
    for (const char* pattern : {"*.txt", "*.crc", "*.zip", "*.pat"}) {
        platform::DeleteFiles(starterDir + QLatin1String(pattern));
        platform::processMessages();
    }
    const QString tool = starterDir + QStringLiteral("DIDidorid.exe");
    if (platform::fileExists(tool))
        platform::DeleteFiles(tool);
    removeUnpackedFolders(starterDir);
}

// Main server chosen, the "1024 Client" option as given, every mark and both buttons usable.
inline void showReadyChoice(SharedState& s, ReadyChoice& choice, bool client1024) {
    s.SelMainServer = true;
    s.SelBuildServer = false;
    s.SelTestServer = false;
    s.Sel1024Client = client1024;
    choice.setMarksEnabled(true);
    choice.setMarkOn(Mark::Main, true);
    choice.setMarkOn(Mark::Build, false);
    choice.setMarkOn(Mark::Test, false);
    choice.setMarkOn(Mark::Client1024, client1024);
    choice.setStartButtonEnabled(true);
    choice.setSettingsButtonEnabled(true);
    // The installation is current: no partial download is needed any more.
    removePartialDownloads(s.StarterDir);
}

} // namespace ruz
