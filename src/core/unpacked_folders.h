// Folders that patch archives create beside the launcher. The archives are unpacked into the
// launcher folder, where the launcher keeps folders of its own, so the clean-up removes only the
// folders an unpack created: before an archive is unpacked, the top-level folders it would create
// are written into Entpackt.dat, so that even an unpack broken off by a crash is cleaned up.
// Depends on the platform layer alone.
//
// Errors: recordUnpackedFolders throws ruz::Error when the record cannot be written (nothing has
// been unpacked then); removeUnpackedFolders reports nothing.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz {

// The top-level folders that entries with these names (folder path and file name, separated by
// backslashes, as the ZIP reader lists them) create below the unpack folder, each once, in order.
// Names that would leave the folder give none.
QStringList topLevelFolders(const QStringList& entryNames);

// Adds to the record those of the entries' top-level folders that do not exist in the launcher
// folder yet.
void recordUnpackedFolders(const QString& starterDir, const QStringList& entryNames);

// Removes every recorded folder with all it holds, then the record.
void removeUnpackedFolders(const QString& starterDir);

} // namespace ruz
