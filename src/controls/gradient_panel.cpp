/*
 * Paints the widget's whole area as a band gradient between two stored colours, optionally edged
 * by a two-ring etched frame drawn with a pen that leaves out each line's end point. Every setter
 * stores its value and repaints synchronously. The mouse handlers note whether a left press
 * started on the panel, so that a matching left release inside it also emits clicked; every press,
 * move and release is passed on as a signal.
 */
#include "controls/gradient_panel.h"

#include "controls/canvas_pen.h"

#include <QMouseEvent>
#include <QPainter>

namespace ruz {

GradientPanel::GradientPanel(QWidget* parent) : QWidget(parent) {
    resize(100, 100);
    // The gradient covers every pixel, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void GradientPanel::setDirection(Orientation value) {
    direction_ = value;
    changed();
}

void GradientPanel::setFromColour(RgbColour value) {
    fromColour_ = value;
    changed();
}

void GradientPanel::setToColour(RgbColour value) {
    toColour_ = value;
    changed();
}

void GradientPanel::setStep(quint8 value) {
    step_ = value;
    changed();
}

void GradientPanel::setFramed(bool value) {
    framed_ = value;
    changed();
}

void GradientPanel::changed() {
    repaint();
}

void GradientPanel::paintEvent(QPaintEvent*) {
    const int W = width();
    const int H = height();
    QPainter canvas(this);
    // step 0 would make no bands; it is drawn as 1.
    const int step = step_ == 0 ? 1 : step_;
    // Horizontal maps to direction 1: horizontal bands whose colour runs from top to bottom.
    fillGradient(canvas, {0, 0, W, H}, fromColour_, toColour_,
                 direction_ == Orientation::Horizontal ? 1 : 2, step);
    if (!framed_)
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
    // The target -1 lies past the edge, so with the end point left out the bottom row is still
    // filled from x = 0 to W - 1.
    pen.lineTo(-1, H - 1);
    pen.moveTo(1, H - 2);
    pen.lineTo(1, 1);
    pen.lineTo(W - 2, 1);
    pen.setColor(clWhite);
    pen.lineTo(W - 2, H - 2);
    pen.lineTo(0, H - 2);
}

void GradientPanel::mousePressEvent(QMouseEvent* event) {
    pressedInside_ = event->button() == Qt::LeftButton;
    emit mousePressed(event);
}

void GradientPanel::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMoved(event);
}

void GradientPanel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressedInside_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressedInside_ = false;
    emit mouseReleased(event);
    if (click)
        emit clicked();
}

void GradientPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release after a double click is no further click.
    pressedInside_ = false;
    emit mousePressed(event);
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

} // namespace ruz
