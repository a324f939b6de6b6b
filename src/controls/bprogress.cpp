#include "controls/bprogress.h"

#include "controls/canvas_pen.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ruz {

TBProgress::TBProgress(QWidget* parent) : QWidget(parent) {
    // The bar is never drawn smaller than 5 x 5.
    setMinimumSize(5, 5);
    resize(220, 21);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBProgress::setAusrichtung(tausricht value) {
    ausrichtung_ = value;
    fullPaint();
    showNow();
}

void TBProgress::setPanel_Licht(TColor value) {
    panelLicht_ = value;
    fullPaint();
    showNow();
}

void TBProgress::setPanel_Schatten(TColor value) {
    panelSchatten_ = value;
    fullPaint();
    showNow();
}

void TBProgress::setLED_Licht(TColor value) {
    ledLicht_ = value;
    fullPaint();
    showNow();
}

void TBProgress::setLED_Schatten(TColor value) {
    ledSchatten_ = value;
    fullPaint();
    showNow();
}

void TBProgress::setWert(int value) {
    wert_ = std::clamp(value, 0, 100);
    valueUpdate();
    showNow();
}

void TBProgress::ensureCanvas() {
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

void TBProgress::fullPaint() {
    ensureCanvas();
    const int W = std::max(width(), 5);
    const int H = std::max(height(), 5);
    QPainter canvas(&canvas_);
    CanvasPen pen(canvas);
    if (ausrichtung_ == tausricht::Horizontal) {
        pixelsPerPercent_ = (W - 40) / 100.0;
        const int F = int(std::nearbyint(wert_ * pixelsPerPercent_));
        FillGradient(canvas, {0, 0, W, H}, panelLicht_, panelSchatten_, 1, 1);
        FillGradient(canvas, {20, 3, W - 20, H - 3}, panelSchatten_, panelLicht_, 1, 1);
        FillGradient(canvas, {20, 3, F + 20, H - 3}, ledLicht_, ledSchatten_, 1, 1);
        pen.setColor(clBlack);
        pen.moveTo(20, H - 3);
        pen.lineTo(20, 2);
        pen.lineTo(W - 20, 2);
        pen.setColor(clWhite);
        pen.lineTo(W - 20, H - 3);
        pen.lineTo(20, H - 3);
    } else {
        pixelsPerPercent_ = (H - 39) / 100.0;
        const int F = int(std::nearbyint(wert_ * pixelsPerPercent_));
        FillGradient(canvas, {0, 0, W, H}, panelLicht_, panelSchatten_, 2, 1);
        FillGradient(canvas, {3, 20, W - 3, H - 20}, panelSchatten_, panelLicht_, 2, 1);
        FillGradient(canvas, {3, H - 19 - F, W - 3, H - 19}, ledLicht_, ledSchatten_, 2, 1);
        pen.setColor(clBlack);
        pen.moveTo(2, H - 20);
        pen.lineTo(2, 19);
        pen.lineTo(W - 3, 19);
        pen.setColor(clWhite);
        pen.lineTo(W - 3, H - 20);
        pen.lineTo(2, H - 20);
    }
}

void TBProgress::valueUpdate() {
    ensureCanvas();
    const int W = std::max(width(), 5);
    const int H = std::max(height(), 5);
    // F from the pixels per percent of the last full paint, not recomputed here.
    const int F = int(std::nearbyint(wert_ * pixelsPerPercent_));
    QPainter canvas(&canvas_);
    if (ausrichtung_ == tausricht::Horizontal) {
        // The empty trough starts at F + 21 and the bar at 21: the frame's left line at x = 20
        // stays, and the column x = F + 20 keeps whatever it showed before.
        FillGradient(canvas, {F + 21, 3, W - 20, H - 3}, panelSchatten_, panelLicht_, 1, 1);
        FillGradient(canvas, {21, 3, F + 20, H - 3}, ledLicht_, ledSchatten_, 1, 1);
    } else {
        // The bar's last row covers the frame's bottom line until the next full paint.
        FillGradient(canvas, {3, 20, W - 3, H - 19 - F}, panelSchatten_, panelLicht_, 2, 1);
        FillGradient(canvas, {3, H - 19 - F, W - 3, H - 19}, ledLicht_, ledSchatten_, 2, 1);
    }
}

// Shows the canvas before returning: the caller's loop keeps the user-interface thread busy.
void TBProgress::showNow() {
    canvasIsCurrent_ = true;
    repaint();
    canvasIsCurrent_ = false;
}

void TBProgress::paintEvent(QPaintEvent* event) {
    // A paint the window system asks for is a full paint; the one showNow() asks for only
    // shows what the setter drew.
    if (!canvasIsCurrent_ || canvas_.size() != size())
        fullPaint();
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r, canvas_, r);
}

} // namespace ruz
