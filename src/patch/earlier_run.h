// The launcher's start after a run that ended abruptly (killed, the session closed, the machine
// switched off). The patch tool of that run may still be at work on the game folder: it runs on
// its own (the console runner's detached run), its identity recorded in Patchlauf.dat and its
// output in Patchausgabe.dat. Before anything else looks at the game folder, the start waits for
// such a tool to end, then removes what that run left beside the launcher.
//
// Runs on the user-interface thread; the event loop turns while it waits.
// Errors: a log book or status that cannot be written throws; the removal reports nothing.
#pragma once

#include <QString>

#include <chrono>
#include <functional>

namespace ruz::patch {

// How long a recorded tool may run without a new line of output before the start stops waiting
// for it: a patch step writes its progress far more often than this.
inline constexpr std::chrono::milliseconds EarlierRunQuietLimit = std::chrono::minutes(10);

// Waits while the patch tool recorded in the launcher folder runs, showing a status text through
// `showStatus` meanwhile; the window answers throughout and `checkpoint` (when given) runs every
// few milliseconds (it may throw to end the wait). Then it removes the earlier run's leftovers
// (removeLeftovers). A tool whose output has not changed for `quietLimit` is left running as it is:
// the wait ends with a line through `logBook` (when given) and the start goes on.
void settleEarlierRun(const QString& starterDir,
                      const std::function<void(const QString&)>& showStatus,
                      const std::function<void()>& checkpoint = {},
                      const std::function<void(const QString&)>& logBook = {},
                      std::chrono::milliseconds quietLimit = EarlierRunQuietLimit);

// Removes what a run that was broken off may have left in the launcher folder: the temporary
// downloads, patch tools, patch files and archives (the clean-up of the launcher folder), the
// folders an unpack created, the launcher's own half-written files (*.tmp-XXXXXX beside the file
// being replaced), and the patch tool's output and record. The launcher's own files stay.
void removeLeftovers(const QString& starterDir);

} // namespace ruz::patch
