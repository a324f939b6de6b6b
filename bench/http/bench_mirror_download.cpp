// Fetches one file with the update's downloads from the download folder and the mirrors given
// (none: the download folder alone), into a fresh launcher folder, and prints the time in seconds;
// the log book's lines (a mirror dropped) go to the error output.
//
// usage: bench_mirror_download <base URL> <file name> <target path> <launcher folder>
//                              [mirror URL...]
#include "bench_report.h"
#include "core/download/mirror_downloads.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <base URL> <file name> <target path> <launcher folder> "
                     "[mirror URL...]\n",
                     argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    const ruz::LauncherFolder launcher(QString::fromLocal8Bit(argv[4]));
    QStringList mirrors;
    for (int i = 5; i < argc; ++i)
        mirrors << QString::fromLocal8Bit(argv[i]);

    ruz::platform::HttpClient http;
    ruz::bench::StderrReport report;
    ruz::DownloadService service(http, base, launcher, report, [] {});
    ruz::MirrorDownloads downloads(
        service, base, launcher, report, [] {},
        [] { return std::make_unique<ruz::platform::HttpClient>(); });
    downloads.setMirrors(mirrors);

    const auto start = std::chrono::steady_clock::now();
    const qint64 size = downloads.sizeQuery(name).bytes;
    if (size <= 0 || downloads.download(name, target) != ruz::DownloadEnd::Complete ||
        QFileInfo(target).size() != size) {
        std::fprintf(stderr, "download failed\n");
        return 1;
    }
    std::printf("%.6f\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
