// The partial downloads kept beside the launcher between runs, in its folder "Teildownloads": for
// each file of more than one piece, its copy so far ("<name>.teil") and the lines that identify
// it ("<name>.info"). A download that stopped goes on from the copy on the next run while the
// identity still matches what the server now reports; otherwise the copy starts anew.
//
// The identity file holds four lines: the download base URL, the file's name, its size and its
// validator (the server's ETag, else its Last-Modified). Lines after the fourth are ignored, so
// a later release may add some and the files of earlier releases still resume.
//
// Errors: writing the identity throws ruz::Error; reading and removing never throw (a file that
// cannot be read identifies nothing, one that cannot be removed stays).
#pragma once

#include "core/folders.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace ruz {

// What identifies a partial download.
struct PartialDownload {
    QString baseUrl;
    QString name;
    qint64 size = -1;
    QString validator; // ETag, else Last-Modified
};

// The position a download resumes at when `kept` bytes of a file of `size` bytes are on disk:
// the start of the last complete piece, never the end of the file.
qint64 resumePosition(qint64 kept, qint64 size);

class PartialDownloadStore {
public:
    // No file is kept when the launcher folder's path is empty.
    explicit PartialDownloadStore(LauncherFolder launcher);

    // With the separator. The clean-up of the temporary files leaves it alone, and no patch
    // archive may write into it.
    QString folder() const;
    // Whether the file `name` can be kept here: a plain name, or a stored file's path below the
    // file store's folder (its '/' written as "%2F" in the kept files' names).
    bool canKeep(const QString& name) const;
    QString copyPath(const QString& name) const;
    QString identityPath(const QString& name) const;
    // The record of a copy that arrives in pieces from several servers ("<name>.stuecke",
    // piece_copy.h); such a copy has no identity file.
    QString piecesPath(const QString& name) const;

    // Whether bytes of the file lie in the store.
    bool has(const QString& name) const;
    // The identity kept for the file; nothing when it is missing or unreadable.
    std::optional<PartialDownload> identity(const QString& name) const;
    // Whether the copy of `wanted.name` belongs to the same file in the same state (base URL,
    // name, size and validator): only then may it be resumed.
    bool mayResume(const PartialDownload& wanted) const;

    // Makes the folder a real folder (a link or file planted in its place goes).
    void makeFolder() const;
    // Begins a new copy of `download.name`: the old copy (and its pieces' record) goes and the new
    // identity is written through to the disk (under a fresh name, then renamed, so a planted
    // link is replaced, not followed). `whileWriting` (the update's checkpoint) runs meanwhile,
    // so that the window answers while the disk catches up.
    void startAnew(const PartialDownload& download,
                   const std::function<void()>& whileWriting) const;
    // The copy and its identity go, so that the next download starts at byte 0.
    void remove(const QString& name) const;
    // Each on its own: the copy, the identity.
    void removeCopy(const QString& name) const;
    void removeIdentity(const QString& name) const;

private:
    LauncherFolder launcher_;
};

// The store of the launcher folder `starterDir`, for callers that hold only its path.
inline QString partialDownloadFolder(const QString& starterDir) {
    return PartialDownloadStore(LauncherFolder(starterDir)).folder();
}
inline bool hasPartialDownload(const QString& starterDir, const QString& name) {
    return PartialDownloadStore(LauncherFolder(starterDir)).has(name);
}
inline void removePartialDownload(const QString& starterDir, const QString& name) {
    PartialDownloadStore(LauncherFolder(starterDir)).remove(name);
}

} // namespace ruz
