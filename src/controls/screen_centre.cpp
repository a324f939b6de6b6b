#include "controls/screen_centre.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ruz {

void centreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the first showing the frame is unknown and the frame geometry is the client area.
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace ruz
