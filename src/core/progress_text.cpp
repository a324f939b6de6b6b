/*
 * Turns byte counts, a speed and a time left into German-formatted progress text. ProgressMeter
 * keeps timed readings over a sliding window, derives the rate from the oldest and newest of them,
 * and hands it to progressText. progressText builds the text from byteAmountText and adds
 * timeLeftText only when the total and the rate are known and the job is not yet done.
 */
#include "core/progress_text.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace ruz {

namespace {

QString decimal(double value) {
    // German: a comma before the one decimal, no thousands separator.
    return QString::number(value, 'f', 1).replace(u'.', u',');
}

// Below a minute it shows seconds, below an hour minutes and seconds, else hours and whole
// minutes: 3725 s gives "noch 1 h 2 min".
QString timeLeftText(qint64 seconds) {
    if (seconds < 60)
        return QStringLiteral("noch %1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("noch %1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("noch %1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60);
}

} // namespace

QString byteAmountText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 Byte").arg(std::max<qint64>(bytes, 0));
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    // 1572864 bytes gives 1536 KB, which is at least 1023.95, so it becomes 1.5 MB and reads "1,5
    // MB".
    double value = static_cast<double>(bytes) / 1024;
    int unit = 0;
    // 1023,96 KB would read "1024,0 KB": the next unit takes over where the rounding would.
    while (value >= 1023.95 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return decimal(value) + u' ' + QLatin1String(units[unit]);
}

QString progressText(qint64 done, qint64 total, double bytesPerSecond) {
    QString text = byteAmountText(done);
    if (total >= 0)
        text += QStringLiteral(" von ") + byteAmountText(total);
    if (bytesPerSecond < 0)
        return text;
    text +=
        QStringLiteral(" · ") + byteAmountText(std::llround(bytesPerSecond)) + QStringLiteral("/s");
    if (total < 0 || done >= total)
        return text;
    if (bytesPerSecond < 1)
        return text + QStringLiteral(" · stockt");
    // Rounded up so that a fraction of a second still shows: 100 bytes left at 30 B/s gives 3.33,
    // shown as 4 s.
    const auto left =
        static_cast<qint64>(std::ceil(static_cast<double>(total - done) / bytesPerSecond));
    return text + QStringLiteral(" · ") + timeLeftText(left);
}

void ProgressMeter::reset() {
    readings_.clear();
    total_ = -1;
    rate_ = -1;
}

QString ProgressMeter::sample(qint64 msecs, qint64 done, qint64 total) {
    // A new job resets the meter, and started_ marks when it began for the FirstRateAfterMs wait.
    if (readings_.empty() || total != total_ || done < readings_.back().done) {
        reset();
        total_ = total;
        started_ = msecs;
    }
    readings_.push_back({msecs, done});
    // Drops the front reading while the second one is already WindowMs old. The front is then the
    // last reading at or before the window's start, and there are never fewer than two.
    while (readings_.size() > 2 && msecs - readings_[1].msecs >= WindowMs)
        readings_.pop_front();
    const Reading& first = readings_.front();
    // The rate stays -1 for the first FirstRateAfterMs of a job. It keeps its last value when the
    // front reading has this reading's time, since there is no span to divide by.
    if (msecs - started_ >= FirstRateAfterMs && msecs > first.msecs)
        rate_ = static_cast<double>(done - first.done) * 1000.0 /
                static_cast<double>(msecs - first.msecs);
    return progressText(done, total, rate_);
}

} // namespace ruz
