/*
 * Draws the toolbar's four icons in code: each public function builds a white sign as a painter
 * path and hands it, with a light and a dark colour, to disc, which paints the shaded disc and
 * strokes the sign over it.
 */
#include "app/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace ruz::app {

namespace {

constexpr int IconSize = 24;

QPixmap disc(const QColor& light, const QColor& dark, const QPainterPath& sign) {
    QPixmap pixmap(IconSize, IconSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre lies up and left of the disc's centre (12, 12), so the light colour
    // falls on the upper left like a highlight.
    QRadialGradient fill(QPointF(9, 8), 14);
    fill.setColorAt(0, light);
    fill.setColorAt(1, dark);
    p.setPen(QPen(dark.darker(130), 1));
    p.setBrush(fill);
    // Inset by 1.5 so that the outline stays inside the 24-pixel square.
    p.drawEllipse(QRectF(1.5, 1.5, 21, 21));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(sign);
    return pixmap;
}

} // namespace

QPixmap confirmIcon() {
    QPainterPath tick;
    tick.moveTo(6.5, 12.5);
    tick.lineTo(10.5, 16.5);
    tick.lineTo(17.5, 8);
    return disc(QColor(120, 220, 110), QColor(20, 130, 30), tick);
}

QPixmap cancelIcon() {
    QPainterPath cross;
    cross.moveTo(8, 8);
    cross.lineTo(16, 16);
    cross.moveTo(16, 8);
    cross.lineTo(8, 16);
    return disc(QColor(245, 120, 110), QColor(170, 25, 20), cross);
}

QPixmap supportIcon() {
    // A parcel: its box and the string across it.
    QPainterPath parcel;
    parcel.addRect(QRectF(7, 8.5, 10, 8));
    parcel.moveTo(12, 8.5);
    parcel.lineTo(12, 16.5);
    parcel.moveTo(7, 12.5);
    parcel.lineTo(17, 12.5);
    return disc(QColor(120, 170, 245), QColor(20, 60, 170), parcel);
}

QPixmap checkIcon() {
    // A magnifying glass: its lens and its handle.
    QPainterPath glass;
    glass.addEllipse(QRectF(6.5, 6.5, 8, 8));
    glass.moveTo(13.5, 13.5);
    glass.lineTo(17.5, 17.5);
    return disc(QColor(250, 200, 90), QColor(190, 110, 10), glass);
}

} // namespace ruz::app
