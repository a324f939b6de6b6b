/*
 * Tests the Animation control with frames that are each one solid colour, so the colour at a pixel
 * tells which frame is shown. Clips are opened from a pixmap list, from one horizontal strip image
 * or from separate image files, then played, sought or stopped, and each test checks currentFrame,
 * active, the started and stopped signals and the painted pixels. Playing tests poll with
 * waitUntil, since frames advance only while events are processed.
 */
#include "controls/animation.h"

#include "control_test_support.h"

#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace ruz;
using ruz::test::hex;
using ruz::test::hexAt;
using ruz::test::waitUntil;

namespace {

// Indexed by frame number; all five colours differ, so a sampled colour maps back to exactly one
// frame.
const RgbColour kFrameColours[] = {clRed, clLime, clBlue, 0xFFFF00, 0x00FFFF};

// The default size of 100 matches the control's default width, so a frame fills it across and
// leaves black rows only above and below.
QPixmap solidFrame(RgbColour colour, int size = 100) {
    QPixmap frame(size, size);
    frame.fill(toQColor(colour));
    return frame;
}

QList<QPixmap> fiveFrames() {
    QList<QPixmap> frames;
    for (RgbColour c : kFrameColours)
        frames.append(solidFrame(c));
    return frames;
}

// grab paints the control off screen; converting to RGB32 drops alpha so hexAt comparisons see
// plain colours.
QImage rendered(Animation& animation) {
    return animation.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(Animation, WithoutAClipShowsBlack) {
    Animation animation;
    EXPECT_EQ(animation.size(), QSize(100, 105));
    EXPECT_EQ(animation.frameCount(), 0);
    EXPECT_FALSE(animation.active());
    // With no frames, play is ignored: active stays false and no clip starts.
    animation.play();
    EXPECT_FALSE(animation.active());
    const QImage image = rendered(animation);
    EXPECT_EQ(hexAt(image, 50, 50), "0x000000");
}

// 100 x 100 frames in a 100 x 105 control: two black rows above, three below.
TEST(Animation, FrameIsCentredOnBlack) {
    Animation animation;
    ASSERT_TRUE(animation.open(fiveFrames()));
    EXPECT_EQ(animation.frameCount(), 5);
    EXPECT_EQ(animation.currentFrame(), 0);
    // No interval was passed to open, so this is the default.
    EXPECT_EQ(animation.frameInterval(), 200);
    QImage image = rendered(animation);
    for (int y : {0, 1, 102, 103, 104})
        EXPECT_EQ(hexAt(image, 50, y), "0x000000") << "row " << y;
    for (int y : {2, 50, 101})
        EXPECT_EQ(hexAt(image, 50, y), hex(clRed)) << "row " << y;

    // Widening to 120 centres the 100-wide frame: (120 - 100) / 2 = 10, so columns 10 to 109 are
    // red and 9 and 110 stay black.
    animation.resize(120, 105);
    image = rendered(animation);
    EXPECT_EQ(hexAt(image, 9, 50), "0x000000");
    EXPECT_EQ(hexAt(image, 10, 50), hex(clRed));
    EXPECT_EQ(hexAt(image, 109, 50), hex(clRed));
    EXPECT_EQ(hexAt(image, 110, 50), "0x000000");
}

TEST(Animation, PlaysEndlesslyUntilStopped) {
    Animation animation;
    // A short interval of 10 lets several rounds pass within waitUntil.
    ASSERT_TRUE(animation.open(fiveFrames(), 10));
    QSignalSpy started(&animation, &Animation::started);
    QSignalSpy stopped(&animation, &Animation::stopped);
    animation.play();
    EXPECT_TRUE(animation.active());
    EXPECT_EQ(started.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return animation.currentFrame() == 4; }));
    // Reaching frame 0 after frame 4 shows the clip wraps round instead of stopping at its end.
    ASSERT_TRUE(waitUntil([&] { return animation.currentFrame() == 0; })); // round again
    ASSERT_TRUE(waitUntil([&] { return animation.currentFrame() == 2; }));
    EXPECT_TRUE(animation.active());

