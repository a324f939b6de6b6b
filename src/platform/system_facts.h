// What the support bundle tells about the player's machine: the operating system and the Wine
// that runs the game's Windows programs. Errors: none are thrown; what cannot be learnt is said.
#pragma once

#include <QString>

namespace ruz::platform {

// The system's name and version and the kernel's ("Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0-18-amd64, x86_64").
QString systemDescription();

// The first line of `wine --version` (RUZ_WINE when set), or what kept it from answering.
QString wineVersion();

} // namespace ruz::platform
