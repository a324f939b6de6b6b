// The 24 x 24 pictures of the settings dialog's toolbar (markPictures of SettingsDialog), drawn in
// code: 0 confirm (a green disc with a white tick), 1 cancel (a red disc with a white cross), 2 the
// support bundle (a blue disc with a white parcel), 3 the check of the game files (an amber disc
// with a white magnifying glass).
#pragma once

#include <QPixmap>

namespace ruz::app {

QPixmap confirmIcon();
QPixmap cancelIcon();
QPixmap supportIcon();
QPixmap checkIcon();

} // namespace ruz::app
