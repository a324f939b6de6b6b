/*
 * Supplies the window's text colours and its artwork pictures. ArtworkAhead starts a thread that
 * reads the listed files in order into promises and publishes its Reading through the file-wide
 * pointer ahead. artwork() takes a listed path's future from there, waiting for the thread if
 * needed, and erases it, so a second call reads the file itself. Unlisted paths, or calls with no
 * ArtworkAhead alive, read the file directly.
 */
#include "app/window_look.h"

#include "controls/picture_file.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include <future>
#include <map>
#include <thread>
#include <vector>

namespace ruz::app {

void setTextColour(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, colour);
        p.setColor(group, QPalette::WindowText, colour);
    }
    w->setPalette(p);
}

namespace {

// Any thread; `scaled`: the screen is scaled beyond 100 %.
QImage artworkImage(const QString& path, bool scaled) {
    if (scaled) {
        QString large = path;
        large.insert(large.lastIndexOf(u'.'), QStringLiteral("@2x"));
        QImage picture = readImageFile(large);
        if (!picture.isNull()) {
            // Ratio 2 makes the doubled picture take the plain one's size on screen.
            picture.setDevicePixelRatio(2.0);
            return picture;
        }
    }
    return readImageFile(path);
}

bool screenScaled() {
    return qApp->devicePixelRatio() > 1.0;
}

} // namespace

struct ArtworkAhead::Reading {
    // Filled before the thread starts; the thread only sets the promises' values.
    std::vector<std::promise<QImage>> images;
    std::map<QString, std::future<QImage>> waiting;
    std::thread reader;
};

namespace {
ArtworkAhead::Reading* ahead = nullptr;
} // namespace

ArtworkAhead::ArtworkAhead(const QStringList& paths) : reading_(std::make_unique<Reading>()) {
    reading_->images.resize(static_cast<size_t>(paths.size()));
    for (qsizetype i = 0; i < paths.size(); ++i)
        reading_->waiting[paths[i]] = reading_->images[static_cast<size_t>(i)].get_future();
    // The scale is read here on the calling thread; the Reading pointer stays valid for the thread
    // because the destructor joins before reading_ is freed.
    reading_->reader = std::thread([paths, scaled = screenScaled(), reading = reading_.get()] {
        for (qsizetype i = 0; i < paths.size(); ++i)
            reading->images[static_cast<size_t>(i)].set_value(artworkImage(paths[i], scaled));
    });
    ahead = reading_.get();
}

ArtworkAhead::~ArtworkAhead() {
    // Cleared before the join so that artwork() no longer looks into the Reading that is about to
    // go.
    ahead = nullptr;
    reading_->reader.join();
}

QPixmap artwork(const QString& path) {
    if (ahead) {
        const auto waiting = ahead->waiting.find(path);
        if (waiting != ahead->waiting.end()) {
            const QImage image = waiting->second.get();
            ahead->waiting.erase(waiting);
            return QPixmap::fromImage(image);
        }
    }
    return QPixmap::fromImage(artworkImage(path, screenScaled()));
}

} // namespace ruz::app
