// The launcher's own files in its folder, and how a patch archive is kept away from them. The
// patch archives unpack into the launcher folder, where the launcher keeps its settings, the game
// folder's path, its log book and itself.
#pragma once

#include <QStringList>

#include <functional>

namespace ruz::zip {
class TVRZip;
}

namespace ruz::patch {

// The names (relative to the launcher folder) that no patch archive may write: the settings, the
// stored game folder path, the log book, the launcher program (also under the name it runs as),
// the release key and record, the extra CA, the patch tool's output and record, the record of
// unpacked folders and the folder of partial downloads.
QStringList launcherOwnFiles();

// Sets the archive component up for a patch archive: a download that is no archive or holds no
// entry fails, entries named like the launcher's own files fail the archive before anything is
// written, the shard's output limit applies, a failed archive's output is removed, and the window
// processes its messages while a large entry unpacks (through `pump`; the window's messages when
// none is given).
void guardPatchUnpack(zip::TVRZip& zip, std::function<void()> pump = {});

// The first entry of a patch archive that would stay beside the launcher after its step: anything
// but the patch tool and the step's .pat file at the top level, whatever its case. A qt.conf or a
// library beside the program, and a folder at any depth ("platforms/", "imageformats/", where Qt
// looks for plugins beside the program), are all stray. Empty when there is none.
QString strayArchiveEntry(const QStringList& entryNames, const QString& tool,
                          const QString& patchName);

} // namespace ruz::patch
