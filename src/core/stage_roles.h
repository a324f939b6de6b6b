// What the stages of the update chain may do with their front end, one small interface per role.
// The main window answers all of them; `ruz-tool update` answers them on a terminal; the tests
// answer them with one fake per role. A stage takes only the roles it uses. Everything here runs
// on the user-interface thread.
#pragma once

#include "core/shared_state.h"

#include <QString>
#include <QtGlobal>

namespace ruz {

// The status area and the log book.
class StatusLog {
public:
    virtual ~StatusLog() = default;

    // Memo1's whole text, its colour, Label4, and the LED bar BProgress1.
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;
    // Shows a tool's output as the memo's whole text, scrolled so that its last line shows.
    virtual void showStatusOutput(const QString& text) { setStatusText(text); }
    virtual void setStatusYellow() = 0; // stays yellow for the rest of the run
    virtual void setInstallPathLine(const QString& text) = 0;
    virtual void setProgress(int wert) = 0;
    // The bytes behind the bar while a file downloads or the game folder is checked (total -1:
    // not known). The bar's setProgress(100) ends the job. Front ends that show no more than the
    // bar leave it alone.
    virtual void setByteProgress(qint64 done, qint64 total) {
        Q_UNUSED(done);
        Q_UNUSED(total);
    }

    // Log book (Errorlog.dat beside the launcher). Throws ruz::Error when it cannot be written.
    virtual void logbuch(const QString& message) = 0;
};

// Size caps for HTTPDownloadFile: the small text files of the update (the version file, the CRC
// list, the version CRC files) are never larger than this; the patch archives have none.
inline constexpr qint64 NoSizeLimit = -1;
inline constexpr qint64 SmallFileLimit = 4 * 1024 * 1024;

// The download service. Ermittledownload: length, 0 or -1. HTTPDownloadFile: false when the file
// could not be fetched (the service has logged why), larger than maxSize included.
class Downloads {
public:
    virtual ~Downloads() = default;
    virtual qint32 Ermittledownload(const QString& name) = 0;
    virtual bool HTTPDownloadFile(const QString& name, const QString& localPath,
                                  qint64 maxSize = NoSizeLimit) = 0;
};

enum class ChainTimer { Timer1, Timer3, Timer5, Timer6 };

// The chain of stages: each stage ends by arming the one-shot timer of the next, or by arming
// none (the chain stops).
class Chain {
public:
    virtual ~Chain() = default;
    virtual void armTimer(ChainTimer timer) = 0;
};

// The four choice marks (Image2..Image5) and the two button pictures (Image6, Image7).
enum class Mark { Main = 2, Build = 3, Test = 4, Client1024 = 5 };

// The choice bar: the marks and the two buttons, usable once the installation is ready.
class ReadyChoice {
public:
    virtual ~ReadyChoice() = default;
    virtual void setMarksEnabled(bool enabled) = 0;          // Image2..Image5
    virtual void setMarkOn(Mark mark, bool on) = 0;          // icon 1 or icon 0 of ImageList1
    virtual void setStartButtonEnabled(bool enabled) = 0;    // Image6
    virtual void setSettingsButtonEnabled(bool enabled) = 0; // Image7
};

} // namespace ruz
