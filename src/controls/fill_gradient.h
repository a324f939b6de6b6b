// Toolkit colours and the band-wise two-colour gradient fill that every custom-drawn surface of
// the launcher uses (the LED bar and the gradient panels). Drawing runs on the user-interface
// thread, on whatever QPainter the caller owns.
#pragma once

#include <QColor>
#include <QtGlobal>

class QPainter;

namespace ruz {

// A toolkit colour: 0x00BBGGRR, red in the low byte. Only the three low bytes count; the high
// byte is ignored, so system colour constants are not resolved and must not be used here.
using TColor = quint32;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clNavy = 0x800000;

constexpr TColor rgbColor(int red, int green, int blue) {
    return TColor(red & 0xFF) | TColor(green & 0xFF) << 8 | TColor(blue & 0xFF) << 16;
}
constexpr int redOf(TColor c) {
    return int(c & 0xFF);
}
constexpr int greenOf(TColor c) {
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(TColor c) {
    return int((c >> 16) & 0xFF);
}

inline QColor toQColor(TColor c) {
    return QColor(redOf(c), greenOf(c), blueOf(c));
}
inline TColor fromQColor(const QColor& c) {
    return rgbColor(c.red(), c.green(), c.blue());
}
inline TColor fromQRgb(QRgb c) {
    return rgbColor(qRed(c), qGreen(c), qBlue(c));
}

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
void FillGradient(QPainter& canvas, EdgeRect rect, TColor from, TColor to, int direction, int step);

} // namespace ruz
