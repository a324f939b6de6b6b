// How the stages of an update, the download layer and the release guard tell what they do: the
// status area's text, its heading line, the progress of the file at work, the patch tool's output
// and the log book. The update engine answers it and turns each call into one of its events; a
// stage never sees a front end. Everything here runs on the user-interface thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace ruz {

// The update's checkpoint: lets the event loop run, so that the window answers, and throws
// UpdateCancelled (patch/update_engine.h) once the update has been cancelled, so that the part at
// work unwinds to the engine. The only place where the event loop runs during an update; the
// download layer calls it between pieces, during every pause and while a request is under way.
using Checkpoint = std::function<void()>;

// The progress of the file at work: its share in percent (0..100) and, for a download, its bytes
// so far and its whole length (-1 where not known, as in a verification).
struct Progress {
    // The bar's reading stays as it is: only the bytes moved (while a piece arrives, or file by
    // file of a verification).
    static constexpr int BarUnchanged = -1;
    int percent = 0;
    qint64 bytesDone = -1;
    qint64 bytesTotal = -1;
};

class UpdateReport {
public:
    virtual ~UpdateReport() = default;

    // A new text for the status area, replacing the one before.
    virtual void showStatus(const QString& text) = 0;
    // A failure's message: the status area shows it and turns to its alarm colour for the rest of
    // the run.
    virtual void showAlarm(const QString& text) = 0;
    // The text the status area shows now (the last one given).
    virtual QString shownStatus() const = 0;
    // The line above the status area: the game folder in use, or what is being done to it.
    virtual void showHeading(const QString& text) = 0;
    // The patch tool's complete output lines of this run so far.
    virtual void showToolOutput(const QStringList& lines) = 0;
    virtual void showProgress(const Progress& progress) = 0;
    // Appends a line to the log book. Throws ruz::Error when it cannot be written; the player's
    // message has been shown by then.
    virtual void logBook(const QString& entry) = 0;
};

} // namespace ruz
