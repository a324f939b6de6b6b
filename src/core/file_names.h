// The one rule for a name from the server's lists or the version record that becomes a file
// name: the CRC file and patch names of CRC32liste.txt, the game files of a version CRC file, the
// client program of RUZivoduvLokal.txt. Every check uses it, so a name is either good everywhere
// or nowhere.
#pragma once

#include <QString>

namespace ruz {

// A plain file name: not empty, not "." or "..", and no character that a Windows file name cannot
// hold (control characters, DEL, < > : " / \ | ? *). Dots elsewhere are fine ("v1..2.crc").
bool isPlainFileName(const QString& name);

// The path that a name from the server's lists names below folder: backslashes and slashes
// separate subfolders, "." components are skipped, and each component is found whatever its
// case. Empty when the name cannot name a file below the folder: empty, absolute, with a ".."
// component, or with a component that is not a plain file name. Such a name never matches
// anything.
QString pathBelow(const QString& folder, const QString& name);

} // namespace ruz
