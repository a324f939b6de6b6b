// The names a download folder gives that a player's launcher must never take: a game file's name
// in a version CRC file that leaves the game folder or is, on Windows, the same file as another
// name of the list; a CRC file or patch named like one of the launcher's own files, which the
// download would replace. release refuses to write them, check names file and line.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::publish {

// "file:line: ..." for each such name of a version CRC file's lines.
QStringList checkGameFileNames(const QString& file, const QStringList& lines);

// "file:line: ..." for each CRC file or patch name of the CRC list's lines that is one of the
// launcher's own files (a patch also as "<name>.pat" and "<name>.zip").
QStringList checkLauncherNames(const QString& file, const QStringList& lines);

} // namespace ruz::publish
