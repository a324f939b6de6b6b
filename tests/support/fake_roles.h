// A stand-in for the main window in the patch engine's tests: it records what the stages do with
// the window (status texts, progress values, log lines, armed timers, marks and buttons) and
// answers the download service through replaceable functions. Header-only, so every patch test
// can use it.
#pragma once

#include "core/stage_roles.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <vector>

namespace ruz::test {

class FakeHost : public StageHost {
public:
    SharedState shared;
    QString status;
    QStringList statusTexts; // every text set, in order
    bool yellow = false;
    QString installPathLine;
    std::vector<int> progress; // every value set, in order
    QStringList logLines;
    std::vector<ChainTimer> armedTimers;
    bool marksEnabled = false;
    std::map<Mark, bool> marksOn;
    bool startButtonEnabled = false;
    bool settingsButtonEnabled = false;
    int closeCalls = 0;
    int minimiseCalls = 0;

    // Hooks a test may set: called after the fake has recorded the call.
    std::function<void(const QString&)> onStatusText;
    std::function<void(int)> onProgress;
    std::function<qint32(const QString&)> sizeQuery = [](const QString&) { return -1; };
    std::function<bool(const QString&, const QString&)> download =
        [](const QString&, const QString&) { return false; };

    SharedState& state() override { return shared; }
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
    qint32 Ermittledownload(const QString& name) override { return sizeQuery(name); }
    bool HTTPDownloadFile(const QString& name, const QString& localPath) override {
        return download(name, localPath);
    }
    void armTimer(ChainTimer timer) override { armedTimers.push_back(timer); }
    void setMarksEnabled(bool enabled) override { marksEnabled = enabled; }
    void setMarkOn(Mark mark, bool on) override { marksOn[mark] = on; }
    void setStartButtonEnabled(bool enabled) override { startButtonEnabled = enabled; }
    void setSettingsButtonEnabled(bool enabled) override { settingsButtonEnabled = enabled; }
    void closeWindow() override { ++closeCalls; }
    void minimiseWindow() override { ++minimiseCalls; }
};

} // namespace ruz::test
