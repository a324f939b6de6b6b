/*
 * Animation keeps its frames in a list, with a timer whose timeouts call advance, which steps
 * current_ from first_ to last_ and then wraps or stops according to the repetitions left. Every
 * opening goes through open, which first closes the old clip, so a failed open leaves no clip.
 * play and seek act only when frames are loaded. paintEvent fills black and draws the current
 * frame centred.
 */
#include "controls/animation.h"

#include "controls/picture_file.h"

#include <QPainter>

#include <algorithm>

namespace ruz {

Animation::Animation(QWidget* parent) : QWidget(parent) {
    resize(100, 105);
    setAttribute(Qt::WA_OpaquePaintEvent);
    timer_.setInterval(200);
    connect(&timer_, &QTimer::timeout, this, &Animation::advance);
}

bool Animation::open(const QList<QPixmap>& frames, int frameIntervalMs) {
    // Closing first means a rejected clip still clears the old one and stops the timer.
    close();
    for (const QPixmap& frame : frames) {
        if (frame.isNull())
            return false;
    }
    if (frames.isEmpty())
        return false;
    frames_ = frames;
    timer_.setInterval(std::max(1, frameIntervalMs));
    update();
    return true;
}

bool Animation::openFiles(const QStringList& paths, int frameIntervalMs) {
    QList<QPixmap> frames;
    for (const QString& path : paths)
        frames.append(readPictureFile(path));
    return open(frames, frameIntervalMs);
}

bool Animation::openStrip(const QString& path, int frameWidth, int frameIntervalMs) {
    return openStrip(readPictureFile(path), frameWidth, frameIntervalMs);
}

bool Animation::openStrip(const QPixmap& strip, int frameWidth, int frameIntervalMs) {
    if (strip.isNull() || frameWidth <= 0) {
        close();
        return false;
    }
    QList<QPixmap> frames;
    // Only whole frames are taken: a strip 250 wide with frameWidth 100 gives two frames and drops
    // 50 columns; a strip narrower than one frame gives none, so open fails.
    for (int x = 0; x + frameWidth <= strip.width(); x += frameWidth)
        frames.append(strip.copy(x, 0, frameWidth, strip.height()));
    return open(frames, frameIntervalMs);
}

void Animation::close() {
    stop();
    frames_.clear();
    current_ = first_ = last_ = 0;
    update();
}

void Animation::play(int first, int last, int repetitions) {
    if (frames_.isEmpty())
        return;
    const int lastFrame = frameCount() - 1;
    first_ = std::clamp(first, 0, lastFrame);
    // With ten frames, play(3, 1) plays only frame 3, since last is clamped up to first; play(2)
    // plays 2..9.
    last_ = last < 0 ? lastFrame : std::clamp(last, first_, lastFrame);
    repetitionsLeft_ = std::max(0, repetitions);
    current_ = first_;
    update();
    // A timer already running keeps its phase, and no second started() is sent.
    if (!timer_.isActive()) {
        timer_.start();
        emit started();
    }
}

void Animation::stop() {
    if (!timer_.isActive())
        return;
    timer_.stop();
    emit stopped();
}

void Animation::setActive(bool on) {
    if (on)
        play();
    else
        stop();
}

void Animation::seek(int frame) {
    if (frames_.isEmpty())
        return;
    current_ = std::clamp(frame, 0, frameCount() - 1);
    update();
}

void Animation::advance() {
    // With repetitions 2, the end of the first pass drops the count to 1 and wraps, and the end of
    // the second pass stops; with 0 it wraps forever.
    if (current_ < last_) {
        ++current_;
    } else if (repetitionsLeft_ == 1) {
        stop(); // the last pass ends on its last frame
        return;
    } else {
        if (repetitionsLeft_ > 1)
            --repetitionsLeft_;
        current_ = first_;
    }
    update();
}

void Animation::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (frames_.isEmpty())
        return;
    const QPixmap& frame = frames_[current_];
    // The device-independent size centres a doubled-resolution frame by its size on screen.
    const QSize size = frame.deviceIndependentSize().toSize();
    painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, frame);
}

} // namespace ruz
