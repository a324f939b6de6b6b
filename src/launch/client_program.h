// The game client to start comes from the version record in RUZivoduvLokal.txt, which the patch
// cycle copies from the download server. It is started only when it names a program file lying
// directly in the game folder, so a record cannot make the launcher run anything else.
#pragma once

#include <QString>

#include <optional>

namespace ruz::launch {

// The name as it lies in the game folder (found whatever its case), or nothing when the name is
// not a plain file name (file_names.h) or no such file is there.
std::optional<QString> clientProgramInGameFolder(const QString& uoPath, const QString& name);

} // namespace ruz::launch
