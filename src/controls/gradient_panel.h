// GradientPanel: a container whose whole surface is a two-colour gradient, optionally with an
// etched double frame. Child widgets are drawn on top of it. Mouse events are handed on unchanged
// as signals (the panels of the choice bar have no handlers, but the events exist).
#pragma once

#include "controls/fill_gradient.h"

#include <QWidget>

namespace ruz {

class GradientPanel : public QWidget {
    Q_OBJECT
public:
    explicit GradientPanel(QWidget* parent = nullptr); // 100 x 100

    Orientation direction() const { return direction_; }
    RgbColour fromColour() const { return fromColour_; }
    RgbColour toColour() const { return toColour_; }
    quint8 step() const { return step_; }
    bool framed() const { return framed_; }

    // Each stores the value and repaints at once. step 0 is drawn as 1.
    void setDirection(Orientation value);
    void setFromColour(RgbColour value);
    void setToColour(RgbColour value);
    void setStep(quint8 value);
    void setFramed(bool value);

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

    Orientation direction_ = Orientation::Horizontal;
    RgbColour fromColour_ = clBlue;
    RgbColour toColour_ = clNavy;
    quint8 step_ = 1;
    bool framed_ = false;
    bool pressedInside_ = false;
};

} // namespace ruz
