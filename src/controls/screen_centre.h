// Where the launcher's windows open: each one centred on its screen's work area, whether or not a
// window manager would place it. User-interface thread only.
#pragma once

class QWidget;

namespace ruz {

// Moves a top-level window so that it sits in the middle of the screen it is on (the primary
// screen before it was ever shown). Call it before the window is mapped, e.g. from a
// non-spontaneous show event, so that it appears there at once.
void centreOnScreen(QWidget& window);

} // namespace ruz
