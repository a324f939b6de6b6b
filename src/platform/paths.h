// File-system helpers for folders that Windows programs made (the game folder, the launcher
// folder): names are found whatever their case when no exact match exists, as Windows and Wine
// find them. Folder strings in the program end with the separator.
#pragma once

#include <QString>

namespace ruz::platform {

inline constexpr QChar DirSeparator = u'/';

// Appends the separator unless the text already ends with it.
QString withTrailingSeparator(const QString& folder);

// The path as it exists on disk: each component that has no exact match is replaced by the
// first entry of its folder that equals it without regard to case. Components that match nothing
// stay as given (so a new file is created with the name as given).
QString resolveCase(const QString& path);

bool fileExists(const QString& path); // a file (not a folder)
// A file (not a folder) at the path as given, its names not looked up in other case: for a path
// that resolveCase has given already.
bool fileExistsAsGiven(const QString& path);
bool folderExists(const QString& path); // a folder
bool pathExists(const QString& path);   // either
// False when it could not be removed.
bool removeFile(const QString& path);
// Renames without replacing an existing target; false on any failure.
bool renameFile(const QString& from, const QString& to);

// Folder of the running executable, ending with the separator.
QString executableFolder();

} // namespace ruz::platform
