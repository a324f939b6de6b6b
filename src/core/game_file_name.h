// The name of a game file as a version CRC file lists it, checked once: every later step (the
// comparison with the game folder, the repair, the report) works on the checked name, never on the
// written text.
//
// The game is a Windows program: its CRC files separate folders with backslashes, and its folder
// lies on a file system that does not tell upper from lower case. So "Data\.\Sub.mul",
// "Data\\Sub.mul" and "data/sub.MUL" are one file, and a list naming two of them names one file
// twice (see sameFileKey). A name never leaves the game folder: no "..", no absolute path, no
// drive.
//
// Errors: parse throws NameRefused, whose message says why in words shard staff can act on.
#pragma once

#include "platform/error.h"

#include <QString>

namespace ruz {

class NameRefused : public Error {
public:
    using Error::Error;
};

class GameFileName {
public:
    // Backslashes and slashes separate folders; "." components and doubled separators are left
    // out. Throws NameRefused for an empty name, a name that starts at the root ("\x", "/x") or
    // names a drive ("C:\x"), a ".." component, or a component that no Windows file name can be
    // (control characters, < > : " | ? *).
    static GameFileName parse(const QString& written);

    // As the CRC file writes it: the name in the player's messages and the log book.
    const QString& written() const { return written_; }
    // The components joined with '/', without "." or empty ones ("Data/Sub.mul").
    const QString& relative() const { return relative_; }
    // Equal for two names that are one file in a Windows game folder.
    const QString& sameFileKey() const { return key_; }

    // The file's path below `folder` (which ends with the separator), each component found
    // whatever its case. Reading may use it; writing goes through the file service
    // (platform/files.h), which follows no link.
    QString pathIn(const QString& folder) const;

    // No name: what an entry holds before it is parsed.
    GameFileName() = default;

private:
    QString written_;
    QString relative_;
    QString key_;
};

} // namespace ruz
