/*
 * Tests the GradientPanel widget through its rendered pixels and its signals. rendered() grabs the
 * widget off screen as RGB32, and the expected colours follow the same band rule as fillGradient:
 * Horizontal gives one band per row, Vertical one band per column, and step sets the band
 * thickness. Other tests cover the optional two-ring etched frame, children drawn over the
 * gradient, setters repainting a panel on screen, and mouse events turned into signals.
 */
#include "controls/gradient_panel.h"

#include "control_test_support.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

using namespace ruz;
using ruz::test::hex;
using ruz::test::hexAt;

namespace {

QImage rendered(GradientPanel& panel) {
    // Converting to RGB32 gives hexAt the same pixel format as the fillGradient tests.
    return panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(GradientPanel, NewPanelHasItsDefaults) {
    GradientPanel panel;
    EXPECT_EQ(panel.size(), QSize(100, 100));
    EXPECT_EQ(panel.direction(), Orientation::Horizontal);
    EXPECT_EQ(panel.fromColour(), clBlue);
    EXPECT_EQ(panel.toColour(), clNavy);
    EXPECT_EQ(panel.step(), 1);
    EXPECT_FALSE(panel.framed());
    const QImage image = rendered(panel);
    EXPECT_EQ(hexAt(image, 50, 0), hex(clBlue));
    EXPECT_EQ(hexAt(image, 50, 99), hex(rgbColor(0, 0, 129))); // 255 - 99 * 127 / 100 = 129.27
}

// choiceBackground: 602 x 94 from white to 0x5C5C5C, one band per row.
TEST(GradientPanel, ChoiceBarBackground) {
    GradientPanel panel;
    panel.resize(602, 94);
    panel.setFromColour(clWhite);
    panel.setToColour(0x5C5C5C);
    const QImage image = rendered(panel);
    // Left edge, middle and right edge show that every band spans the full width.
    for (int x : {0, 301, 601}) {
        EXPECT_EQ(hexAt(image, x, 0), "0xFFFFFF");
        EXPECT_EQ(hexAt(image, x, 93), "0x5E5E5E"); // 93.73: the end colour is never reached
    }
}

TEST(GradientPanel, RasterFourOnTenRows) {
    GradientPanel panel;
    panel.resize(30, 10);
    panel.setFromColour(clBlack);
    panel.setToColour(rgbColor(150, 60, 30));
    panel.setStep(4);
    const QImage image = rendered(panel);
    // Step 4 over 10 rows gives 3 bands: (150, 60, 30) * 1 / 3 = (50, 20, 10) and * 2 / 3 = (100,
    // 40, 20). The last band has only 2 rows inside the widget.
    const std::vector<RgbColour> rows = {0x000000, 0x000000, 0x000000, 0x000000, //
                                         0x32140A, 0x32140A, 0x32140A, 0x32140A, //
                                         0x642814, 0x642814};
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(hexAt(image, 15, y), hex(rows[y])) << "row " << y;
}

TEST(GradientPanel, RasterZeroDrawsAsOne) {
    GradientPanel panel;
    panel.resize(10, 10);
    panel.setFromColour(clBlack);
    panel.setToColour(rgbColor(100, 100, 100));
    panel.setStep(0);
    // The stored step stays 0; only the painting treats it as 1.
    EXPECT_EQ(panel.step(), 0);
    const QImage image = rendered(panel);
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ(hexAt(image, 5, y), hex(rgbColor(10 * y, 10 * y, 10 * y))) << "row " << y;
}

TEST(GradientPanel, VerticalFromBlackToWhite) {
    GradientPanel panel;
    panel.resize(255, 20);
    panel.setDirection(Orientation::Vertical);
    panel.setFromColour(clBlack);
    panel.setToColour(clWhite);
    const QImage image = rendered(panel);
    // Width 255 makes column x exactly grey x, the same as the fillGradient vertical test.
    for (int x = 0; x < 255; ++x)
        EXPECT_EQ(hexAt(image, x, 10), hex(rgbColor(x, x, x))) << "column " << x;
}

struct FramePixel {
    int x, y;
    RgbColour colour;
};

// The etched frame on 100 x 100: outer ring white at top and left, grey at bottom and right
// (grey wins the shared corners); the inner ring the other way round.
TEST(GradientPanel, EtchedFrame) {
    GradientPanel panel;
    panel.setFromColour(clRed);
    panel.setToColour(clRed);
    panel.setFramed(true);
    const QImage image = rendered(panel);
    const RgbColour W = clWhite, G = clGray, R = clRed;
    // Rows and columns 0 and 99 form the outer ring, 1 and 98 the inner ring, and the red gradient
    // starts at 2. In the inner ring, white wins the shared corners (98, 1) and (1, 98).
    const FramePixel table[] = {
        {0, 0, W},   {50, 0, W},  {98, 0, W},  {0, 1, W},   {0, 50, W},  {0, 98, W}, {99, 0, G},
        {99, 50, G}, {99, 99, G}, {0, 99, G},  {50, 99, G}, {1, 1, G},   {50, 1, G}, {97, 1, G},
        {1, 50, G},  {1, 97, G},  {98, 1, W},  {98, 50, W}, {98, 98, W}, {1, 98, W}, {50, 98, W},
        {2, 2, R},   {50, 50, R}, {97, 97, R}, {97, 2, R},  {2, 97, R},
    };
    for (const FramePixel& p : table)
        EXPECT_EQ(hexAt(image, p.x, p.y), hex(p.colour)) << p.x << "," << p.y;
}

TEST(GradientPanel, NoFrameUnlessAskedFor) {
    GradientPanel panel;
    panel.setFromColour(clRed);
    panel.setToColour(clRed);
    const QImage image = rendered(panel);
    // Without the frame the gradient itself reaches the corners and the ring positions.
    for (auto [x, y] : {std::pair{0, 0}, {99, 99}, {1, 98}, {98, 1}})
        EXPECT_EQ(hexAt(image, x, y), hex(clRed)) << x << "," << y;
}

TEST(GradientPanel, ChildrenShowInFrontOfTheGradient) {
    GradientPanel panel;
    panel.setFromColour(clWhite);
    panel.setToColour(clWhite);
    QWidget child(&panel);
    child.setGeometry(10, 10, 20, 20);
    child.setAutoFillBackground(true);
    QPalette palette = child.palette();
    palette.setColor(QPalette::Window, toQColor(clLime));
    child.setPalette(palette);
    const QImage image = rendered(panel);
    // The child covers 10 to 29, so (30, 30) lies just past it and must show the gradient.
    EXPECT_EQ(hexAt(image, 15, 15), hex(clLime));
    EXPECT_EQ(hexAt(image, 5, 5), hex(clWhite));
    EXPECT_EQ(hexAt(image, 30, 30), hex(clWhite));
}

TEST(GradientPanel, SettersRepaintAtOnce) {
    GradientPanel panel;
    panel.setFromColour(clWhite);
    panel.setToColour(clWhite);
    // The checks read the screen right after each setter, with no wait, so a repaint must already
    // have happened.
    ASSERT_TRUE(ruz::test::showOnScreen(panel));
    panel.setFromColour(clBlack);
    EXPECT_EQ(hexAt(ruz::test::screenImage(panel), 50, 0), "0x000000");
    panel.setFramed(true);
    // Turning the frame on makes the top row the white outer ring.
    EXPECT_EQ(hexAt(ruz::test::screenImage(panel), 50, 0), "0xFFFFFF");
}

TEST(GradientPanel, MouseEventsArePassedOn) {
    GradientPanel panel;
    ASSERT_TRUE(ruz::test::showOnScreen(panel));
    QSignalSpy clicked(&panel, &GradientPanel::clicked);
    QSignalSpy doubleClicked(&panel, &GradientPanel::doubleClicked);
    QSignalSpy pressed(&panel, &GradientPanel::mousePressed);
    QSignalSpy released(&panel, &GradientPanel::mouseReleased);
    QSignalSpy moved(&panel, &GradientPanel::mouseMoved);

    // One click must give exactly one press, one release and one clicked.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(clicked.size(), 1);
    EXPECT_EQ(pressed.size(), 1);
    EXPECT_EQ(released.size(), 1);

    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_EQ(doubleClicked.size(), 1);

    // Mouse tracking lets a move with no button held produce mouseMoved; the result is polled
    // because the move may arrive later.
    panel.setMouseTracking(true);
    QTest::mouseMove(&panel, QPoint(40, 40));
    EXPECT_TRUE(ruz::test::waitUntil([&] { return !moved.isEmpty(); }));

    // A press that ends outside the panel is no click.
    clicked.clear();
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(20, 30));
    // x = 150 is outside the 100-pixel-wide panel.
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(150, 30));
    EXPECT_EQ(clicked.size(), 0);
}
