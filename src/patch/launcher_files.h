// The launcher's own files in its folder, and how a patch archive is kept away from them. The
// patch archives unpack into the launcher folder, where the launcher keeps its settings, the game
// folder's path, its log book and itself.
#pragma once

#include <QStringList>

#include <functional>

#include "zip/zip_reader.h"

namespace ruz::patch {

// The names (relative to the launcher folder) that no patch archive may write: the settings, the
// stored game folder path, the log book, the launcher program (also under the name it runs as),
// the release key and record, the extra CA, the patch tool's output and record, the record of
// unpacked folders and the folder of partial downloads.
QStringList launcherOwnFiles();

// How a patch archive is unpacked: every file is overwritten and gets its attributes, a download
// that is no archive or holds no entry fails, entries named like the launcher's own files fail the
// archive before anything is written, the shard's output limit applies, a failed archive's output
// is removed, and `pump` runs while a large entry unpacks (none: nothing runs).
zip::ExtractSettings patchUnpackSettings(std::function<void()> pump = {});

// The first entry of a patch archive that would stay beside the launcher after its step: anything
// but the patch tool and the step's .pat file at the top level, whatever its case. A qt.conf or a
// library beside the program, and a folder at any depth ("platforms/", "imageformats/", where Qt
// looks for plugins beside the program), are all stray. Empty when there is none.
QString strayArchiveEntry(const QStringList& entryNames, const QString& tool,
                          const QString& patchName);

} // namespace ruz::patch
