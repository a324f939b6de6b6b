// LedProgressBar: the LED progress bar. A shaded panel with a sunken trough in which a lit bar
// grows from 0 to 100 percent, every surface a one-pixel-band gradient. The launcher works on the
// user-interface thread, so a new value is drawn and shown at once, not at the next paint cycle.
//
// Set the geometry before the properties: every colour or orientation setter runs the full
// paint at once, which computes the pixels per percent that the value update uses.
#pragma once

#include "controls/fill_gradient.h"

#include <QImage>
#include <QWidget>

namespace ruz {

class LedProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit LedProgressBar(QWidget* parent = nullptr); // 220 x 21

    Orientation orientation() const { return orientation_; }
    RgbColour panelLight() const { return panelLight_; }
    RgbColour panelShadow() const { return panelShadow_; }
    RgbColour ledLight() const { return ledLight_; }
    RgbColour ledShadow() const { return ledShadow_; }
    int value() const { return value_; }
    // 0 until the first full paint.
    double pixelsPerPercent() const { return pixelsPerPercent_; }

    // Each stores the value and runs the full paint at once.
    void setOrientation(Orientation value);
    void setPanelLight(RgbColour value);
    void setPanelShadow(RgbColour value);
    void setLedLight(RgbColour value);
    void setLedShadow(RgbColour value);
    // Clamps to 0..100, stores, redraws trough and bar at once and shows them before returning
    // (also when the value did not change). Panel and frame are left as they are.
    void setValue(int value);

    // What the control shows: the full paint and the value updates draw here.
    const QImage& canvas() const { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fullPaint();
    void valueUpdate();
    void ensureCanvas();
    void showNow();

    Orientation orientation_ = Orientation::Horizontal;
    RgbColour panelLight_ = clSilver;
    RgbColour panelShadow_ = clGray;
    RgbColour ledLight_ = clWhite;
    RgbColour ledShadow_ = clLime;
    int value_ = 0;
    double pixelsPerPercent_ = 0.0;
    QImage canvas_;
    bool canvasIsCurrent_ = false; // the next paint event only shows the canvas
};

} // namespace ruz
