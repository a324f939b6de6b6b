// The two endings that the version check and the patch cycle share: the clean-up of the
// launcher folder and the ready state's choice marks and buttons.
#pragma once

#include "app/download_service.h"
#include "app/stage_host.h"
#include "patch/unpacked_folders.h"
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
    patch::removeUnpackedFolders(starterDir);
}

// Main server chosen, the "1024 Client" option as given, every mark and both buttons usable.
inline void showReadyChoice(StageHost& host, bool client1024) {
    SharedState& s = host.state();
    s.SelMainServer = true;
    s.SelBuildServer = false;
    s.SelTestServer = false;
    s.Sel1024Client = client1024;
    host.setMarksEnabled(true);
    host.setMarkOn(Mark::Main, true);
    host.setMarkOn(Mark::Build, false);
    host.setMarkOn(Mark::Test, false);
    host.setMarkOn(Mark::Client1024, client1024);
    host.setStartButtonEnabled(true);
    host.setSettingsButtonEnabled(true);
    // The installation is current: no partial download is needed any more.
    removePartialDownloads(s.StarterDir);
}

} // namespace ruz
