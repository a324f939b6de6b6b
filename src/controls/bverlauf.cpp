#include "controls/bverlauf.h"

#include "controls/canvas_pen.h"

#include <QMouseEvent>
#include <QPainter>

namespace ruz {

TBVerlauf::TBVerlauf(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBVerlauf::setRichtung(torientation value) {
    richtung_ = value;
    changed();
}

void TBVerlauf::setVonfarbe(TColor value) {
    vonfarbe_ = value;
    changed();
}

void TBVerlauf::setBisfarbe(TColor value) {
    bisfarbe_ = value;
    changed();
}

void TBVerlauf::setRaster(quint8 value) {
    raster_ = value;
    changed();
}

void TBVerlauf::setRahmen(bool value) {
    rahmen_ = value;
    changed();
}

void TBVerlauf::changed() {
    repaint();
}

void TBVerlauf::paintEvent(QPaintEvent*) {
    const int W = width();
    const int H = height();
    QPainter canvas(this);
    // Raster 0 would make no bands; it is drawn as 1.
    const int step = raster_ == 0 ? 1 : raster_;
    FillGradient(canvas, {0, 0, W, H}, vonfarbe_, bisfarbe_,
                 richtung_ == torientation::Horizontal ? 1 : 2, step);
    if (!rahmen_)
        return;
    // Etched frame: the outer ring white at top and left, grey at bottom and right; the inner
    // ring the other way round.
    CanvasPen pen(canvas);
    pen.setColor(clWhite);
    pen.moveTo(0, H);
    pen.lineTo(0, 0);
    pen.lineTo(W, 0);
    pen.setColor(clGray);
    pen.moveTo(W - 1, 0);
    pen.lineTo(W - 1, H - 1);
    pen.lineTo(-1, H - 1);
    pen.moveTo(1, H - 2);
    pen.lineTo(1, 1);
    pen.lineTo(W - 2, 1);
    pen.setColor(clWhite);
    pen.lineTo(W - 2, H - 2);
    pen.lineTo(0, H - 2);
}

void TBVerlauf::mousePressEvent(QMouseEvent* event) {
    pressedInside_ = event->button() == Qt::LeftButton;
    emit mousePressed(event);
}

void TBVerlauf::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event);
}

void TBVerlauf::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressedInside_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressedInside_ = false;
    emit mouseReleased(event);
    if (click)
        emit clicked();
}

void TBVerlauf::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release after a double click is no further click.
    pressedInside_ = false;
    emit mousePressed(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

} // namespace ruz
