// The fakes of the engine's and the launch's tests, one per role: each records what it is asked to
// do (status texts, progress values, log lines, marks and buttons, window steps) and answers the
// download service through replaceable functions. Header-only.
#pragma once

#include "core/download/downloads.h"
#include "core/update_report.h"
#include "launch/game_launch.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ruz::test {

// What a stage reports, recorded.
class FakeReport : public UpdateReport {
public:
    QString status;
    QStringList statusTexts; // every text shown, in order, alarms included
    bool alarm = false;
    QString heading;
    QStringList toolLines;
    std::vector<int> progress; // every percentage shown, in order
    QStringList logLines;

    // Hooks a test may set: called after the fake has recorded the call.
    std::function<void(const QString&)> onStatusText;
    std::function<void(int)> onProgress;

    void showStatus(const QString& text) override {
        status = text;
        statusTexts.append(text);
        if (onStatusText)
            onStatusText(text);
    }
    void showAlarm(const QString& text) override {
        alarm = true;
        showStatus(text);
    }
    QString shownStatus() const override { return status; }
    void showHeading(const QString& text) override { heading = text; }
    // The status area shows the output: every line with its CR LF.
    void showToolOutput(const QStringList& lines) override {
        toolLines = lines;
        status.clear();
        for (const QString& line : lines)
            status += line + QStringLiteral("\r\n");
    }
    // The bar's readings; a report of bytes alone leaves the bar as it is.
    void showProgress(const Progress& p) override {
        if (p.percent == Progress::BarUnchanged)
            return;
        progress.push_back(p.percent);
        if (onProgress)
            onProgress(p.percent);
    }
    void logBook(const QString& entry) override { logLines.append(entry); }
};

class FakeDownloads : public Downloads {
public:
    // The length; -1: an error status (not there); 0: no answer.
    std::function<qint32(const QString&)> sizeQueryAnswer = [](const QString&) { return -1; };
    // True: the download completed; false: it broke off.
    std::function<bool(const QString&, const QString&)> downloadAnswer =
        [](const QString&, const QString&) { return false; };

    // When set, answers instead of downloadAnswer, with any ending.
    std::function<DownloadEnd(const QString&, const QString&)> downloadEnd;
    // The digest of a file as it arrived (name, local path); none unless set.
    std::function<std::optional<FileDigest>(const QString&, const QString&)> finishedDigestAnswer;

    RemoteSize sizeQuery(const QString& name, SizeQuestion = SizeQuestion::Logged) override {
        const qint32 size = sizeQueryAnswer(name);
        if (size > 0)
            return {RemoteSize::Kind::Known, size, false, {}};
        if (size < 0)
            return {RemoteSize::Kind::Missing, 0, false, QStringLiteral("404 Not Found")};
        return {RemoteSize::Kind::NoAnswer, 0, true, QStringLiteral("Connection refused")};
    }
    DownloadEnd download(const QString& name, const QString& localPath,
                         qint64 /*maxSize*/ = NoSizeLimit) override {
        if (downloadEnd)
            return downloadEnd(name, localPath);
        return downloadAnswer(name, localPath) ? DownloadEnd::Complete : DownloadEnd::Broken;
    }
    std::optional<FileDigest> finishedDigest(const QString& name,
                                             const QString& localPath) const override {
        return finishedDigestAnswer ? finishedDigestAnswer(name, localPath) : std::nullopt;
    }
};

// The launch's status area and log book.
class FakeStatusLog : public launch::StatusLog {
public:
    QString status;
    bool alarm = false;
    QStringList logLines;
    void showAlarm(const QString& text) override {
        alarm = true;
        status = text;
    }
    void logBook(const QString& entry) override { logLines.append(entry); }
};

class FakeReadyChoice : public launch::ReadyChoice {
public:
    bool marksEnabled = false;
    std::map<launch::Mark, bool> marksOn;
    bool startButtonEnabled = false;
    bool settingsButtonEnabled = false;

    void setMarksEnabled(bool enabled) override { marksEnabled = enabled; }
    void setMarkOn(launch::Mark mark, bool on) override { marksOn[mark] = on; }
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

// The launch's roles at once, as the main window answers them.
class FakeLaunchHost : public FakeStatusLog, public FakeReadyChoice, public FakeGameWindow {};

} // namespace ruz::test
