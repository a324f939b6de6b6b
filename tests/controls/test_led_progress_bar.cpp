#include "controls/led_progress_bar.h"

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
constexpr RgbColour kBarTop = 0xFF8080;    // ledLight
constexpr RgbColour kTroughTop = 0x808080; // panelShadow
constexpr int kRow = 3;

// The main window's progressBar: geometry first, then the stored settings in their order.
void setUpAsProgressBar(LedProgressBar& bar) {
    bar.resize(603, 11);
    bar.setOrientation(Orientation::Horizontal);
    bar.setPanelLight(clSilver);
    bar.setPanelShadow(clGray);
    bar.setLedLight(0xFF8080);
    bar.setLedShadow(clRed);
    bar.setValue(100);
}

// The last column of the trough's first row that shows the bar colour.
int barEnd(const QImage& image) {
    int x = 21;
    while (x < image.width() && ruz::test::pixelAt(image, x, kRow) == kBarTop)
        ++x;
    return x;
}

} // namespace

TEST(LedProgressBar, NewBarHasItsDefaults) {
    LedProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(220, 21));
    EXPECT_EQ(bar.orientation(), Orientation::Horizontal);
    EXPECT_EQ(bar.panelLight(), clSilver);
    EXPECT_EQ(bar.panelShadow(), clGray);
    EXPECT_EQ(bar.ledLight(), clWhite);
    EXPECT_EQ(bar.ledShadow(), clLime);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.pixelsPerPercent(), 0.0);
}

class LedProgressBarValue : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(LedProgressBarValue, IsHeldWithinZeroToHundred) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    bar.setValue(GetParam().first);
    EXPECT_EQ(bar.value(), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Table, LedProgressBarValue,
                         ::testing::Values(std::pair{150, 100}, std::pair{-5, 0},
                                           std::pair{100, 100}, std::pair{0, 0}, std::pair{37, 37},
                                           std::pair{INT_MIN, 0}, std::pair{INT_MAX, 100}));

TEST(LedProgressBar, FullPaintOfBProgress1) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    const QImage image = screenImage(bar);
    EXPECT_DOUBLE_EQ(bar.pixelsPerPercent(), 5.63);

    // Panel: 11 bands from silver to grey; row 10 is 192 - 10 * 64 / 11 = 133.8.
    EXPECT_EQ(hexAt(image, 5, 0), "0xC0C0C0");
    EXPECT_EQ(hexAt(image, 5, 10), "0x868686");
    EXPECT_EQ(hexAt(image, 600, 5), hexAt(image, 5, 5));
    // Bar at 100 percent: x = 21 .. 582, five bands from 0xFF8080 to red (row 7: 255, 26, 26).
    EXPECT_EQ(barEnd(image), 583);
    EXPECT_EQ(hexAt(image, 300, 3), hex(kBarTop));
    EXPECT_EQ(hexAt(image, 300, 7), "0xFF1A1A");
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

TEST(LedProgressBar, TroughRunsAgainstThePanel) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    bar.setValue(0);
    bar.setPanelLight(clSilver); // a full paint with value 0
    const QImage& image = bar.canvas();
    // Five rows from grey to silver: 128, 140.8, 153.6, 166.4, 179.2.
    const char* rows[] = {"0x808080", "0x8D8D8D", "0x9A9A9A", "0xA6A6A6", "0xB3B3B3"};
    for (int y = 3; y <= 7; ++y)
        EXPECT_EQ(hexAt(image, 300, y), rows[y - 3]) << "row " << y;
    EXPECT_EQ(hexAt(image, 20, 5), "0x000000"); // frame's left line stays
    EXPECT_EQ(hexAt(image, 21, 3), hex(kTroughTop));
}

