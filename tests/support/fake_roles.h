// The stages' front end in the engine's tests, one fake per role: each records what the stages do
// with it (status texts, progress values, log lines, armed timers, marks and buttons, window
// steps) and answers the download service through replaceable functions. FakeHost answers every
// role at once, as the main window does. Header-only.
#pragma once

#include "core/stage_roles.h"
#include "launch/game_launch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace ruz::test {

class FakeStatusLog : public StatusLog {
public:
    QString status;
    QStringList statusTexts; // every text set, in order
    bool yellow = false;
    QString installPathLine;
    std::vector<int> progress; // every value set, in order
    QStringList logLines;

    // Hooks a test may set: called after the fake has recorded the call.
    std::function<void(const QString&)> onStatusText;
    std::function<void(int)> onProgress;

    void setStatusText(const QString& text) override {
        status = text;
        statusTexts.append(text);
        if (onStatusText)
            onStatusText(text);
    }
    QString statusText() const override { return status; }
    void setStatusYellow() override { yellow = true; }
    void setInstallPathLine(const QString& text) override { installPathLine = text; }
    void setProgress(int wert) override {
        progress.push_back(wert);
        if (onProgress)
            onProgress(wert);
    }
    void logbuch(const QString& message) override { logLines.append(message); }
};

class FakeDownloads : public Downloads {
public:
    std::function<qint32(const QString&)> sizeQuery = [](const QString&) { return -1; };
    std::function<bool(const QString&, const QString&)> download =
        [](const QString&, const QString&) { return false; };

    qint32 Ermittledownload(const QString& name) override { return sizeQuery(name); }
    bool HTTPDownloadFile(const QString& name, const QString& localPath,
                          qint64 /*maxSize*/ = NoSizeLimit) override {
        return download(name, localPath);
    }
};

class FakeChain : public Chain {
public:
    std::vector<ChainTimer> armedTimers;
    void armTimer(ChainTimer timer) override { armedTimers.push_back(timer); }
};

class FakeReadyChoice : public ReadyChoice {
public:
    bool marksEnabled = false;
    std::map<Mark, bool> marksOn;
    bool startButtonEnabled = false;
    bool settingsButtonEnabled = false;

    void setMarksEnabled(bool enabled) override { marksEnabled = enabled; }
    void setMarkOn(Mark mark, bool on) override { marksOn[mark] = on; }
    void setStartButtonEnabled(bool enabled) override { startButtonEnabled = enabled; }
    void setSettingsButtonEnabled(bool enabled) override { settingsButtonEnabled = enabled; }
};

class FakeGameWindow : public launch::GameWindow {
public:
    int closeCalls = 0;
    int minimiseCalls = 0;
    void closeWindow() override { ++closeCalls; }
    void minimiseWindow() override { ++minimiseCalls; }
};

// Every role at once, with the shared state beside them.
class FakeHost : public FakeStatusLog,
                 public FakeDownloads,
                 public FakeChain,
                 public FakeReadyChoice,
                 public FakeGameWindow {
public:
    SharedState shared;
};

} // namespace ruz::test
