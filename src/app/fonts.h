// The windows' one font. Debian's fonts-wine ships a free Tahoma outside fontconfig's folders; the
// windows are laid out for it.
#pragma once

#include <QFont>

namespace ruz::app {

// Adds the Tahoma files to the application's fonts; the first call does it, later ones nothing.
void loadTahoma();

// Tahoma of a height in pixels (the main window and the install path dialog).
QFont tahoma(int pixels, bool bold = false);

// Tahoma of a size in points (the settings dialog).
QFont tahomaPoints(int points, bool bold = false);

} // namespace ruz::app