TEST(LedProgressBar, WertTenFillsUpToColumn76) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    bar.setValue(10);
    bar.setLedShadow(clRed);             // a full paint with value 10
    EXPECT_EQ(barEnd(bar.canvas()), 76); // 56.3 becomes 56
    EXPECT_EQ(hexAt(bar.canvas(), 76, kRow), hex(kTroughTop));
}

// The value is drawn and shown inside the setter, with no event processed in between.
TEST(LedProgressBar, ValueUpdateIsOnTheScreenAtOnce) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    for (int percent : {0, 10, 20}) {
        bar.setValue(percent);
        const QImage image = screenImage(bar);
        const int F = qRound(percent * 5.63);
        if (percent == 0) {
            // Back to 0: the whole trough right of x = 20 shows the trough again.
            for (int x = 21; x < 583; ++x)
                ASSERT_EQ(hexAt(image, x, kRow), hex(kTroughTop)) << "column " << x;
        } else {
            EXPECT_EQ(barEnd(image), F + 20) << "value " << percent;
            EXPECT_EQ(hexAt(image, F + 21, kRow), hex(kTroughTop)) << "value " << percent;
        }
        for (int y = 3; y <= 7; ++y)
            EXPECT_EQ(hexAt(image, 20, y), "0x000000") << "value " << percent << ", row " << y;
    }
}

// As progressBar sits in the main window: a child at (1, 0) of a panel, shown at once too.
TEST(LedProgressBar, ValueUpdateInsideAWindowIsOnTheScreenAtOnce) {
    QWidget window;
    window.resize(640, 40);
    auto* bar = new LedProgressBar(&window);
    bar->move(1, 0);
    setUpAsProgressBar(*bar);
    ASSERT_TRUE(ruz::test::showOnScreen(window));
    bar->setValue(10); // from 100: the bar ends at 76, and column 76 keeps the old bar
    QImage image = screenImage(window).copy(1, 0, 603, 11);
    EXPECT_EQ(barEnd(image), 77);
    EXPECT_EQ(hexAt(image, 77, kRow), hex(kTroughTop));
    bar->setValue(50); // 281.5 rounds to 282 or 281: either way far right of 76
    image = screenImage(window).copy(1, 0, 603, 11);
    EXPECT_GT(barEnd(image), 300);
    EXPECT_EQ(hexAt(image, 20, 5), "0x000000");
}

// The column x = F + 20 is painted by neither surface of the value update: after a drop it
// keeps the old bar until the next full paint.
TEST(LedProgressBar, ColumnAtTheBarsEndKeepsWhatItShowed) {
    LedProgressBar bar;
    setUpAsProgressBar(bar); // value 100
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    bar.setValue(20); // F = 113
    QImage image = screenImage(bar);
    EXPECT_EQ(hexAt(image, 132, kRow), hex(kBarTop));
    EXPECT_EQ(hexAt(image, 133, kRow), hex(kBarTop)) << "old bar left in place";
    EXPECT_EQ(hexAt(image, 134, kRow), hex(kTroughTop));

    // While the value only grows the column keeps the trough.
    bar.setValue(10);
    bar.setValue(20);
    image = screenImage(bar);
    EXPECT_EQ(hexAt(image, 133, kRow), hex(kTroughTop));
    EXPECT_EQ(hexAt(image, 132, kRow), hex(kBarTop));

    // The next paint the window system asks for is a full one.
    bar.setValue(100);
    bar.setValue(20);
    bar.update();
    ASSERT_TRUE(ruz::test::waitUntil(
        [&] { return ruz::test::pixelAt(screenImage(bar), 133, kRow) == kTroughTop; }));
    EXPECT_EQ(barEnd(screenImage(bar)), 133);
}

TEST(LedProgressBar, ValueUpdateSkipsPanelAndFrame) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    QImage before = bar.canvas();
    bar.setValue(50);
    const QImage after = bar.canvas();
    for (int x = 0; x < 603; ++x) {
        for (int y : {0, 1, 2, 8, 9, 10})
            ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
    }
    for (int x : {0, 19, 20, 583, 584, 602})
        for (int y = 0; y < 11; ++y)
            ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
}

