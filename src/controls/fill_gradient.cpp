/*
 * Fills a rectangle with equal bands of flat colour stepping from one colour towards another along
 * one axis. The per-band channel increments are fixed up front, running sums carry them in
 * extended precision, and each band's integer colour is rounded from those sums, so rounding
 * errors do not pile up from band to band.
 */
#include "controls/fill_gradient.h"

#include <QPainter>

#include <cfenv>
#include <cmath>
#include <cstdlib>

namespace ruz {

namespace {

// Nearest integer, halves to even (the default rounding mode of the FPU).
int roundHalfEven(long double x) {
    return int(std::nearbyintl(x));
}

} // namespace

void fillGradient(QPainter& canvas, EdgeRect rect, RgbColour from, RgbColour to, int direction,
                  int step) {
    if (step < 1)
        step = 1;
    // Other directions keep length 1, so exactly one empty band runs and only pen and brush
    // change.
    int length = 1;
    if (direction == 1)
        length = std::abs(rect.bottom - rect.top);
    else if (direction == 2)
        length = std::abs(rect.right - rect.left);
    // Ceiling division: length 10 with step 3 gives 4 bands, the last one spanning 9 to 12.
    const int bands = (length + step - 1) / step;
    if (bands == 0)
        return;

    const long double incRed = static_cast<long double>(redOf(to) - redOf(from)) / bands;
    const long double incGreen = static_cast<long double>(greenOf(to) - greenOf(from)) / bands;
    const long double incBlue = static_cast<long double>(blueOf(to) - blueOf(from)) / bands;
    long double accRed = redOf(from), accGreen = greenOf(from), accBlue = blueOf(from);
    int red = redOf(from), green = greenOf(from), blue = blueOf(from);

    for (int k = 0; k < bands; ++k) {
        const QColor colour(red, green, blue);
        canvas.setPen(colour);
        canvas.setBrush(colour);
        EdgeRect band = rect;
        if (direction == 1) {
            band.top = rect.top + k * step;
            band.bottom = rect.top + (k + 1) * step;
        } else if (direction == 2) {
            band.left = rect.left + k * step;
            band.right = rect.left + (k + 1) * step;
        } else {
            band.right = band.left; // other directions draw nothing
        }
        if (band.right > band.left && band.bottom > band.top)
            canvas.fillRect(band.left, band.top, band.right - band.left, band.bottom - band.top,
                            colour);
        accRed += incRed;
        accGreen += incGreen;
        accBlue += incBlue;
        // Red 0 to 255 over 4 bands: increment 63.75, so the bands get 0, 64, 128 (127.5 goes to
        // even) and 191.
        red = roundHalfEven(accRed);
        green = roundHalfEven(accGreen);
        blue = roundHalfEven(accBlue);
    }
}

} // namespace ruz
