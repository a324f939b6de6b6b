#include "controls/bprogress.h"

#include "control_test_support.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace ruz;
using ruz::test::hex;
using ruz::test::hexAt;
using ruz::test::screenImage;

namespace {

// Colours of a 603 x 11 bar as the main window sets it up: the trough is rows 3..7, so its
// first row has the trough's and the bar's start colours.
constexpr TColor kBarTop = 0x8080FF;    // LED_Licht
constexpr TColor kTroughTop = 0x808080; // Panel_Schatten
constexpr int kRow = 3;

// The main window's BProgress1: geometry first, then the stored settings in their order.
void setUpAsBProgress1(TBProgress& bar) {
    bar.resize(603, 11);
    bar.setAusrichtung(tausricht::Horizontal);
    bar.setPanel_Licht(clSilver);
    bar.setPanel_Schatten(clGray);
    bar.setLED_Licht(0x8080FF);
    bar.setLED_Schatten(clRed);
    bar.setWert(100);
}

// The last column of the trough's first row that shows the bar colour.
int barEnd(const QImage& image) {
    int x = 21;
    while (x < image.width() && ruz::test::pixelAt(image, x, kRow) == kBarTop)
        ++x;
    return x;
}

} // namespace

TEST(TBProgress, NewBarHasItsDefaults) {
    TBProgress bar;
    EXPECT_EQ(bar.size(), QSize(220, 21));
    EXPECT_EQ(bar.Ausrichtung(), tausricht::Horizontal);
    EXPECT_EQ(bar.Panel_Licht(), clSilver);
    EXPECT_EQ(bar.Panel_Schatten(), clGray);
    EXPECT_EQ(bar.LED_Licht(), clWhite);
    EXPECT_EQ(bar.LED_Schatten(), clLime);
    EXPECT_EQ(bar.Wert(), 0);
    EXPECT_EQ(bar.PixelsPerPercent(), 0.0);
}

class TBProgressValue : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TBProgressValue, IsHeldWithinZeroToHundred) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    bar.setWert(GetParam().first);
    EXPECT_EQ(bar.Wert(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, TBProgressValue,
                         ::testing::Values(std::pair{150, 100}, std::pair{-5, 0},
                                           std::pair{100, 100}, std::pair{0, 0}, std::pair{37, 37},
                                           std::pair{INT_MIN, 0}, std::pair{INT_MAX, 100}));

TEST(TBProgress, FullPaintOfBProgress1) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    const QImage image = screenImage(bar);
    EXPECT_DOUBLE_EQ(bar.PixelsPerPercent(), 5.63);

    // Panel: 11 bands from silver to grey; row 10 is 192 - 10 * 64 / 11 = 133.8.
    EXPECT_EQ(hexAt(image, 5, 0), "0xC0C0C0");
    EXPECT_EQ(hexAt(image, 5, 10), "0x868686");
    EXPECT_EQ(hexAt(image, 600, 5), hexAt(image, 5, 5));
    // Bar at 100 percent: x = 21 .. 582, five bands from 0x8080FF to red (row 7: 255, 26, 26).
    EXPECT_EQ(barEnd(image), 583);
    EXPECT_EQ(hexAt(image, 300, 3), hex(kBarTop));
    EXPECT_EQ(hexAt(image, 300, 7), "0x1A1AFF");
    // Frame: black left and top lines, white right and bottom lines.
    for (int y = 3; y <= 8; ++y)
        EXPECT_EQ(hexAt(image, 20, y), "0x000000") << "left line, row " << y;
    for (int x = 20; x <= 582; x += 81)
        EXPECT_EQ(hexAt(image, x, 2), "0x000000") << "top line, column " << x;
    for (int y = 2; y <= 7; ++y)
        EXPECT_EQ(hexAt(image, 583, y), "0xFFFFFF") << "right line, row " << y;
    for (int x = 21; x <= 583; x += 81)
        EXPECT_EQ(hexAt(image, x, 8), "0xFFFFFF") << "bottom line, column " << x;
    EXPECT_EQ(hexAt(image, 19, 5), hexAt(image, 5, 5)); // panel left of the trough
}

