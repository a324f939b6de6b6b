// The download service as the main window holds it, over a client of its own: the bar readings,
// the status texts and the log lines recorded, and pauses of milliseconds between attempts.
#pragma once

#include "core/download/download_service.h"
#include "platform/pump.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

namespace ruz::test {

// A size query's answer as one number: the length, -1 for an error status, 0 for anything else.
inline qint64 reportedSize(const RemoteSize& size) {
    switch (size.kind) {
    case RemoteSize::Kind::Known:
        return size.bytes;
    case RemoteSize::Kind::Missing:
        return -1;
    case RemoteSize::Kind::Unknown:
    case RemoteSize::Kind::NoAnswer:
        break;
    }
    return 0;
}

struct Downloader : UpdateReport {
    // Without a launcher folder, no partial download is kept.
    explicit Downloader(const QString& base, const QString& starterDir = QString())
        : service(http, base, LauncherFolder(starterDir), *this,
                  [] { platform::processMessages(); }) {
        using namespace std::chrono_literals;
        service.setRetryPauses({5ms, 10ms, 20ms});
    }

    void showStatus(const QString& text) override {
        status = text;
        statusTexts << text;
    }
    void showAlarm(const QString& text) override { showStatus(text); }
    QString shownStatus() const override { return status; }
    void showHeading(const QString&) override {}
    void showToolOutput(const QStringList&) override {}
    // The bar's readings; a report of bytes alone goes to onBytes.
    void showProgress(const Progress& progress) override {
        if (progress.percent != Progress::BarUnchanged)
            bar.push_back(progress.percent);
        else if (onBytes)
            onBytes(progress.bytesDone, progress.bytesTotal);
    }
    void logBook(const QString& line) override { log << line; }

    platform::HttpClient http;
    std::vector<int> bar;
    QString status = QStringLiteral("Es werden Dateien heruntergeladen...Bitte warten.");
    QStringList statusTexts;
    QStringList log;
    // The bytes of the file under way and its size, as often as they are reported.
    std::function<void(qint64 done, qint64 total)> onBytes;
    DownloadService service;
};

} // namespace ruz::test
