// The download service as the main window holds it, over a client of its own: the bar readings,
// the status texts and the log lines recorded, and pauses of milliseconds between attempts.
#pragma once

#include "core/download_service.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <vector>

namespace ruz::test {

struct Downloader {
    // Without a launcher folder, no partial download is kept.
    explicit Downloader(const QString& base, const QString& starterDir = QString())
        : service(http, base, LauncherFolder(starterDir),
                  [this](const Progress& progress) { bar.push_back(progress.percent); }) {
        using namespace std::chrono_literals;
        service.setStatusHooks([this] { return status; },
                               [this](const QString& text) {
                                   status = text;
                                   statusTexts << text;
                               });
        service.setLogHook([this](const QString& line) { log << line; });
        service.setRetryPauses({5ms, 10ms, 20ms});
    }

    platform::HttpClient http;
    std::vector<int> bar;
    QString status = QStringLiteral("Es werden Dateien heruntergeladen...Bitte warten.");
    QStringList statusTexts;
    QStringList log;
    DownloadService service;
};

} // namespace ruz::test
