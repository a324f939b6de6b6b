#include "controls/led_progress_bar.h"

#include "controls/canvas_pen.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ruz {

LedProgressBar::LedProgressBar(QWidget* parent) : QWidget(parent) {
    // The bar is never drawn smaller than 5 x 5.
    setMinimumSize(5, 5);
    resize(220, 21);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void LedProgressBar::setOrientation(Orientation value) {
    orientation_ = value;
    fullPaint();
    showNow();
}

void LedProgressBar::setPanelLight(RgbColour value) {
    panelLight_ = value;
    fullPaint();
    showNow();
}

void LedProgressBar::setPanelShadow(RgbColour value) {
    panelShadow_ = value;
    fullPaint();
    showNow();
}

void LedProgressBar::setLedLight(RgbColour value) {
    ledLight_ = value;
    fullPaint();
    showNow();
}

void LedProgressBar::setLedShadow(RgbColour value) {
    ledShadow_ = value;
    fullPaint();
    showNow();
}

void LedProgressBar::setValue(int value) {
    value_ = std::clamp(value, 0, 100);
    valueUpdate();
    showNow();
}

void LedProgressBar::ensureCanvas() {
    if (canvas_.size() == size())
        return;
    QImage resized(size(), QImage::Format_RGB32);
    resized.fill(Qt::black);
    if (!canvas_.isNull()) {
        QPainter p(&resized);
        p.drawImage(0, 0, canvas_);
    }
    canvas_ = resized;
}

void LedProgressBar::fullPaint() {
    ensureCanvas();
    const int W = std::max(width(), 5);
    const int H = std::max(height(), 5);
    QPainter canvas(&canvas_);
    CanvasPen pen(canvas);
    if (orientation_ == Orientation::Horizontal) {
        pixelsPerPercent_ = (W - 40) / 100.0;
        const int F = int(std::nearbyint(value_ * pixelsPerPercent_));
        fillGradient(canvas, {0, 0, W, H}, panelLight_, panelShadow_, 1, 1);
        fillGradient(canvas, {20, 3, W - 20, H - 3}, panelShadow_, panelLight_, 1, 1);
        fillGradient(canvas, {20, 3, F + 20, H - 3}, ledLight_, ledShadow_, 1, 1);
        pen.setColor(clBlack);
        pen.moveTo(20, H - 3);
        pen.lineTo(20, 2);
        pen.lineTo(W - 20, 2);
        pen.setColor(clWhite);
        pen.lineTo(W - 20, H - 3);
        pen.lineTo(20, H - 3);
    } else {
        pixelsPerPercent_ = (H - 39) / 100.0;
        const int F = int(std::nearbyint(value_ * pixelsPerPercent_));
        fillGradient(canvas, {0, 0, W, H}, panelLight_, panelShadow_, 2, 1);
        fillGradient(canvas, {3, 20, W - 3, H - 20}, panelShadow_, panelLight_, 2, 1);
        fillGradient(canvas, {3, H - 19 - F, W - 3, H - 19}, ledLight_, ledShadow_, 2, 1);
        pen.setColor(clBlack);
        pen.moveTo(2, H - 20);
        pen.lineTo(2, 19);
        pen.lineTo(W - 3, 19);
        pen.setColor(clWhite);
        pen.lineTo(W - 3, H - 20);
        pen.lineTo(2, H - 20);
    }
}

void LedProgressBar::valueUpdate() {
    ensureCanvas();
    const int W = std::max(width(), 5);
    const int H = std::max(height(), 5);
    // F from the pixels per percent of the last full paint, not recomputed here.
    const int F = int(std::nearbyint(value_ * pixelsPerPercent_));
    QPainter canvas(&canvas_);
    if (orientation_ == Orientation::Horizontal) {
        // The empty trough starts at F + 21 and the bar at 21: the frame's left line at x = 20
        // stays, and the column x = F + 20 keeps whatever it showed before.
        fillGradient(canvas, {F + 21, 3, W - 20, H - 3}, panelShadow_, panelLight_, 1, 1);
        fillGradient(canvas, {21, 3, F + 20, H - 3}, ledLight_, ledShadow_, 1, 1);
    } else {
        // The bar's last row covers the frame's bottom line until the next full paint.
        fillGradient(canvas, {3, 20, W - 3, H - 19 - F}, panelShadow_, panelLight_, 2, 1);
        fillGradient(canvas, {3, H - 19 - F, W - 3, H - 19}, ledLight_, ledShadow_, 2, 1);
    }
}

// Shows the canvas before returning: the caller's loop keeps the user-interface thread busy.
void LedProgressBar::showNow() {
    canvasIsCurrent_ = true;
    repaint();
    canvasIsCurrent_ = false;
}

void LedProgressBar::paintEvent(QPaintEvent* event) {
    // A paint the window system asks for is a full paint; the one showNow() asks for only
    // shows what the setter drew.
    if (!canvasIsCurrent_ || canvas_.size() != size())
        fullPaint();
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r, canvas_, r);
}

} // namespace ruz
