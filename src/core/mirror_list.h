// The shard's mirrors: servers that hold a copy of the download folder. Their list is
// RUZivoduvSpiegel.txt, a Windows-1252 text of one base URL per line (CR LF or LF), each ending
// in "/" so that file names are appended directly; a line holding "#" anywhere is a comment, as
// in the other files of the download folder.
//
// The list may lie in the download folder (fetched like the version file), beside the launcher,
// or be built in (RUZ_MIRRORS). The first of these that exists is the one in use; see
// mirrorsInUse.
#pragma once

#include "core/folders.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ruz {

inline const QString& MirrorListFile = LauncherFolder::MirrorListFile;

// The most mirrors a list gives; a usable line beyond them is left out and reported. A run waits
// out each mirror that does not answer once, so a list of hundreds would hold up the update.
inline constexpr int MostMirrors = 10;

// A line of the list that names no usable mirror: its number (from 1) and what is wrong with it.
struct MirrorLineProblem {
    int line = 0;
    QString problem;
};

struct MirrorList {
    // The usable base URLs in file order, each once.
    QStringList mirrors;
    QList<MirrorLineProblem> problems;
};

// What is wrong with a mirror's base URL for the launcher, in a few English words for shard
// staff ("not http or https", "does not end with \"/\"", "holds a user name or password",
// "has a query", "has a fragment", ...); empty when it is usable.
QString mirrorUrlProblem(const QString& url);

// Reads the list's lines (already decoded). Blank and comment lines are skipped; a bad line is
// left out and reported; a URL listed again is left out silently; the usable lines after the
// first MostMirrors are left out and reported.
MirrorList readMirrorList(const QStringList& lines);

// The mirrors in use, from the three places a list can come from, each nullopt when it has none:
// the download folder's list wins whenever the folder holds one (it is the shard's current word,
// and on a signed shard it is covered by the release list), even an empty one; else the list
// beside the launcher; else the built-in one (URLs separated by blanks). The download base itself
// is never its own mirror and is left out.
QStringList mirrorsInUse(const std::optional<QStringList>& downloadFolderLines,
                         const std::optional<QStringList>& launcherLines, const QString& builtIn,
                         const QString& downloadBase);

// The list beside the launcher (launcherFolder ends with a separator): its lines, or nullopt when
// there is no such file. Throws ruz::Error when it exists but cannot be read.
std::optional<QStringList> launcherMirrorLines(const QString& launcherFolder);

// The built-in list (the RUZ_MIRRORS build setting).
QString builtInMirrors();

} // namespace ruz
