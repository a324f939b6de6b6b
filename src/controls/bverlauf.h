// TBVerlauf: a container whose whole surface is a two-colour gradient, optionally with an etched
// double frame. Child widgets are drawn on top of it. Mouse events are handed on unchanged as
// signals (the panels of the choice bar have no handlers, but the events exist).
#pragma once

#include "controls/fill_gradient.h"

#include <QWidget>

namespace ruz {

enum class torientation { Horizontal = 0, Vertikal = 1 };

class TBVerlauf : public QWidget {
    Q_OBJECT
public:
    explicit TBVerlauf(QWidget* parent = nullptr); // 100 x 100

    torientation Richtung() const { return richtung_; }
    TColor Vonfarbe() const { return vonfarbe_; }
    TColor Bisfarbe() const { return bisfarbe_; }
    quint8 Raster() const { return raster_; }
    bool Rahmen() const { return rahmen_; }

    // Each stores the value and repaints at once. Raster 0 is drawn as 1.
    void setRichtung(torientation value);
    void setVonfarbe(TColor value);
    void setBisfarbe(TColor value);
    void setRaster(quint8 value);
    void setRahmen(bool value);

signals:
    void clicked();
    void doubleClicked();
    void mousePressed(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void changed();

    torientation richtung_ = torientation::Horizontal;
    TColor vonfarbe_ = clBlue;
    TColor bisfarbe_ = clNavy;
    quint8 raster_ = 1;
    bool rahmen_ = false;
    bool pressedInside_ = false;
};

} // namespace ruz
