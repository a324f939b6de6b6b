// TBProgress: the LED progress bar. A shaded panel with a sunken trough in which a lit bar grows
// from 0 to 100 percent, every surface a one-pixel-band gradient. The launcher works on the
// user-interface thread, so a new value is drawn and shown at once, not at the next paint cycle.
//
// Set the geometry before the properties: every colour or orientation setter runs the full
// paint at once, which computes the pixels per percent that the value update uses.
#pragma once

#include "controls/fill_gradient.h"

#include <QImage>
#include <QWidget>

namespace ruz {

enum class tausricht { Horizontal = 0, Vertikal = 1 };

class TBProgress : public QWidget {
    Q_OBJECT
public:
    explicit TBProgress(QWidget* parent = nullptr); // 220 x 21

    tausricht Ausrichtung() const { return ausrichtung_; }
    TColor Panel_Licht() const { return panelLicht_; }
    TColor Panel_Schatten() const { return panelSchatten_; }
    TColor LED_Licht() const { return ledLicht_; }
    TColor LED_Schatten() const { return ledSchatten_; }
    int Wert() const { return wert_; }
    // 0 until the first full paint.
    double PixelsPerPercent() const { return pixelsPerPercent_; }

    // Each stores the value and runs the full paint at once.
    void setAusrichtung(tausricht value);
    void setPanel_Licht(TColor value);
    void setPanel_Schatten(TColor value);
    void setLED_Licht(TColor value);
    void setLED_Schatten(TColor value);
    // Clamps to 0..100, stores, redraws trough and bar at once and shows them before returning
    // (also when the value did not change). Panel and frame are left as they are.
    void setWert(int value);

    // What the control shows: the full paint and the value updates draw here.
    const QImage& canvas() const { return canvas_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fullPaint();
    void valueUpdate();
    void ensureCanvas();
    void showNow();

    tausricht ausrichtung_ = tausricht::Horizontal;
    TColor panelLicht_ = clSilver;
    TColor panelSchatten_ = clGray;
    TColor ledLicht_ = clWhite;
    TColor ledSchatten_ = clLime;
    int wert_ = 0;
    double pixelsPerPercent_ = 0.0;
    QImage canvas_;
    bool canvasIsCurrent_ = false; // the next paint event only shows the canvas
};

} // namespace ruz
