// One game file mended from the shard's file store: a store file that has been downloaded
// (gzip, see file_store.h) is inflated, checked against the version's record and only then put
// into the game folder, in place of whatever stood there. Window-free; runs on the caller's
// thread and reports its progress to the caller, which may let its window turn.
#pragma once

#include "patch/verification.h"
#include "platform/error.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace ruz::patch {

// Why a store file could not mend its game file. The game folder is as it was before: the new
// file is written under a fresh name beside the old one and renamed over it only once it is
// whole, checked and on disk.
class StoredFileError : public Error {
public:
    enum class Kind {
        NotGzip,     // not a gzip file at all (an error page of the server, say)
        Damaged,     // gzip that does not decode, ends early or has data behind its end
        TooLarge,    // inflates to more bytes than the version lists
        Differs,     // inflates whole, but not to the listed size and CRC-32
        CannotWrite, // the game folder refused the new file (a full disk, no rights)
    };
    StoredFileError(Kind kind, const QString& message) : Error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Called with the bytes of the game file written so far.
using StoredFileProgress = std::function<void(quint64 bytesWritten)>;

// Inflates the store file at storedPath into the game folder as listed.name, writing never more
// than listed.size bytes, and replaces the game file once the bytes have the listed size and
// CRC-32. The new file is written through the file service (platform/files.h): a link at the
// game file's name is replaced, never written through, a folder on the way that is a link is
// refused, and the new file takes the replaced file's mode. A subfolder that the name needs
// and the game folder lacks is made, and removed again when the file cannot be placed. Throws
// StoredFileError; an exception thrown by progress ends the work the same way, the game folder
// unchanged.
void placeStoredFile(const QString& storedPath, const FileEntry& listed, const QString& gameFolder,
                     const StoredFileProgress& progress = {});
// As above, with the game file's path already found (listed.name.pathIn(gameFolder), or the
// same from a listing of the game folder: see game_folder_names.h).
void placeStoredFileAt(const QString& storedPath, const FileEntry& listed,
                       const QString& gameFolder, const QString& target,
                       const StoredFileProgress& progress = {});

} // namespace ruz::patch
