// mkcrc: the lines of a version CRC file ("name|crc|size|", names relative to the game folder
// with backslashes, in Windows-1252) for the files of a game folder.
//
// Errors: throws ruz::Error with the file's name when a file cannot be listed or read.
#pragma once

#include "publish/game_files.h"

#include <QString>
#include <QStringList>

namespace ruz::publish {

// One line for the file at path, listed as name.
QString versionCrcLine(const QString& name, const QString& path);

struct VersionCrc {
    QStringList lines;
    GameFiles files; // what was listed, left out and skipped
};

// The lines for every file of gameFiles(gameFolder, skipPath).
VersionCrc versionCrc(const QString& gameFolder, const QString& skipPath = {});

// The lines for the named files only (relative to the game folder): named, a written file is
// listed as well. A name that is no file inside the folder is refused.
QStringList versionCrcOf(const QString& gameFolder, const QStringList& names);

} // namespace ruz::publish
