// A shared library that a program carries inside itself: opened from the program's own bytes,
// never from a file, so that no folder (the launcher folder is one players and patch archives
// write to) and no search path can put another library in its place. Its own dependencies are
// found as the program's are: in the system's library folders.
#pragma once

#include <QByteArrayView>

namespace ruz::platform {

// Loads the library whose whole file is `image` (`name` names it in the process's map) and returns
// the address of its symbol `entry`. Throws ruz::Error when it cannot be loaded or has no such
// symbol. The library stays loaded until the process ends.
void* loadEmbeddedLibrary(QByteArrayView image, const char* name, const char* entry);

} // namespace ruz::platform
