/*
 * Maps a game file name to the path it has on disk when its letter case differs from the name.
 * Each folder is listed once, and its entries are cached. Each Listing holds the exact names and,
 * for each case-folded name, the smallest exact name by compare. Several names that differ only in
 * case therefore always resolve to one fixed choice. pathOf walks a name's components folder by
 * folder through these listings. placed and removed keep the cache in step with files the caller
 * creates or deletes, and tornCopiesOf reads from the same cache.
 */
#include "patch/game_folder_names.h"

#include "platform/paths.h"

#include <QDirIterator>
#include <QFileInfo>

#include <utility>

namespace ruz::patch {

GameFolderNames::GameFolderNames(const QString& gameFolder)
    : root_(platform::withTrailingSeparator(gameFolder)) {}

void GameFolderNames::add(Listing& listing, const QString& name) {
    // A repeated name changes nothing, so the folded map is only touched for new names.
    if (listing.names.contains(name))
        return;
    listing.names.insert(name);
    const QString folded = name.toCaseFolded();
    const auto first = listing.byFoldedName.find(folded);
    if (first == listing.byFoldedName.end())
        listing.byFoldedName.insert(folded, name);
    else if (name.compare(*first) < 0)
        *first = name;
}

GameFolderNames::Listing& GameFolderNames::listingOf(const QString& folder) {
    const auto known = listings_.find(folder);
    if (known != listings_.end())
        return *known;
    // The listing is stored even when the folder yields no entries, so an absent folder is read
    // once, as empty, and never again.
    Listing& listing = listings_[folder];
    // Every entry, as the case lookup of a single path reads them: links, folders and files.
    QDirIterator entries(folder,
                         QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (entries.hasNext()) {
        entries.next();
        add(listing, entries.fileName());
    }
    return listing;
}

QString GameFolderNames::pathOf(const GameFileName& name) {
    QString path = root_;
    // root_ ends in a separator, and dropping it makes the key match the folder paths that pathOf
    // and placed build without one.
    QString folder = root_.chopped(1);
    bool lost = false; // once a component is missing, the rest cannot exist either
    const QStringList parts = name.relative().split(platform::DirSeparator);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString part = parts[i];
        if (!lost) {
            const Listing& listing = listingOf(folder);
            // An exact name is used as written, and only otherwise is the case-folded match tried.
            // A component that matches neither is kept as the caller wrote it.
            if (!listing.names.contains(part)) {
                const auto match = listing.byFoldedName.constFind(part.toCaseFolded());
                if (match == listing.byFoldedName.constEnd())
                    lost = true;
                else
                    part = *match;
            }
        }
        path += part;
        if (i + 1 < parts.size()) {
            folder = path;
            path += platform::DirSeparator;
        }
    }
    return path;
}

QStringList GameFolderNames::tornCopiesOf(const QString& path) {
    const QFileInfo info(path);
    const QString start = info.fileName() + u'.';
    QStringList copies;
    // A torn copy is named like the file plus a dot and six more characters; only the length and
    // the prefix are checked.
    for (const QString& name : listingOf(info.path()).names)
        if (name.size() == start.size() + 6 && name.startsWith(start))
            copies.append(name);
    return copies;
}

void GameFolderNames::placed(const QString& path) {
    // Paths outside the game folder are not tracked.
    if (!path.startsWith(root_))
        return;
    // Each folder on the way was listed when the path was looked up, or the mend made it: then it
    // holds only what the mend placed there.
    QString folder = root_.chopped(1);
    for (const QString& part : path.mid(root_.size()).split(platform::DirSeparator)) {
        // listings_[folder] creates an empty listing for a folder that was never read, so later
        // lookups there see only the names placed here.
        add(listings_[folder], part);
        folder += platform::DirSeparator + part;
    }
}

void GameFolderNames::removed(const QString& path) {
    const QFileInfo info(path);
    const auto listing = listings_.find(info.path());
    // A folder that was never listed, or a name it does not hold, leaves the cache unchanged.
    if (listing == listings_.end() || !listing->names.remove(info.fileName()))
        return;
    const QString folded = info.fileName().toCaseFolded();
    listing->byFoldedName.remove(folded);
    // After the folded entry is dropped, the rescan keeps the smallest remaining name that folds
    // alike, or none at all.
    for (const QString& name : std::as_const(listing->names)) {
        if (name.toCaseFolded() != folded)
            continue;
        const auto first = listing->byFoldedName.find(folded);
        if (first == listing->byFoldedName.end())
            listing->byFoldedName.insert(folded, name);
        else if (name.compare(*first) < 0)
            *first = name;
    }
}

} // namespace ruz::patch
