// Run: bench_start_look [--benchmark_filter=...]. A game folder of 1,000 files of 16 KiB in the
// temporary folder, verified once so that the record of what was checked lies beside a launcher
// folder. Three ways of a start compared:
//   BM_StartWithoutLook  reads the game folder's version record only (the start before the look);
//   BM_StartWithLook     reads the record of what was checked and compares every file's size and
//                        time with it (the look; it should stay within 20 ms);
//   BM_FullVerification  reads every file for its CRC-32 (the check the player asks for), for
//                        scale, with the files in the page cache.
#include "core/folders.h"
#include "patch/checked_files.h"
#include "patch/crc32.h"
#include "patch/verification.h"
#include "platform/textfile.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

using namespace ruz;
using namespace ruz::patch;

namespace {

constexpr int FileCount = 1000;
constexpr qsizetype FileSize = 16 * 1024;

struct Folders {
    QTemporaryDir launcherDir, gameDir;
    LauncherFolder launcher;
    GameFolder game;
    QList<FileEntry> entries;

    Folders() : launcher(launcherDir.path() + u'/'), game(gameDir.path() + u'/') {
        std::mt19937 random(7);
        for (int i = 0; i < FileCount; ++i) {
            QByteArray bytes(FileSize, Qt::Uninitialized);
            for (char& c : bytes)
                c = char(random());
            const QString name =
                QStringLiteral("Data%1\\file%2.mul").arg(i % 10).arg(i, 4, 10, QLatin1Char('0'));
            FileEntry entry{GameFileName::parse(name), 0, bytes.size()};
            const QString path = entry.name.pathIn(game.path());
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
                std::abort();
            // Older than the record, as files are after a finished update.
            file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                             QFileDevice::FileModificationTime);
            file.close();
            entry.crc = qint64(FileCRC32(path));
            entries.append(entry);
        }
        platform::saveLines(game.localVersion(),
                            {QStringLiteral("1.0|client.exe|client1024.exe|")});
        writeCheckedFiles(launcher, game, QStringLiteral("1.0"), QStringLiteral("A"), entries);
    }
};

Folders& folders() {
    static Folders f;
    return f;
}

void BM_StartWithoutLook(benchmark::State& state) {
    Folders& f = folders();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::loadLines(f.game.localVersion()));
}
BENCHMARK(BM_StartWithoutLook)->Unit(benchmark::kMillisecond);

void BM_StartWithLook(benchmark::State& state) {
    Folders& f = folders();
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::loadLines(f.game.localVersion()));
        const auto record = readCheckedFiles(f.launcher);
        if (!record || record->files.size() != size_t(FileCount))
            state.SkipWithError("no record");
        else if (!changedFiles(*record, f.game).empty())
            state.SkipWithError("files changed");
    }
}
BENCHMARK(BM_StartWithLook)->Unit(benchmark::kMillisecond);

void BM_FullVerification(benchmark::State& state) {
    Folders& f = folders();
    for (auto _ : state) {
        InstallationCheck check(f.launcher, f.game);
        if (!compareVersion(check, f.entries).differences.empty())
            state.SkipWithError("files differ");
    }
}
BENCHMARK(BM_FullVerification)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
