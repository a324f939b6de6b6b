// The two 24 x 24 pictures of the settings dialog's toolbar (ImageList1 of TOptionen), drawn in
// code: 0 confirm (a green disc with a white tick), 1 cancel (a red disc with a white cross).
#pragma once

#include <QPixmap>

namespace ruz::app {

QPixmap confirmIcon();
QPixmap cancelIcon();

} // namespace ruz::app
