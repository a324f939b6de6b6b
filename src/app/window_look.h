// What the main window's parts share of its look: text colours and the artwork's pictures.
// User-interface thread only.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace ruz::app {

// The colour of a control's text in every state.
void setTextColour(QWidget* w, const QColor& colour);
// A picture of the window's artwork: on a screen scaled beyond 100 % its drawing at twice the size
// (name@2x.png), so it stays sharp; at 100 % the picture itself.
QPixmap artwork(const QString& path);

// Reads the given pictures of the artwork on a thread of its own, in their order, while the window
// is being built: artwork() of one of them waits for it there and takes it (once) instead of
// reading the file. At most one at a time; made and ended on the user-interface thread, after the
// application (the artwork's scale is the screen's).
class ArtworkAhead {
public:
    explicit ArtworkAhead(const QStringList& paths);
    // Waits for the thread.
    ~ArtworkAhead();
    ArtworkAhead(const ArtworkAhead&) = delete;
    ArtworkAhead& operator=(const ArtworkAhead&) = delete;

    struct Reading;

private:
    std::unique_ptr<Reading> reading_;
};

} // namespace ruz::app