TEST(LedProgressBar, ColourSettersRepaintEverything) {
    LedProgressBar bar;
    setUpAsProgressBar(bar);
    ASSERT_TRUE(ruz::test::showOnScreen(bar));
    bar.setLedLight(clLime);
    EXPECT_EQ(hexAt(screenImage(bar), 300, 3), hex(clLime));
    bar.setPanelLight(clWhite);
    EXPECT_EQ(hexAt(screenImage(bar), 5, 0), "0xFFFFFF");
    bar.setPanelShadow(clBlack);
    // Panel row 3 of 11 from white to black: 255 - 3 * 255 / 11 = 185.45.
    EXPECT_EQ(hexAt(screenImage(bar), 590, 3), "0xB9B9B9");
    bar.setOrientation(Orientation::Vertical);
    EXPECT_EQ(hexAt(screenImage(bar), 0, 5), "0xFFFFFF");
    EXPECT_EQ(hexAt(screenImage(bar), 602, 5), "0x000000"); // 255 - 602 * 255 / 603 = 0.42
}

// Vertical: a bar 21 x 139 has 1 pixel per percent; the bar grows upwards from row 119.
TEST(LedProgressBar, VerticalBar) {
    LedProgressBar bar;
    bar.resize(21, 139);
    bar.setOrientation(Orientation::Vertical);
    bar.setLedLight(clRed);
    bar.setLedShadow(clRed);
    bar.setPanelLight(clSilver);
    bar.setPanelShadow(clSilver);
    bar.setValue(30);
    bar.setOrientation(Orientation::Vertical); // full paint with value 30
    EXPECT_DOUBLE_EQ(bar.pixelsPerPercent(), 1.0);
    const QImage full = bar.canvas();
    EXPECT_EQ(hexAt(full, 10, 89), hex(clSilver));
    EXPECT_EQ(hexAt(full, 10, 90), hex(clRed));
    EXPECT_EQ(hexAt(full, 10, 118), hex(clRed));
    EXPECT_EQ(hexAt(full, 10, 119), "0xFFFFFF"); // frame's bottom line
    EXPECT_EQ(hexAt(full, 2, 50), "0x000000");   // left line
    EXPECT_EQ(hexAt(full, 10, 19), "0x000000");  // top line
    EXPECT_EQ(hexAt(full, 18, 50), "0xFFFFFF");  // right line
    EXPECT_EQ(hexAt(full, 10, 20), hex(clSilver));

    bar.setValue(30);
    // The value update's bar covers the frame's bottom line until the next full paint.
    EXPECT_EQ(hexAt(bar.canvas(), 10, 119), hex(clRed));
    EXPECT_EQ(hexAt(bar.canvas(), 2, 50), "0x000000");
}

// Vertical surfaces shade from left to right.
TEST(LedProgressBar, VerticalBandsRunAcross) {
    LedProgressBar bar;
    bar.resize(21, 139);
    bar.setPanelLight(clWhite);
    bar.setPanelShadow(clBlack);
    bar.setOrientation(Orientation::Vertical);
    const QImage& image = bar.canvas();
    EXPECT_EQ(hexAt(image, 0, 5), "0xFFFFFF");
    EXPECT_EQ(hexAt(image, 0, 130), "0xFFFFFF");
    EXPECT_EQ(hexAt(image, 20, 5), hex(rgbColor(12, 12, 12))); // 255 - 20 * 255 / 21 = 12.1
}

TEST(LedProgressBar, NeverNarrowerThanFive) {
    LedProgressBar bar;
    bar.resize(2, 3);
    EXPECT_EQ(bar.size(), QSize(5, 5));
    bar.setPanelLight(clWhite); // a full paint on the smallest bar must not fail
    EXPECT_EQ(bar.canvas().size(), QSize(5, 5));
}
