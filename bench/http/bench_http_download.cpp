// Fetches one file with the download service (HEAD, then pieces of 256 KiB over one kept-alive
// connection) several times. One run prints its time in seconds alone (for the script); more runs
// print the best and the median time and throughput.
//
// usage: bench_http_download <base URL ending with /> <file name> <target path> [runs]
//                            [launcher folder]
// With a launcher folder the service keeps a stopped download's partial data there and goes on
// from it on the next run (run_resume_bench.sh).
#include "bench_report.h"
#include "core/download/download_service.h"

#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s <base URL> <file name> <target path> [runs] [launcher folder]\n",
                     argv[0]);
        return 2;
    }
    const QString base = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const QString target = QString::fromLocal8Bit(argv[3]);
    const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;

    ruz::platform::HttpClient http;
    const ruz::LauncherFolder launcher(argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString());
    ruz::bench::StderrReport report;
    ruz::DownloadService service(http, base, launcher, report, [] {});

    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (service.download(name, target) != ruz::DownloadEnd::Complete) {
            std::fprintf(stderr, "server not reachable\n");
            return 1;
        }
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double bytes = static_cast<double>(QFileInfo(target).size());
    if (bytes != static_cast<double>(report.announced)) {
        std::fprintf(stderr, "incomplete download\n");
        return 1;
    }
    if (runs == 1) {
        std::printf("%.6f\n", seconds.front());
        return 0;
    }
    std::sort(seconds.begin(), seconds.end());
    const double best = seconds.front();
    const double median = seconds[seconds.size() / 2];
    std::printf("download  best %.3f s (%.0f MB/s)  median %.3f s (%.0f MB/s)\n", best,
                bytes / best / 1e6, median, bytes / median / 1e6);
    return 0;
}
