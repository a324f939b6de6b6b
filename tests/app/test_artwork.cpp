// The window loads its pictures from the program's resources by name and draws them at fixed
// places and sizes: each must be there, have its size, and be transparent where it sits on a
// gradient. The banner must leave the credit caption readable, the clips must move, and the
// pressed buttons and lit marks must look different from their resting states.
#include "app/main_window.h"
#include "app/window_look.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

// Outside any namespace, as the resource initialiser's declaration requires. The resources live in
// the static app library: this makes sure its initialiser is linked in and has run.
static void loadResources() {
    Q_INIT_RESOURCE(resources);
}

namespace {

struct Picture {
    const char* path;
    int width;
    int height;
    bool transparentCorners;
};

const Picture kPictures[] = {
    {":/banner.png", 602, 240, false},
    {":/emblem-left.png", 143, 47, true},
    {":/emblem-right.png", 143, 47, true},
    {":/mark-off.png", 25, 25, true},
    {":/mark-on.png", 25, 25, true},
    {":/start-up.png", 71, 38, true},
    {":/start-pressed.png", 71, 38, true},
    {":/settings-up.png", 71, 38, true},
    {":/settings-pressed.png", 71, 38, true},
    {":/pferd.png", 500, 100, false},
    {":/pferd2.png", 500, 100, false},
    {":/confirm.png", 24, 24, true},
    {":/cancel.png", 24, 24, true},
    {":/app-icon.png", 256, 256, true},
    {":/app-icon-48.png", 48, 48, true},
    {":/app-icon-32.png", 32, 32, true},
    // The same drawings at twice the size, for screens scaled beyond 100 %.
    {":/banner@2x.png", 1204, 480, false},
    {":/emblem-left@2x.png", 286, 94, true},
    {":/emblem-right@2x.png", 286, 94, true},
    {":/mark-off@2x.png", 50, 50, true},
    {":/mark-on@2x.png", 50, 50, true},
    {":/start-up@2x.png", 142, 76, true},
    {":/start-pressed@2x.png", 142, 76, true},
    {":/settings-up@2x.png", 142, 76, true},
    {":/settings-pressed@2x.png", 142, 76, true},
};

QImage load(const char* path) {
    loadResources();
    return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
}

double meanLightness(const QImage& img) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            sum += qGray(p);
            ++count;
        }
    return count ? sum / count : 0;
}

class ArtworkPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(ArtworkPicture, LoadsWithItsSizeAndTransparency) {
    const Picture& pic = GetParam();
    const QImage img = load(pic.path);
    ASSERT_FALSE(img.isNull()) << pic.path;
    EXPECT_EQ(img.width(), pic.width) << pic.path;
    EXPECT_EQ(img.height(), pic.height) << pic.path;
    const int right = img.width() - 1, bottom = img.height() - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, {right, 0}, {0, bottom}, {right, bottom}}) {
        if (pic.transparentCorners)
            EXPECT_EQ(qAlpha(img.pixel(x, y)), 0) << pic.path << " at " << x << "," << y;
        else
            EXPECT_EQ(qAlpha(img.pixel(x, y)), 255) << pic.path << " at " << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Resources, ArtworkPicture, ::testing::ValuesIn(kPictures),
                         [](const ::testing::TestParamInfo<Picture>& param) {
                             std::string name = param.param.path + 2;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(uint8_t(c)); }, '_');
                             return name;
                         });

TEST(Artwork, BannerIsDarkAndEvenUnderTheCreditCaption) {
    // The white 9-pixel caption is drawn at (6, 225), 91 x 11.
    const QImage img = load(":/banner.png");
    ASSERT_FALSE(img.isNull());
    int lo = 255, hi = 0;
    for (int y = 225; y <= 236; ++y)
        for (int x = 6; x <= 97; ++x) {
            const int v = qGray(img.pixel(x, y));
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    EXPECT_LT(hi, 48);
    EXPECT_LT(hi - lo, 16);
}

TEST(Artwork, ClipsHaveFiveDistinctFrames) {
    for (const char* path : {":/pferd.png", ":/pferd2.png"}) {
        const QImage strip = load(path);
        ASSERT_FALSE(strip.isNull()) << path;
        for (int k = 0; k < 5; ++k) {
            const QImage frame = strip.copy(100 * k, 0, 100, 100);
            const QImage next = strip.copy(100 * ((k + 1) % 5), 0, 100, 100);
            EXPECT_NE(frame, next) << path << " frame " << k;
            EXPECT_GT(meanLightness(frame), 8.0) << path << " frame " << k << " is empty";
        }
    }
}

TEST(Artwork, PressedButtonsAreDarkerAndMarksLightUp) {
    EXPECT_LT(meanLightness(load(":/start-pressed.png")),
              meanLightness(load(":/start-up.png")) - 5);
    EXPECT_LT(meanLightness(load(":/settings-pressed.png")),
              meanLightness(load(":/settings-up.png")) - 5);
    const QImage off = load(":/mark-off.png");
    const QImage on = load(":/mark-on.png");
    EXPECT_GT(qRed(on.pixel(12, 12)), 200);
    EXPECT_LT(qRed(off.pixel(12, 12)), 120);
}

} // namespace

// Read ahead on a thread of its own, the window's pictures are the ones it reads itself: each
// listed picture comes from the reading once, and any other is read as before.
TEST(ArtworkAhead, GivesTheWindowThePicturesItWouldRead) {
    loadResources();
    const QStringList listed = ruz::app::MainWindow::firstFrameArtwork();
    std::vector<QImage> direct;
    for (const QString& path : listed)
        direct.push_back(ruz::app::artwork(path).toImage());
    const QImage unlisted = ruz::app::artwork(QStringLiteral(":/confirm.png")).toImage();
    {
        ruz::app::ArtworkAhead ahead(listed);
        for (qsizetype i = listed.size() - 1; i >= 0; --i)
            EXPECT_EQ(ruz::app::artwork(listed[i]).toImage(), direct[static_cast<size_t>(i)])
                << listed[i].toStdString();
        EXPECT_EQ(ruz::app::artwork(listed[0]).toImage(), direct[0]);
        EXPECT_EQ(ruz::app::artwork(QStringLiteral(":/confirm.png")).toImage(), unlisted);
    }
    EXPECT_FALSE(ruz::app::artwork(listed[0]).isNull());
}
