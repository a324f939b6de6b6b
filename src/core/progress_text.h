// The progress a player can read: bytes done and in all, the speed and the time left, in German
// number format ("12,3 MB von 45,6 MB · 2,1 MB/s · noch 16 s"). The window's title and the LED
// bar's tool tip show it while a file downloads or the game folder is checked; `ruz-tool update`
// shows it on its terminal line. Pure functions and a meter over the times it is given, so that
// the tests play the clock.
#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>

namespace ruz {

// A byte count in the largest unit that keeps it at 1 or more: "512 Byte", "1,5 KB", "12,3 MB",
// "4,0 GB" (units of 1024, one decimal after the comma).
QString byteAmountText(qint64 bytes);

// The text for `done` of `total` bytes (total < 0: not known) at `bytesPerSecond` (< 0: not known
// yet; 0: stalled). The time left is shown only when the rate and the total are known.
QString progressText(qint64 done, qint64 total, double bytesPerSecond);

// The speed over the last few seconds of a download or check. Give it each reading with the
// time it was taken; a new job (fewer bytes done than before, or another total) starts anew.
class ProgressMeter {
public:
    // How far back the rate looks, and how long a job must run before a rate is shown.
    static constexpr qint64 WindowMs = 5000;
    static constexpr qint64 FirstRateAfterMs = 1000;

    // The reading at `msecs` (a monotonic clock); returns the text for it.
    QString sample(qint64 msecs, qint64 done, qint64 total);
    // Bytes a second, -1 while not known.
    double rate() const { return rate_; }
    void reset();

private:
    struct Reading {
        qint64 msecs;
        qint64 done;
    };
    std::deque<Reading> readings_;
    qint64 total_ = -1;
    qint64 started_ = 0;
    double rate_ = -1;
};

} // namespace ruz
