// Toolkit colours and the band-wise two-colour gradient fill that every custom-drawn surface of
// the launcher uses (the LED bar and the gradient panels). Drawing runs on the user-interface
// thread, on whatever QPainter the caller owns.
#pragma once

#include <QColor>
#include <QtGlobal>

class QPainter;

namespace ruz {

// A colour as 0x00RRGGBB: red in the high byte of the three, blue in the low one. The top byte
// is ignored.
using RgbColour = quint32;
inline constexpr RgbColour clBlack = 0x000000;
inline constexpr RgbColour clWhite = 0xFFFFFF;
inline constexpr RgbColour clSilver = 0xC0C0C0;
inline constexpr RgbColour clGray = 0x808080;
inline constexpr RgbColour clRed = 0xFF0000;
inline constexpr RgbColour clLime = 0x00FF00;
inline constexpr RgbColour clBlue = 0x0000FF;
inline constexpr RgbColour clNavy = 0x000080;

constexpr RgbColour rgbColor(int red, int green, int blue) {
    return RgbColour(red & 0xFF) << 16 | RgbColour(green & 0xFF) << 8 | RgbColour(blue & 0xFF);
}
constexpr int redOf(RgbColour c) {
    return int((c >> 16) & 0xFF);
}
constexpr int greenOf(RgbColour c) {
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(RgbColour c) {
    return int(c & 0xFF);
}

inline QColor toQColor(RgbColour c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}
inline RgbColour fromQColor(const QColor& c) {
    return rgbColor(c.red(), c.green(), c.blue());
}
inline RgbColour fromQRgb(QRgb c) {
    return rgbColor(qRed(c), qGreen(c), qBlue(c));
}

// Which way a control runs: the LED bar grows and a gradient panel's colours run along it.
enum class Orientation { Horizontal = 0, Vertical = 1 };

// A rectangle given by its edges; right and bottom are exclusive.
struct EdgeRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// Paints the rectangle as bands of `step` pixels (1 to 255; less than 1 is taken as 1).
// Direction 1: horizontal bands, the colour running from top to bottom; direction 2: vertical
// bands, running from left to right; any other direction draws nothing. Band k of n has the
// colour from + k * (to - from) / n per channel (accumulated in extended precision, rounded half
// to even), so `to` itself is never reached. When the length is not a multiple of step the last
// band reaches past the far edge by up to step - 1 pixels (the painter's clip decides what shows).
// Leaves pen and brush set to the last band's colour.
void fillGradient(QPainter& canvas, EdgeRect rect, RgbColour from, RgbColour to, int direction,
                  int step);

} // namespace ruz
