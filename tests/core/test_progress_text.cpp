#include "core/progress_text.h"

#include <gtest/gtest.h>

using namespace ruz;

namespace {

constexpr qint64 KB = 1024;
constexpr qint64 MB = 1024 * 1024;

struct TextCase {
    qint64 done;
    qint64 total;
    double rate;
    const char* text;
};

TEST(ProgressText, ReadsAsGermanBytesSpeedAndTimeLeft) {
    const TextCase cases[] = {
        // The first seconds: no rate known yet, only the bytes.
        {0, 45'600 * KB, -1, "0 Byte von 44,5 MB"},
        {500, 2 * KB, -1, "500 Byte von 2,0 KB"},
        {qint64(12.3 * MB), qint64(45.6 * MB), 2.1 * MB,
         "12,3 MB von 45,6 MB · 2,1 MB/s · noch 16 s"},
        {1536, 10 * KB, 512, "1,5 KB von 10,0 KB · 512 Byte/s · noch 17 s"},
        // Minutes and hours left.
        {0, 100 * MB, 500 * KB, "0 Byte von 100,0 MB · 500,0 KB/s · noch 3 min 25 s"},
        {0, 4 * KB * MB, 100 * KB, "0 Byte von 4,0 GB · 100,0 KB/s · noch 11 h 39 min"},
        // A stalled download: the speed is known to be nothing, no time left can be told.
        {3 * MB, 12 * MB, 0, "3,0 MB von 12,0 MB · 0 Byte/s · stockt"},
        // Done: no time left.
        {12 * MB, 12 * MB, 1 * MB, "12,0 MB von 12,0 MB · 1,0 MB/s"},
        // The server told no size.
        {5 * MB, -1, 1 * MB, "5,0 MB · 1,0 MB/s"},
        // Rounding never shows 1024 of a unit.
        {MB - 1, MB, -1, "1,0 MB von 1,0 MB"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(progressText(c.done, c.total, c.rate), QString::fromUtf8(c.text))
            << c.done << " of " << c.total << " at " << c.rate;
}

TEST(ProgressMeter, TellsTheRateAfterTheFirstSecondAndOverTheLastFew) {
    ProgressMeter meter;
    EXPECT_EQ(meter.sample(0, 0, 10 * MB), QStringLiteral("0 Byte von 10,0 MB"));
    EXPECT_EQ(meter.sample(500, 512 * KB, 10 * MB), QStringLiteral("512,0 KB von 10,0 MB"));
    EXPECT_EQ(meter.sample(1000, 1 * MB, 10 * MB),
              QString::fromUtf8("1,0 MB von 10,0 MB · 1,0 MB/s · noch 9 s"));
    // Ten seconds at 1 MB/s, then the line stalls: after a window without bytes the rate is 0.
    meter.sample(9000, 9 * MB, 10 * MB);
    EXPECT_EQ(meter.sample(15000, 9 * MB, 10 * MB),
              QString::fromUtf8("9,0 MB von 10,0 MB · 0 Byte/s · stockt"));
    // The next file starts a new reading.
    EXPECT_EQ(meter.sample(15100, 0, 2 * MB), QStringLiteral("0 Byte von 2,0 MB"));
    EXPECT_LT(meter.rate(), 0);
}

} // namespace