TEST(TBProgress, TroughRunsAgainstThePanel) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    bar.setWert(0);
    bar.setPanel_Licht(clSilver); // a full paint with Wert 0
    const QImage& image = bar.canvas();
    // Five rows from grey to silver: 128, 140.8, 153.6, 166.4, 179.2.
    const char* rows[] = {"0x808080", "0x8D8D8D", "0x9A9A9A", "0xA6A6A6", "0xB3B3B3"};
    for (int y = 3; y <= 7; ++y)
        EXPECT_EQ(hexAt(image, 300, y), rows[y - 3]) << "row " << y;
    EXPECT_EQ(hexAt(image, 20, 5), "0x000000"); // frame's left line stays
    EXPECT_EQ(hexAt(image, 21, 3), hex(kTroughTop));
}

TEST(TBProgress, WertTenFillsUpToColumn76) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    bar.setWert(10);
    bar.setLED_Schatten(clRed);          // a full paint with Wert 10
    EXPECT_EQ(barEnd(bar.canvas()), 76); // 56.3 becomes 56
    EXPECT_EQ(hexAt(bar.canvas(), 76, kRow), hex(kTroughTop));
}

// The value is drawn and shown inside the setter, with no event processed in between.
TEST(TBProgress, ValueUpdateIsOnTheScreenAtOnce) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    for (int wert : {0, 10, 20}) {
        bar.setWert(wert);
        const QImage image = screenImage(bar);
        const int F = qRound(wert * 5.63);
        if (wert == 0) {
            // Back to 0: the whole trough right of x = 20 shows the trough again.
            for (int x = 21; x < 583; ++x)
                ASSERT_EQ(hexAt(image, x, kRow), hex(kTroughTop)) << "column " << x;
        } else {
            EXPECT_EQ(barEnd(image), F + 20) << "Wert " << wert;
            EXPECT_EQ(hexAt(image, F + 21, kRow), hex(kTroughTop)) << "Wert " << wert;
        }
        for (int y = 3; y <= 7; ++y)
            EXPECT_EQ(hexAt(image, 20, y), "0x000000") << "Wert " << wert << ", row " << y;
    }
}

// As BProgress1 sits in the main window: a child at (1, 0) of a panel, shown at once too.
TEST(TBProgress, ValueUpdateInsideAWindowIsOnTheScreenAtOnce) {
    QWidget window;
    window.resize(640, 40);
    auto* bar = new TBProgress(&window);
    bar->move(1, 0);
    setUpAsBProgress1(*bar);
    ASSERT_TRUE(ruz::test::showOnScreen(window));
    bar->setWert(10); // from 100: the bar ends at 76, and column 76 keeps the old bar
    QImage image = screenImage(window).copy(1, 0, 603, 11);
    EXPECT_EQ(barEnd(image), 77);
    EXPECT_EQ(hexAt(image, 77, kRow), hex(kTroughTop));
    bar->setWert(50); // 281.5 rounds to 282 or 281: either way far right of 76
    image = screenImage(window).copy(1, 0, 603, 11);
    EXPECT_GT(barEnd(image), 300);
    EXPECT_EQ(hexAt(image, 20, 5), "0x000000");
}

// The column x = F + 20 is painted by neither surface of the value update: after a drop it
// keeps the old bar until the next full paint.
TEST(TBProgress, ColumnAtTheBarsEndKeepsWhatItShowed) {
    TBProgress bar;
    setUpAsBProgress1(bar); // Wert 100
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    bar.setWert(20); // F = 113
    QImage image = screenImage(bar);
    EXPECT_EQ(hexAt(image, 132, kRow), hex(kBarTop));
    EXPECT_EQ(hexAt(image, 133, kRow), hex(kBarTop)) << "old bar left in place";
    EXPECT_EQ(hexAt(image, 134, kRow), hex(kTroughTop));

    // While the value only grows the column keeps the trough.
    bar.setWert(10);
    bar.setWert(20);
    image = screenImage(bar);
    EXPECT_EQ(hexAt(image, 133, kRow), hex(kTroughTop));
    EXPECT_EQ(hexAt(image, 132, kRow), hex(kBarTop));

    // The next paint the window system asks for is a full one.
    bar.setWert(100);
    bar.setWert(20);
    bar.update();
    ASSERT_TRUE(ruz::test::waitUntil(
        [&] { return ruz::test::pixelAt(screenImage(bar), 133, kRow) == kTroughTop; }));
    EXPECT_EQ(barEnd(screenImage(bar)), 133);
}

