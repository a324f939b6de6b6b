// Move-to/line-to drawing with the toolkit's line rule: a line includes its start point and
// excludes its end point. Only horizontal and vertical lines are drawn (all the frames of the
// controls are made of them), one pixel wide.
#pragma once

#include "controls/fill_gradient.h"

#include <QPainter>

namespace ruz {

class CanvasPen {
public:
    explicit CanvasPen(QPainter& canvas) : canvas_(canvas) {}

    void setColor(RgbColour colour) { colour_ = toQColor(colour); }
    void moveTo(int x, int y) {
        x_ = x;
        y_ = y;
    }
    void lineTo(int x, int y) {
        if (y == y_ && x != x_) {
            const int from = x > x_ ? x_ : x + 1;
            const int to = x > x_ ? x - 1 : x_;
            canvas_.fillRect(from, y_, to - from + 1, 1, colour_);
        } else if (x == x_ && y != y_) {
            const int from = y > y_ ? y_ : y + 1;
            const int to = y > y_ ? y - 1 : y_;
            canvas_.fillRect(x_, from, 1, to - from + 1, colour_);
        }
        x_ = x;
        y_ = y;
    }

private:
    QPainter& canvas_;
    QColor colour_{Qt::black};
    int x_ = 0;
    int y_ = 0;
};

} // namespace ruz
