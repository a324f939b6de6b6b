// Animation: plays an animation clip from the program's resources: a sequence of frames shown
// one after the other on a timer of the user-interface thread (the clips move while the window's
// message loop runs, also between the slow steps of a stage). The current frame is centred on a
// black background the size of the control.
#pragma once

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

namespace ruz {

class Animation : public QWidget {
    Q_OBJECT
public:
    explicit Animation(QWidget* parent = nullptr); // 100 x 105, no clip

    // Opening a clip stops playing and shows its first frame. False (and no clip) when there
    // are no frames or a file cannot be read.
    bool open(const QList<QPixmap>& frames, int frameIntervalMs = 200);
    // Image files in order, for example ":/animation/frame1.png" ... .
    bool openFiles(const QStringList& paths, int frameIntervalMs = 200);
    // One image holding the frames side by side, each frameWidth wide.
    bool openStrip(const QString& path, int frameWidth, int frameIntervalMs = 200);
    bool openStrip(const QPixmap& strip, int frameWidth, int frameIntervalMs = 200);
    void close();

    // Plays frames first..last (last < 0: the clip's last frame), `repetitions` times through,
    // 0 meaning endlessly; out-of-range frames are clamped.
    void play(int first = 0, int last = -1, int repetitions = 0);
    void stop(); // keeps the current frame shown
    bool active() const { return timer_.isActive(); }
    void setActive(bool on); // on: play the whole clip endlessly

    int frameCount() const { return int(frames_.size()); }
    int currentFrame() const { return current_; }
    void seek(int frame); // shows that frame
    int frameInterval() const { return timer_.interval(); }

signals:
    void started();
    void stopped();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void advance();

    QList<QPixmap> frames_;
    QTimer timer_;
    int current_ = 0;
    int first_ = 0;
    int last_ = 0;
    int repetitionsLeft_ = 0; // 0: endlessly
};

} // namespace ruz
