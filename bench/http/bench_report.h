// The update's report as the download benchmarks need it: the log book on stderr and the
// whole length of the file under way; nothing is shown.
#pragma once

#include "core/update_report.h"

#include <cstdio>

namespace ruz::bench {

struct StderrReport : UpdateReport {
    qint64 announced = -1;
    void showStatus(const QString&) override {}
    void showAlarm(const QString&) override {}
    QString shownStatus() const override { return {}; }
    void showHeading(const QString&) override {}
    void showToolOutput(const QStringList&) override {}
    void showProgress(const Progress& p) override { announced = p.bytesTotal; }
    void logBook(const QString& line) override {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
};

} // namespace ruz::bench
