/*
 * Tests fillGradient by painting one gradient onto an RGB32 image and reading its pixels back as
 * hex strings. blank() fills the image with a marker colour, and filled() paints a single gradient
 * over it through a QPainter. The tests then compare each row or column with the expected band
 * colour. They cover the band formula with halves rounded to even, direction 1 (bands down the
 * rows) and direction 2 (bands across the columns), thick bands, exclusive right and bottom edges,
 * rectangles that draw nothing, and the pen and brush left on the painter afterwards.
 */
#include "controls/fill_gradient.h"

#include "control_test_support.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

using namespace ruz;
using ruz::test::hex;
using ruz::test::hexAt;

namespace {

// Marker for pixels the gradient must leave alone; no expected fill colour in these tests equals
// it.
constexpr RgbColour kUntouched = 0xFF00FF;

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(toQColor(kUntouched));
    return image;
}

// The rect is left, top, right, bottom; step is the band thickness in pixels.
QImage filled(int width, int height, EdgeRect rect, RgbColour from, RgbColour to, int direction,
              int step) {
    QImage image = blank(width, height);
    QPainter canvas(&image);
    fillGradient(canvas, rect, from, to, direction, step);
    return image;
}

} // namespace

// RgbColour keeps red in bits 16 to 23 and blue in the low byte, so 0xFF8080 is (255, 128, 128).
TEST(FillGradient, ColourValuesAreRedInTheHighByte) {
    EXPECT_EQ(toQColor(0xFF8080), QColor(255, 128, 128));
    EXPECT_EQ(toQColor(clRed), QColor(255, 0, 0));
    EXPECT_EQ(toQColor(clBlue), QColor(0, 0, 255));
    EXPECT_EQ(fromQColor(QColor(92, 93, 94)), 0x5C5D5Eu);
    EXPECT_EQ(rgbColor(1, 2, 3), 0x010203u);
}

struct BandCase {
    const char* name;
    RgbColour from, to;
    int rows;
    std::vector<RgbColour> expected; // one colour per row
};

// Test names in CTest show the case's name only.
void PrintTo(const BandCase& c, std::ostream* out) {
    *out << c.name;
}

class FillGradientBands : public ::testing::TestWithParam<BandCase> {};

// Horizontal bands, one row each: band k is from + k * (to - from) / n, halves to even.
TEST_P(FillGradientBands, RowColours) {
    const BandCase& c = GetParam();
    // Three columns wide and one band per row; checking columns 0 and 2 shows each band spans the
    // full width.
    const QImage image = filled(3, c.rows, {0, 0, 3, c.rows}, c.from, c.to, 1, 1);
    // Stops the case before expected is indexed past its end when the table's row count is wrong.
    ASSERT_EQ(int(c.expected.size()), c.rows);
    for (int y = 0; y < c.rows; ++y) {
        EXPECT_EQ(hexAt(image, 0, y), hex(c.expected[y])) << "row " << y;
        EXPECT_EQ(hexAt(image, 2, y), hex(c.expected[y])) << "row " << y;
    }
}

// ChannelsApart worked through: red 255 - 255 / 3 = 170 (0xAA) and blue 0 + 255 / 3 = 85 (0x55) in
// row 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FillGradientBands,
    ::testing::Values(
        // 63.75, 127.5 and 191.25 become 64, 128 and 191; white itself is never reached.
        BandCase{"BlackToWhite", 0x000000, 0xFFFFFF, 4, {0x000000, 0x404040, 0x808080, 0xBFBFBF}},
        // 0.5 rounds to 0 and 2.5 to 2 (halves to even), 1.5 to 2.
        BandCase{"HalvesToEven", 0x000000, 0x010305, 2, {0x000000, 0x000202}},
        // Each channel on its own: red falls, blue rises, green stays.
        BandCase{"ChannelsApart", 0xFF4000, 0x0040FF, 3, {0xFF4000, 0xAA4055, 0x5540AA}},
        // Falling values: 255 - 163/2 = 173.5 -> 174 (even).
        BandCase{"Falling", 0xFFFFFF, 0x5C5C5C, 2, {0xFFFFFF, 0xAEAEAE}},
        BandCase{"SameColour", 0x563412, 0x563412, 3, {0x563412, 0x563412, 0x563412}}),
    ruz::test::CaseName());

TEST(FillGradient, NinetyFourRowsFromWhiteNeverReachTheEndColour) {
    const QImage image = filled(10, 94, {0, 0, 10, 94}, clWhite, 0x5C5C5C, 1, 1);
    EXPECT_EQ(hexAt(image, 5, 0), "0xFFFFFF");
    // 255 - 93 * 163 / 94 = 93.73
    EXPECT_EQ(hexAt(image, 5, 93), "0x5E5E5E");
    for (int y = 1; y < 94; ++y)
        EXPECT_LE(qRed(image.pixel(5, y)), qRed(image.pixel(5, y - 1))) << "row " << y;
}