TEST(TBProgress, ValueUpdateSkipsPanelAndFrame) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    QImage before = bar.canvas();
    bar.setWert(50);
    const QImage after = bar.canvas();
    for (int x = 0; x < 603; ++x) {
        for (int y : {0, 1, 2, 8, 9, 10})
            ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
    }
    for (int x : {0, 19, 20, 583, 584, 602})
        for (int y = 0; y < 11; ++y)
            ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
}

TEST(TBProgress, ColourSettersRepaintEverything) {
    TBProgress bar;
    setUpAsBProgress1(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    bar.setLED_Licht(clLime);
    EXPECT_EQ(hexAt(screenImage(bar), 300, 3), hex(clLime));
    bar.setPanel_Licht(clWhite);
    EXPECT_EQ(hexAt(screenImage(bar), 5, 0), "0xFFFFFF");
    bar.setPanel_Schatten(clBlack);
    // Panel row 3 of 11 from white to black: 255 - 3 * 255 / 11 = 185.45.
    EXPECT_EQ(hexAt(screenImage(bar), 590, 3), "0xB9B9B9");
    bar.setAusrichtung(tausricht::Vertikal);
    EXPECT_EQ(hexAt(screenImage(bar), 0, 5), "0xFFFFFF");
    EXPECT_EQ(hexAt(screenImage(bar), 602, 5), "0x000000"); // 255 - 602 * 255 / 603 = 0.42
}

// Vertikal: a bar 21 x 139 has 1 pixel per percent; the bar grows upwards from row 119.
TEST(TBProgress, VerticalBar) {
    TBProgress bar;
    bar.resize(21, 139);
    bar.setAusrichtung(tausricht::Vertikal);
    bar.setLED_Licht(clRed);
    bar.setLED_Schatten(clRed);
    bar.setPanel_Licht(clSilver);
    bar.setPanel_Schatten(clSilver);
    bar.setWert(30);
    bar.setAusrichtung(tausricht::Vertikal); // full paint with Wert 30
    EXPECT_DOUBLE_EQ(bar.PixelsPerPercent(), 1.0);
    const QImage full = bar.canvas();
    EXPECT_EQ(hexAt(full, 10, 89), hex(clSilver));
    EXPECT_EQ(hexAt(full, 10, 90), hex(clRed));
    EXPECT_EQ(hexAt(full, 10, 118), hex(clRed));
    EXPECT_EQ(hexAt(full, 10, 119), "0xFFFFFF"); // frame's bottom line
    EXPECT_EQ(hexAt(full, 2, 50), "0x000000");   // left line
    EXPECT_EQ(hexAt(full, 10, 19), "0x000000");  // top line
    EXPECT_EQ(hexAt(full, 18, 50), "0xFFFFFF");  // right line
    EXPECT_EQ(hexAt(full, 10, 20), hex(clSilver));

    bar.setWert(30);
    // The value update's bar covers the frame's bottom line until the next full paint.
    EXPECT_EQ(hexAt(bar.canvas(), 10, 119), hex(clRed));
    EXPECT_EQ(hexAt(bar.canvas(), 2, 50), "0x000000");
}

// Vertical surfaces shade from left to right.
TEST(TBProgress, VerticalBandsRunAcross) {
    TBProgress bar;
    bar.resize(21, 139);
    bar.setPanel_Licht(clWhite);
    bar.setPanel_Schatten(clBlack);
    bar.setAusrichtung(tausricht::Vertikal);
    const QImage& image = bar.canvas();
    EXPECT_EQ(hexAt(image, 0, 5), "0xFFFFFF");
    EXPECT_EQ(hexAt(image, 0, 130), "0xFFFFFF");
    EXPECT_EQ(hexAt(image, 20, 5), hex(rgbColor(12, 12, 12))); // 255 - 20 * 255 / 21 = 12.1
}

TEST(TBProgress, NeverNarrowerThanFive) {
    TBProgress bar;
    bar.resize(2, 3);
    EXPECT_EQ(bar.size(), QSize(5, 5));
    bar.setPanel_Licht(clWhite); // a full paint on the smallest bar must not fail
    EXPECT_EQ(bar.canvas().size(), QSize(5, 5));
}
