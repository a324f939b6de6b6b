// The files of a game folder as a version is published from it: every regular file below the
// folder, except the files that the launcher, the patch tool and the game write there
// (GameFolder::writtenFiles, and the launcher's own files when it lives there), and never through
// a link that leads out of the folder.
//
// Errors: throws ruz::Error when the folder is missing or cannot be read.
#pragma once

#include <QString>
#include <QStringList>

namespace ruz::publish {

struct GameFiles {
    // Relative to the game folder with backslashes, as a version CRC file names them, sorted as
    // one lists them.
    QStringList names;
    // Written by the launcher, the patch tool or the game in every player's folder.
    QStringList leftOut;
    // Links whose target lies outside the folder (or is no regular file), relative; not read.
    QStringList skippedLinks;
};

// `skipPath` (an absolute path, or empty) is left out silently: mkcrc's own output file.
GameFiles gameFiles(const QString& gameFolder, const QString& skipPath = {});

// The path of a name from gameFiles below `folder` (which ends with the separator).
QString gameFilePath(const QString& folder, const QString& name);

// A version CRC file's order: case-insensitive first, as Windows lists a folder.
bool crcNameLess(const QString& a, const QString& b);

// The message for a link that was not followed.
QString skippedLinkText(const QString& name);

} // namespace ruz::publish
