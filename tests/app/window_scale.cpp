// The window on a screen scaled to 200 % (QT_SCALE_FACTOR=2, set by CTest for this program) and
// at 100 %: at 200 % the artwork comes from its drawings at twice the size, so the banner's edges
// are as sharp as at 100 % instead of scaled up and soft; at 100 % the window shows the pictures
// themselves, pixel for pixel.
#include "launcher_fixture.h"

#include <QApplication>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace ruz;
using ruz::test::LauncherFixture;

namespace {

// How sharp a picture's edges are: the mean of the largest 1 % of the grey steps between
// neighbouring pixels. A picture scaled up smoothly spreads each step over two pixels.
double edgeSharpness(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<int> steps;
    for (int y = 0; y + 1 < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        const uchar* below = grey.constScanLine(y + 1);
        for (int x = 0; x + 1 < grey.width(); ++x) {
            steps.push_back(std::abs(row[x + 1] - row[x]));
            steps.push_back(std::abs(below[x] - row[x]));
        }
    }
    const size_t top = std::max<size_t>(steps.size() / 100, 1);
    std::partial_sort(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(top), steps.end(),
                      std::greater<>());
    double sum = 0;
    for (size_t i = 0; i < top; ++i)
        sum += steps[i];
    return sum / static_cast<double>(top);
}

// The banner as the window shows it (the credit caption above it left out), in screen pixels.
QImage bannerAsShown(app::MainWindow& window) {
    window.show();
    return window.banner->grab().toImage();
}

// A picture of the resources as it is stored, whatever the screen's scale.
QImage stored(const char* path) {
    QFile file(QString::fromLatin1(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QImage::fromData(file.readAll());
}

TEST(WindowScale, TheBannerIsAsSharpAtTwiceTheScaleAsAtOnce) {
    if (qApp->devicePixelRatio() < 2.0)
        GTEST_SKIP() << "runs with QT_SCALE_FACTOR=2";
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    const QImage shown = bannerAsShown(*f.window);
    ASSERT_EQ(shown.size(), QSize(1204, 480));
    const QImage original = stored(":/banner.png");
    const QImage softened =
        original.scaled(1204, 480, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sharpAtOnce = edgeSharpness(original);
    EXPECT_GE(edgeSharpness(shown), 0.85 * sharpAtOnce);
    // The measure tells a picture scaled up from the small one.
    EXPECT_LT(edgeSharpness(softened), 0.8 * sharpAtOnce);
    // The marks and buttons come from their large drawings too.
    EXPECT_EQ(f.window->markPictures[0].devicePixelRatio(), 2.0);
    EXPECT_EQ(f.window->buttonPictures[0].size(), QSize(142, 76));
}

TEST(WindowScale, AtOnceTheWindowShowsThePicturesThemselves) {
    if (qApp->devicePixelRatio() != 1.0)
        GTEST_SKIP() << "runs at 100 %";
    LauncherFixture f;
    f.answerInstallPath([](int) { return QString(); });
    const QImage shown = bannerAsShown(*f.window).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, stored(":/banner.png").convertToFormat(QImage::Format_RGB32));
    // A pixmap holds its pixels premultiplied; compare the mark in that form, since turning
    // half-transparent pixels back to straight alpha rounds them.
    EXPECT_EQ(f.window->markPictures[1].devicePixelRatio(), 1.0);
    EXPECT_EQ(
        f.window->markPictures[1].toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
        stored(":/mark-on.png").convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

} // namespace