    animation.stop();
    EXPECT_FALSE(animation.active());
    EXPECT_EQ(stopped.size(), 1);
    const int shown = animation.currentFrame();
    // 50 is five intervals of 10, so a frame change would have happened had the clip still run.
    QTest::qWait(50);
    EXPECT_EQ(animation.currentFrame(), shown);
    EXPECT_EQ(hexAt(rendered(animation), 50, 50), hex(kFrameColours[shown]));
}

// The window shows the frame the clip stands at while the message loop runs.
TEST(Animation, ShownFrameFollowsTheClip) {
    Animation animation;
    ASSERT_TRUE(animation.open(fiveFrames(), 10));
    // screenImage reads the window's pixels, so the control must be shown as a window first.
    ASSERT_TRUE(ruz::test::showOnScreen(animation));
    animation.play();
    for (int frame : {1, 3}) {
        ASSERT_TRUE(waitUntil([&] {
            return animation.currentFrame() == frame &&
                   ruz::test::pixelAt(ruz::test::screenImage(animation), 50, 50) ==
                       kFrameColours[frame];
        })) << "frame "
            << frame;
    }
}

TEST(Animation, PlaysARangeAGivenNumberOfTimes) {
    Animation animation;
    ASSERT_TRUE(animation.open(fiveFrames(), 5));
    std::set<int> seen;
    // Frames 1 to 3, two times; seen gathers every frame sampled while polling, so frames outside
    // the range would show up in it.
    animation.play(1, 3, 2);
    EXPECT_EQ(animation.currentFrame(), 1);
    ASSERT_TRUE(waitUntil([&] {
        seen.insert(animation.currentFrame());
        return !animation.active();
    }));
    EXPECT_EQ(animation.currentFrame(), 3); // ends on the range's last frame
    EXPECT_EQ(seen.count(0), 0u);
    EXPECT_EQ(seen.count(4), 0u);
}

TEST(Animation, SeekShowsAFrame) {
    Animation animation;
    ASSERT_TRUE(animation.open(fiveFrames()));
    animation.seek(3);
    EXPECT_EQ(animation.currentFrame(), 3);
    EXPECT_EQ(hexAt(rendered(animation), 50, 50), hex(kFrameColours[3]));
    // A frame past the end is clamped to the last one, index 4.
    animation.seek(99);
    EXPECT_EQ(animation.currentFrame(), 4);
}

TEST(Animation, OpensAStripAndFrameFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Five 100-wide squares side by side; openStrip with width 100 cuts it back into five frames.
    QImage strip(500, 100, QImage::Format_RGB32);
    QPainter painter(&strip);
    QStringList files;
    for (int k = 0; k < 5; ++k) {
        painter.fillRect(k * 100, 0, 100, 100, toQColor(kFrameColours[k]));
        const QString file = dir.filePath(QStringLiteral("frame%1.png").arg(k + 1));
        ASSERT_TRUE(solidFrame(kFrameColours[k]).save(file));
        files.append(file);
    }
    painter.end();
    const QString stripFile = dir.filePath("strip.png");
    ASSERT_TRUE(strip.save(stripFile));

    Animation fromStrip;
    ASSERT_TRUE(fromStrip.openStrip(stripFile, 100));
    EXPECT_EQ(fromStrip.frameCount(), 5);
    fromStrip.seek(2);
    EXPECT_EQ(hexAt(rendered(fromStrip), 50, 50), hex(kFrameColours[2]));

    Animation fromFiles;
    ASSERT_TRUE(fromFiles.openFiles(files));
    EXPECT_EQ(fromFiles.frameCount(), 5);
    fromFiles.seek(4);
    EXPECT_EQ(hexAt(rendered(fromFiles), 50, 50), hex(kFrameColours[4]));

    // A missing file or strip opens nothing and leaves no clip.
    EXPECT_FALSE(fromFiles.openFiles({files[0], dir.filePath("missing.png")}));
    EXPECT_EQ(fromFiles.frameCount(), 0);
    EXPECT_EQ(hexAt(rendered(fromFiles), 50, 50), "0x000000");
    EXPECT_FALSE(fromStrip.openStrip(dir.filePath("missing.png"), 100));
    // An empty frame list fails like a missing file.
    EXPECT_FALSE(fromStrip.open({}));
}
