// Run: bench_crc [--benchmark_filter=...]. The file benchmarks use a 1 GiB file of random bytes
// in the temporary folder (or the file named by RUZ_BENCH_CRC_FILE), read once beforehand so that
// it is in the page cache; they need that much free memory to mean anything.
#include "patch/crc32.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

#include <fcntl.h>
#include <unistd.h>

using namespace ruz::patch;

namespace {

// 1 GiB (2^30 bytes). The generator writes whole 1 MiB chunks, so its file is exactly this long.
// Every file benchmark reports this many bytes per iteration, even when RUZ_BENCH_CRC_FILE names a
// file of another length.
constexpr qint64 FileSize = qint64(1) << 30;

// Holds the benchmark file's path. ours marks a file this program generated, which the destructor
// deletes when the static dies at exit; a file named by the environment is left in place.
struct BenchFile {
    QString path;
    bool ours = false;
    ~BenchFile() {
        if (ours)
            QFile::remove(path);
    }
};

class Fd {
public:
    // open may fail and leave fd_ negative, so callers test get() before use. Copying is deleted
    // so that only one object ever closes the descriptor.
    explicit Fd(const QString& path) : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY)) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Returns a 4096-byte-aligned buffer for the reads and folds. Its contents are left uninitialised.
std::unique_ptr<unsigned char[]> buffer(std::size_t size) {
    return std::unique_ptr<unsigned char[]>(new (std::align_val_t(4096)) unsigned char[size]);
}

// Reads the file in pieces of the given size, handing each to fold.
template <class F> qint64 readFile(const QString& path, std::size_t pieceSize, F&& fold) {
    // Returns -1 when the file cannot be opened, otherwise the bytes handed to fold. End of file
    // (0) and a read error (-1) both leave the loop, so an error shows only as a short total.
    const Fd fd(path);
    if (fd.get() < 0)
        return -1;
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer serves every piece, so fold must finish with it before the next read overwrites
    // it.
    auto bytes = buffer(pieceSize);
    qint64 total = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), bytes.get(), pieceSize);
        if (n <= 0)
            break;
        fold(bytes.get(), static_cast<std::size_t>(n));
        total += n;
    }
    return total;
}

// On the first call this creates the file (function-local statics), then reads it through once so
// later timed reads come from the page cache. Each benchmark calls it before its timed loop, so
// neither step is timed.
const QString& benchFile() {
    static BenchFile file = [] {
        BenchFile f;
        if (const char* given = std::getenv("RUZ_BENCH_CRC_FILE")) {
            f.path = QString::fromLocal8Bit(given);
            return f;
        }
        // The process id in the name keeps concurrent runs from sharing one file.
        f.path = QDir::temp().filePath(QStringLiteral("ruz_bench_crc_%1.bin").arg(::getpid()));
        f.ours = true;
        QFile out(f.path);
        if (!out.open(QIODevice::WriteOnly))
            std::abort();
        // Seed 1 gives the same content on every run, so results stay comparable.
        std::mt19937_64 gen(1);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < FileSize; written += chunk.size()) {
            // Fills the 1 MiB chunk as 131072 64-bit words, one generator draw each.
            auto* words = reinterpret_cast<quint64*>(chunk.data());
            for (qsizetype i = 0; i < chunk.size() / 8; ++i)
                words[i] = gen();
            out.write(chunk);
        }
        return f;
    }();
    // Runs even when the environment names the file, so that file is also cached before timing.
    static const bool warmed = [] {
        readFile(file.path, 1 << 20, [](const unsigned char*, std::size_t) {});
        return true;
    }();
    (void)warmed;
    return file.path;
}

void setFileBytes(benchmark::State& state, qint64 size) {
    state.SetBytesProcessed(state.iterations() * size);
}

// FileCRC32 does its own reading. Comparing it with BM_ZlibCrc32File and BM_PlainRead separates
// read cost from fold cost.
void BM_FileCRC32(benchmark::State& state) {
    const QString& path = benchFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(FileCRC32(path));
    setFileBytes(state, FileSize);
}

void BM_ZlibCrc32File(benchmark::State& state) {
    const QString& path = benchFile();
    const auto piece = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // crc32(0, nullptr, 0) returns zlib's starting value for a fresh checksum.
        uLong crc = crc32(0L, nullptr, 0);
        readFile(path, piece, [&](const unsigned char* p, std::size_t n) {
            crc = crc32(crc, p, static_cast<uInt>(n));
        });
        benchmark::DoNotOptimize(crc);
    }
    setFileBytes(state, FileSize);
}

// The baseline: the same reads with an empty fold, so each other benchmark's extra time is its CRC
// work.
void BM_PlainRead(benchmark::State& state) {
    const QString& path = benchFile();
    const auto piece = static_cast<std::size_t>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(readFile(path, piece, [](const unsigned char*, std::size_t) {}));
    setFileBytes(state, FileSize);
}

// Piece sizes 32 KiB, 256 KiB and 1 MiB, timed in wall-clock milliseconds.
BENCHMARK(BM_PlainRead)
    ->Arg(32 << 10)
    ->Arg(256 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZlibCrc32File)
    ->Arg(32 << 10)
    ->Arg(256 << 10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The fold alone, on a block that stays in the cache.
void BM_Fold(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    auto data = buffer(size);
    // A fixed byte pattern: i*131+7 cut to a byte, so i=2 gives 269, stored as 13.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    // The result feeds the next call, so each fold depends on the last and none can be dropped.
    quint32 crc = 0xFFFFFFFFu;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc::update(crc, data.get(), size));
    state.SetBytesProcessed(state.iterations() * static_cast<qint64>(size));
}

void BM_FoldZlib(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    auto data = buffer(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<unsigned char>(i * 131 + 7);
    // zlib inverts before and after internally, so its chain starts at 0.
    uLong crc = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(crc = crc32(crc, data.get(), static_cast<uInt>(size)));
    state.SetBytesProcessed(state.iterations() * static_cast<qint64>(size));
}

// Both folds use the same sizes, 32 KiB and 256 KiB.
BENCHMARK(BM_Fold)->Arg(32 << 10)->Arg(256 << 10);
BENCHMARK(BM_FoldZlib)->Arg(32 << 10)->Arg(256 << 10);

} // namespace

BENCHMARK_MAIN();