TEST(FillGradient, VerticalBandsRunFromLeftToRight) {
    // With 255 columns the divisor equals the colour span, so column x gets exactly x * 255 / 255
    // = x.
    const QImage image = filled(255, 4, {0, 0, 255, 4}, clBlack, clWhite, 2, 1);
    for (int x = 0; x < 255; ++x) {
        const RgbColour grey = rgbColor(x, x, x);
        EXPECT_EQ(hexAt(image, x, 0), hex(grey)) << "column " << x;
        EXPECT_EQ(hexAt(image, x, 3), hex(grey)) << "column " << x;
    }
}

// Bands of 4 over 10 rows: 3 bands, the last one reaching 2 rows past the bottom edge.
TEST(FillGradient, ThickBandsAndTheOvershootingLastBand) {
    // The colour step is divided by the band count (3), not by the rows: band 1 is (150, 30, 3) /
    // 3 = (50, 10, 1).
    const QImage image = filled(4, 16, {0, 2, 4, 12}, clBlack, rgbColor(150, 30, 3), 1, 4);
    const std::vector<RgbColour> rows = {kUntouched, kUntouched, // above the rectangle
                                         0x000000,   0x000000,   0x000000,
                                         0x000000, // band 0
                                         0x320A01,   0x320A01,   0x320A01,
                                         0x320A01, // band 1: 50, 10, 1
                                         0x641402,   0x641402,   0x641402,
                                         0x641402, // band 2: 100, 20, 2 (rows 12, 13 past the edge)
                                         kUntouched, kUntouched};
    // Rows 12 and 13 fall inside the image, so the expected overshoot of the last band shows in
    // them.
    for (int y = 0; y < 16; ++y)
        EXPECT_EQ(hexAt(image, 1, y), hex(rows[y])) << "row " << y;
}

TEST(FillGradient, RightAndBottomAreExclusive) {
    // {2, 3, 5, 6} must paint only x 2 to 4 and y 3 to 5.
    const QImage image = filled(8, 8, {2, 3, 5, 6}, clRed, clRed, 1, 1);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x < 5 && y >= 3 && y < 6;
            EXPECT_EQ(hexAt(image, x, y), hex(inside ? clRed : kUntouched)) << x << "," << y;
        }
    }
}

TEST(FillGradient, HighByteOfTheColoursIsIgnored) {
    // Both top bytes are set but ignored, so the to colour acts as black and row 1 lies halfway
    // from lime.
    const QImage image = filled(2, 2, {0, 0, 2, 2}, 0xFF000000 | clLime, 0x80000000, 1, 1);
    EXPECT_EQ(hexAt(image, 0, 0), hex(clLime));
    EXPECT_EQ(hexAt(image, 0, 1), "0x008000");
}

struct EmptyCase {
    const char* name;
    EdgeRect rect;
    int direction;
};

// Test names in CTest show the case's name only.
void PrintTo(const EmptyCase& c, std::ostream* out) {
    *out << c.name;
}

class FillGradientDrawsNothing : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(FillGradientDrawsNothing, LeavesTheCanvasAlone) {
    const EmptyCase& c = GetParam();
    // Comparing with a fresh blank image shows that not one pixel changed.
    const QImage image = filled(10, 10, c.rect, clBlack, clWhite, c.direction, 1);
    EXPECT_EQ(image, blank(10, 10));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FillGradientDrawsNothing,
    ::testing::Values(EmptyCase{"NoHeight", {0, 5, 10, 5}, 1},
                      EmptyCase{"NoWidth", {4, 0, 4, 10}, 2},
                      // Bands along the direction, but the other side has no extent.
                      EmptyCase{"RightLeftOfLeft", {6, 0, 3, 10}, 1},
                      EmptyCase{"BottomAboveTop", {0, 6, 10, 3}, 2},
                      EmptyCase{"OtherDirection", {0, 0, 10, 10}, 3}),
    ruz::test::CaseName());

TEST(FillGradient, LeavesPenAndBrushAtTheLastBandsColour) {
    QImage image = blank(4, 4);
    QPainter canvas(&image);
    // Four rows from black to white end on band 3, 0xBF, as in the BlackToWhite case.
    fillGradient(canvas, {0, 0, 4, 4}, clBlack, clWhite, 1, 1);
    // A caller drawing on the same painter afterwards inherits this pen and brush.
    EXPECT_EQ(canvas.pen().color(), QColor(0xBF, 0xBF, 0xBF));
    EXPECT_EQ(canvas.brush().color(), QColor(0xBF, 0xBF, 0xBF));
}
