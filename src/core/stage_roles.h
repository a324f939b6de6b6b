// What the stages of the update chain and the player's clicks may do with the main window.
// THauptformular implements it; the stage code in patch/ and launch/ talks to the window only
// through it, so it stays free of widgets and can be driven by a test host as well as the real
// window. Everything here runs on the user-interface thread.
#pragma once

#include <QString>
#include <QtGlobal>

namespace ruz {

// The main window's shared state: zero, false or empty when the window is constructed.
struct SharedState {
    bool Sel1024Client = false;
    bool SelMainServer = false;
    bool SelBuildServer = false;
    bool SelTestServer = false;
    qint32 RemoteSize = 0;
    QString PatchRecord;
    bool ProcessOk = false;
    QString DownloadBase;
    QString VersionField2;
    QString VersionField3;
    QString StarterDir; // launcher folder, ends with the separator
    QString UOPath;     // game folder, ends with the separator once confirmed
    bool PathConfirmed = false;
};

enum class ChainTimer { Timer1, Timer3, Timer5, Timer6 };

// The four choice marks (Image2..Image5) and the two button pictures (Image6, Image7).
enum class Mark { Main = 2, Build = 3, Test = 4, Client1024 = 5 };

class StageHost {
public:
    virtual ~StageHost() = default;

    virtual SharedState& state() = 0;

    // Status area: Memo1's whole text, its colour, Label4, and the LED bar BProgress1.
    virtual void setStatusText(const QString& text) = 0;
    virtual QString statusText() const = 0;
    // Shows a tool's output as the memo's whole text, scrolled so that its last line shows.
    virtual void showStatusOutput(const QString& text) { setStatusText(text); }
    virtual void setStatusYellow() = 0; // stays yellow for the rest of the run
    virtual void setInstallPathLine(const QString& text) = 0;
    virtual void setProgress(int wert) = 0;

    // Log book (Errorlog.dat beside the launcher). Throws ruz::Error when it cannot be written.
    virtual void logbuch(const QString& message) = 0;

    // Download service. Ermittledownload: length, 0 or -1. HTTPDownloadFile: false only when the
    // server cannot be reached at its first request; other failures throw ruz::Error.
    virtual qint32 Ermittledownload(const QString& name) = 0;
    virtual bool HTTPDownloadFile(const QString& name, const QString& localPath) = 0;

    // Arms a one-shot timer of the chain (Timer1 500 ms, the others 1000 ms).
    virtual void armTimer(ChainTimer timer) = 0;

    // Marks and buttons.
    virtual void setMarksEnabled(bool enabled) = 0;          // Image2..Image5
    virtual void setMarkOn(Mark mark, bool on) = 0;          // icon 1 or icon 0 of ImageList1
    virtual void setStartButtonEnabled(bool enabled) = 0;    // Image6
    virtual void setSettingsButtonEnabled(bool enabled) = 0; // Image7

    // The window itself (after a game start).
    virtual void closeWindow() = 0;
    virtual void minimiseWindow() = 0;
};

} // namespace ruz
