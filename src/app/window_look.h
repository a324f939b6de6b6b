// What the main window's parts share of its look: text colours and the artwork's pictures.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QWidget;

namespace ruz::app {

// The colour of a control's text in every state.
void setTextColour(QWidget* w, const QColor& colour);
// A picture of the window's artwork: on a screen scaled beyond 100 % its drawing at twice the size
// (name@2x.png), so it stays sharp; at 100 % the picture itself.
QPixmap artwork(const QString& path);

} // namespace ruz::app
