// The names in a game folder that an install or a repair places files into: each folder is listed
// once, when a name in it is first looked for, and kept up to date with what the mend itself
// places there. A game file's path is found whatever its case, as platform::resolveCase finds it,
// and the torn copies beside a placed file are found in the same listing, instead of the folder
// being listed again for every file (a folder of a few hundred files would be read a few hundred
// times). A file that another program puts into a folder after it was listed is not seen until
// the next mend; a torn copy that a killed run left is there before, and is found.
//
// Not thread-safe: the mend uses it on its own thread only, between the placements.
#pragma once

#include "core/game_file_name.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

namespace ruz::patch {

class GameFolderNames {
public:
    // `gameFolder` is the game folder's path as it exists (with or without the separator).
    explicit GameFolderNames(const QString& gameFolder);

    // The path of `name` below the game folder, each component found whatever its case (of
    // several, the first by name), as GameFileName::pathIn finds it; components that match
    // nothing stay as given.
    QString pathOf(const GameFileName& name);

    // The names beside the file at `path` (a path pathOf gave) that a run killed while it wrote
    // that file may have left: its name, a dot and six characters.
    QStringList tornCopiesOf(const QString& path);

    // The file at `path` (a path pathOf gave) and the folders on its way now exist.
    void placed(const QString& path);
    // The entry at `path` is gone.
    void removed(const QString& path);

private:
    struct Listing {
        QSet<QString> names;
        QHash<QString, QString> byFoldedName; // the first name of each case-folded name
    };
    Listing& listingOf(const QString& folder); // lists the folder the first time
    static void add(Listing& listing, const QString& name);

    QString root_;                     // the game folder, ending with the separator
    QHash<QString, Listing> listings_; // by the folder's path, without the separator
};

} // namespace ruz::patch
