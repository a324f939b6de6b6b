// The launcher's download of one file as a process of its own, for tests that kill it at a
// random moment and start it again: the download service of the main window on a launcher
// folder, with the partial downloads it keeps there.
//
// usage: download_driver <base URL ending with /> <file name> <launcher folder ending with />
// Exits with 0 when the file is complete in the launcher folder, 1 when the download failed. On
// success prints the SHA-256 hashed while the file arrived.
#include "core/download/download_service.h"

#include <QString>

#include <cstdio>

namespace {

// The log book on stderr; nothing else is shown.
struct StderrReport : ruz::UpdateReport {
    void showStatus(const QString&) override {}
    void showAlarm(const QString&) override {}
    QString shownStatus() const override { return {}; }
    void showHeading(const QString&) override {}
    void showToolOutput(const QStringList&) override {}
    void showProgress(const ruz::Progress&) override {}
    void logBook(const QString& line) override {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <base URL> <file name> <launcher folder>\n", argv[0]);
        return 2;
    }
    ruz::platform::HttpClient http;
    const ruz::LauncherFolder launcher(QString::fromLocal8Bit(argv[3]));
    const QString name = QString::fromLocal8Bit(argv[2]);
    StderrReport report;
    ruz::DownloadService service(http, QString::fromLocal8Bit(argv[1]), launcher, report, [] {});
    const QString target = launcher.file(name);
    if (service.download(name, target) != ruz::DownloadEnd::Complete)
        return 1;
    const auto digest = service.finishedDigest(name, target);
    std::printf("%s\n", digest ? digest->sha256.constData() : "-");
    return 0;
}
