// Writing and removing the launcher's and the game's files without following symbolic links. A
// link planted at a file's name, or in place of a folder of ours, is removed as a link or refused:
// what it points to is never written, cut or deleted. New content is created under a fresh name
// (exclusively, so no link is followed) in a folder checked to be a real folder, then renamed.
// Failures are thrown as ruz::Error (error.h) unless a function says otherwise.
#pragma once

#include <QString>

class QFile;

namespace ruz::platform {

// Whether anything stands at the name (a file, a folder, a link even when it leads nowhere); the
// last component is matched without regard to case when no exact match exists.
bool nameExists(const QString& path);

// Makes the path a real folder: a symbolic link or a file in its place is removed (never what a
// link points to), a missing folder is created (its parents must exist).
void makeRealFolder(const QString& folder);

// A new empty file for reading and writing, as an open descriptor that the caller owns (for
// QFile::open(fd, mode, QFileDevice::AutoCloseHandle)). Whatever stood at the name (a file, a
// link, another name of a file elsewhere) is removed first, and the file is created exclusively.
enum class FileMode { Normal, OwnerOnly }; // 0666 or 0600, within the umask
int createFreshFile(const QString& path, FileMode mode = FileMode::Normal);

// Opens `file` (named for its messages) for unbuffered reading and writing on a descriptor that
// one of the functions here gave; the file closes it. Throws ruz::Error, the descriptor closed.
void openOnDescriptor(QFile& file, int fd);

// An existing file opened for reading and writing, only when it is a plain file with no other
// name: -1 when the name is a link, a folder, a file with further (hard) links, or missing.
int openOwnFile(const QString& path);

// A file opened for writing and cut to nothing, created when missing; a symbolic link at the name
// is removed first and a new file made in its place. For files that are rewritten in place (the
// game's files that a patch archive replaces), keeping their other names.
int openForWriting(const QString& path);

// The first folder of `relative` (a path below `base`, folders separated by '/') that is no real
// folder: a link, a file, or missing. Empty when every one is a real folder.
QString firstUnrealFolder(const QString& base, const QString& relative);

// Readies a new file, written on `fd` under a fresh name, to replace the plain file at
// `replaced`: it takes that file's permission bits (a link or a missing file leaves the new
// file's own) and is written to disk. Throws ruz::Error with writeFailure's message.
void readyToReplace(int fd, const QString& replaced);

// Renames the file over `to`, replacing what stands at that name (a link itself, never its
// target); false on any failure.
bool moveOver(const QString& from, const QString& to);

// Removes a file, a link (itself) or a folder with everything in it, never following a link;
// true when nothing is left at the name.
bool removePath(const QString& path);

// The player's message for a failed write: a full disk names the folder, anything else the
// system's reason. `what` is the file that could not be written.
QString writeFailure(const QString& what, int error);

} // namespace ruz::platform
