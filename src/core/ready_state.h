// The two endings that the version check and the patch cycle share: the clean-up of the
// launcher folder and the ready state's choice marks and buttons.
#pragma once

#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "platform/paths.h"
#include "platform/shell.h"

namespace ruz {

// Removes the temporary downloads and unpacked patch files beside the launcher. The log book,
// the settings and the install path file stay.
inline void cleanUpLauncherFolder(const QString& starterDir) {
    platform::DeleteFiles(starterDir + QStringLiteral("*.txt"));
    platform::DeleteFiles(starterDir + QStringLiteral("*.crc"));
    platform::DeleteFiles(starterDir + QStringLiteral("*.zip"));
    platform::DeleteFiles(starterDir + QStringLiteral("*.pat"));
    const QString tool = starterDir + QStringLiteral("DIDidorid.exe");
    if (platform::fileExists(tool))
        platform::DeleteFiles(tool);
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
}

} // namespace ruz
