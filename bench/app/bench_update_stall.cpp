// How long the window goes without a turn of its event loop during a whole update (not a test).
//
//   bench_update_stall [--folder DIR] [--game-mib N] [--patch-mib N] [--rate KIB_PER_S] [--runs N]
//                      [--no-stacks] [--fatal-tool] [--install DOWNLOAD_FOLDER]
//
// Writes a shard into a temporary folder (below DIR when given, e.g. /dev/shm): a game folder whose
// Map0.mul has N MiB (160), a CRC list whose newest version does not match it, and a patch
// archive (made by zip) holding a patch file of N MiB (128) and a patch tool that only prints a
// few lines. nginx serves it on 127.0.0.1 (at the given pace, as a player's line would) and the
// real main window runs the update
// offscreen: verification (the game file's CRC-32), the download of the archive, its unpacking,
// the patch tool and the finish, to the ready state. With --fatal-tool the patch tool reports
// "Fataler Fehler" after a few lines and then keeps running: the run ends in the alarm once the
// launcher's pause after a fatal error, the tool's stop and the clean-up are over.
//
// With --install, nginx serves the given download folder instead (a shard whose file store holds
// its current version, as bench/install/install_stall_bench.sh writes it), UOPfad.dat names a game
// folder that does not exist yet, and the window installs the game there: the question is answered
// "install" as soon as it shows, then the stored files are fetched, checked and placed, to the
// ready state.
//
// A 10 ms timer on the window's thread measures the gaps between two turns of the event loop,
// which is how long the window would take to answer the window manager's ping at worst. A
// watchdog thread takes a stack sample of the window's thread whenever it has not turned for
// 12 ms, so each long gap is reported with the code that held the loop. Goal: no gap longer than
// 16 ms, one frame.
#include "app/install_path_dialog.h"
#include "app/main_window.h"
#include "app/picture_control.h"
#include "patch/crc32.h"
#include "patch/update_engine.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/loopback.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <csignal>
#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

using namespace ruz;

namespace {

constexpr int ProbeMs = 10;
constexpr int SampleAfterMs = 12;
constexpr int GoalMs = 16;
const QString Ready = QStringLiteral("Deine installierte Version ist spielbereit.");

// ---- the shard

// Deterministic bytes that do not compress: the game file.
void writeNoise(const QString& path, qint64 size, quint32 seed) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write ") + path);
    std::vector<quint32> block(1 << 18);
    quint32 x = seed;
    for (qint64 left = size; left > 0;) {
        for (quint32& v : block) {
            x = x * 1664525u + 1013904223u;
            v = x;
        }
        const qint64 n = std::min<qint64>(left, qint64(block.size() * sizeof(quint32)));
        f.write(reinterpret_cast<const char*>(block.data()), n);
        left -= n;
    }
}

// A patch file as the demo tool reads them: text lines of hex digits, which deflate to a bit over
// half their size.
void writePatchText(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("cannot write ") + path);
    static const char hex[] = "0123456789ABCDEF";
    QByteArray line(66, '0');
    line[64] = '\r';
    line[65] = '\n';
    QByteArray chunk;
    quint32 x = 12345;
    for (qint64 left = size; left > 0;) {
        chunk.clear();
        while (chunk.size() < (1 << 20)) {
            for (int i = 0; i < 64; i += 8) {
                x = x * 1664525u + 1013904223u;
                for (int k = 0; k < 8; ++k)
                    line[i + k] = hex[(x >> (4 * k)) & 15];
            }
            chunk.append(line);
        }
        const qint64 n = std::min<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
}

QString crcLine(const QString& name, const QString& path) {
    return QStringLiteral("%1|%2|%3|")
        .arg(name)
        .arg(patch::FileCRC32(path))
        .arg(QFile(path).size());
}

struct Shard {
    QString launcher, game, download;
};

// The patch tool reports a fatal error and keeps running until it is stopped.
bool fatalTool = false;
// The window installs the game into an empty folder from the file store.
bool installing = false;

// A launcher folder whose UOPfad.dat names a game folder that does not exist, beside the download
// folder of a shard whose file store holds its current version.
Shard installShard(const QString& root, const QString& download) {
    Shard s{root + QStringLiteral("launcher/"), root + QStringLiteral("game/"), download};
    QDir(s.launcher).removeRecursively();
    QDir(s.game).removeRecursively();
    QDir().mkpath(s.launcher);
    platform::saveLines(s.launcher + QStringLiteral("UOPfad.dat"), {s.game});
    return s;
}

Shard writeShard(const QString& root, qint64 gameBytes, qint64 patchBytes) {
    Shard s{root + QStringLiteral("launcher/"), root + QStringLiteral("game/"),
            root + QStringLiteral("download/")};
    for (const QString& d : {s.launcher, s.game, s.download})
        QDir().mkpath(d);
    platform::saveLines(s.launcher + QStringLiteral("UOPfad.dat"), {s.game});

    writeNoise(s.game + QStringLiteral("Skills.mul"), 24576, 1);
    writeNoise(s.game + QStringLiteral("Map0.mul"), gameBytes, 2);
    platform::saveLines(s.download + QStringLiteral("RUZivoduvServer.txt"),
                        {QStringLiteral("1.1|client.exe|client1024.exe|")});
    // The newest version first, as shards list them: its Map0.mul has the same size but other
    // bytes, so the verification reads the large file once and finds 1.0 with the cached CRC.
    platform::saveLines(s.download + QStringLiteral("CRC32liste.txt"),
                        {QStringLiteral("1.1|v1.1.crc|1|||1.1|"),
                         QStringLiteral("1.0|v1.0.crc|0|patch-1.0|1.1||")});
    const QString skills =
        crcLine(QStringLiteral("Skills.mul"), s.game + QStringLiteral("Skills.mul"));
    const QString map = crcLine(QStringLiteral("Map0.mul"), s.game + QStringLiteral("Map0.mul"));
    platform::saveLines(s.download + QStringLiteral("v1.0.crc"), {skills, map});
    QTemporaryDir staging(root + QStringLiteral("staging-XXXXXX"));
    // Version 1.1's Map0.mul is as large and all zeros: the patch tool writes it, and the final
    // check reads it once more.
    const QString zeros = staging.filePath(QStringLiteral("Map0.mul"));
    {
        QFile f(zeros);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(gameBytes))
            throw Error(QStringLiteral("cannot write ") + zeros);
    }
    platform::saveLines(s.download + QStringLiteral("v1.1.crc"),
                        {skills, crcLine(QStringLiteral("Map0.mul"), zeros)});
    QFile::remove(zeros);
    const QString tool = staging.filePath(QStringLiteral("DIDidorid.exe"));
    {
        QFile f(tool);
        if (!f.open(QIODevice::WriteOnly))
            throw Error(QStringLiteral("cannot write ") + tool);
        const QByteArray script =
            fatalTool
                ? QByteArrayLiteral("#!/bin/sh\n"
                                    "for step in 1 2 3; do echo \"Schritt $step von 8\"; done\n"
                                    "echo \"Fataler Fehler: Datei nicht gefunden\"\n"
                                    "sleep 60\n")
                : QByteArrayLiteral("#!/bin/sh\n"
                                    "for step in 1 2 3 4 5 6 7 8; do echo \"Schritt $step von 8\"; "
                                    "done\n"
                                    "head -c %1 /dev/zero >\"$2/Map0.mul\"\n"
                                    "echo \"Fertig.\"\n")
                      .replace("%1", QByteArray::number(gameBytes));
        f.write(script);
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    }
    writePatchText(staging.filePath(QStringLiteral("patch-1.0.pat")), patchBytes);
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-q"), QStringLiteral("-X"), s.download + QStringLiteral("patch-1.0"),
               QStringLiteral("DIDidorid.exe"), QStringLiteral("patch-1.0.pat")});
    if (!zip.waitForFinished(-1) || zip.exitCode() != 0)
        throw Error(QStringLiteral("zip failed: ") + QString::fromLocal8Bit(zip.readAll()));
    // The archive is served without ending; zip adds ".zip" to a name without one.
    QFile::rename(s.download + QStringLiteral("patch-1.0.zip"),
                  s.download + QStringLiteral("patch-1.0"));
    return s;
}

// ---- the server: nginx on a free port of 127.0.0.1 with a configuration of its own

// rate: the server's pace in KiB/s per connection, 0 for as fast as it can. The pace holds within
// a piece only when nginx sends it in small chunks.
bool startNginx(QProcess& nginx, const QString& dir, const QString& root, int port, int rate) {
    QDir().mkpath(dir);
    // As root, the workers would otherwise drop to a user who cannot read the folders.
    const QString user = geteuid() == 0 ? QStringLiteral("user root;\n") : QString();
    QFile conf(dir + QStringLiteral("nginx.conf"));
    if (port == 0 || !conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("%1worker_processes 1;\npid %2nginx.pid;\nerror_log %2error.log;\n"
                              "events { worker_connections 64; }\n"
                              "http {\n  access_log off;\n  sendfile on;\n  limit_rate %5;\n"
                              "  client_body_temp_path %2tmp;\n  proxy_temp_path %2tmp;\n"
                              "  fastcgi_temp_path %2tmp;\n  uwsgi_temp_path %2tmp;\n"
                              "  scgi_temp_path %2tmp;\n"
                              "  server {\n    listen 127.0.0.1:%3;\n    root %4;\n  }\n}\n")
                   .arg(user, dir)
                   .arg(port)
                   .arg(root)
                   .arg(rate > 0 ? QStringLiteral("%1k;\n  sendfile_max_chunk 16k").arg(rate)
                                 : QStringLiteral("0"))
                   .toUtf8());
    conf.close();
    nginx.setProcessChannelMode(QProcess::ForwardedChannels);
    nginx.start(QStringLiteral("nginx"), {QStringLiteral("-p"), dir, QStringLiteral("-c"),
                                          dir + QStringLiteral("nginx.conf"), QStringLiteral("-g"),
                                          QStringLiteral("daemon off;")});
    for (int i = 0; i < 200 && nginx.state() != QProcess::NotRunning; ++i) {
        if (QFile::exists(dir + QStringLiteral("nginx.pid")) && test::loopbackPortAnswers(port))
            return true;
        nginx.waitForFinished(50);
    }
    return false;
}

// ---- the probe and the watchdog

using Clock = std::chrono::steady_clock;

std::atomic<qint64> lastTurnNs{0};
pthread_t windowThread;

qint64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// Stack samples taken by the signal handler on the window's thread; read after the run.
struct Sample {
    qint64 turnNs = 0; // the turn after which the loop was held
    int depth = 0;
    void* frames[48] = {};
};
constexpr int MaxSamples = 32768;
Sample samples[MaxSamples];
std::atomic<int> sampleCount{0};
std::atomic<qint64> sampledTurn{0};

void onSampleSignal(int) {
    const int i = sampleCount.load();
    if (i >= MaxSamples)
        return;
    samples[i].turnNs = sampledTurn.load();
    samples[i].depth = backtrace(samples[i].frames, 48);
    sampleCount.store(i + 1);
}

class Watchdog {
public:
    Watchdog() : thread_([this] { run(); }) {}
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }

private:
    void run() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const qint64 turn = lastTurnNs.load();
            const qint64 held = nowNs() - turn;
            // One sample per 10 ms of a long hold.
            if (turn != 0 && held > SampleAfterMs * 1000000LL &&
                nowNs() - lastSample_ >= 10000000LL) {
                sampledTurn = turn;
                lastSample_ = nowNs();
                pthread_kill(windowThread, SIGPROF);
            }
        }
    }
    std::atomic<bool> stop_{false};
    qint64 lastSample_ = 0;
    std::thread thread_;
};

QString demangledFrame(void* address) {
    char** symbols = backtrace_symbols(&address, 1);
    QString text = symbols ? QString::fromLocal8Bit(symbols[0]) : QStringLiteral("?");
    std::free(symbols);
    // "binary(mangled+0x12) [0x...]"
    const qsizetype open = text.indexOf(u'('), plus = text.indexOf(u'+', open);
    if (open < 0 || plus < 0)
        return text;
    const QByteArray mangled = text.mid(open + 1, plus - open - 1).toLatin1();
    int status = 0;
    char* name = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    QString result =
        status == 0 && name ? QString::fromLocal8Bit(name) : QString::fromLatin1(mangled);
    std::free(name);
    return result.isEmpty() ? text : result;
}

// A sample as the innermost named function and the launcher's own frames outside it, without
// the signal handler's frames and the anonymous ones inside libraries.
QString describeSample(const Sample& s) {
    QStringList frames;
    for (int i = 2; i < s.depth && frames.size() < 7; ++i) {
        QString f = demangledFrame(s.frames[i]);
        if (f.startsWith(QStringLiteral("main")))
            break;
        const bool anonymous = f.contains(QStringLiteral("(+0x"));
        const bool own = f.startsWith(QStringLiteral("ruz::"));
        if (anonymous || (!frames.isEmpty() && !own))
            continue;
        f.truncate(110);
        frames.append(f);
    }
    return frames.isEmpty() ? QStringLiteral("(no named frame)")
                            : frames.join(QStringLiteral("\n          < "));
}

struct Gap {
    qint64 startNs = 0;
    qint64 lengthNs = 0;
    QString stage;
};

struct RunResult {
    double seconds = 0;
    int turns = 0;
    std::vector<Gap> gaps; // every gap, in order
    bool ok = false;
    QString failure;
};

QString stageOf(app::MainWindow& w) {
    QString status = w.statusText().section(u'\n', 0, 0).left(70);
    if (status.isEmpty())
        status = QStringLiteral("(leer)");
    return status;
}

RunResult runUpdate(const Shard& shard, const QString& url) {
    RunResult r;
    QStringList errors;
    platform::setErrorReporter([&](const QString& m) { errors.append(m); });
    app::MainWindow w(shard.launcher, {url});
    app::InstallPathDialog pathDialog(&w);
    w.setDialogs([&pathDialog]() -> app::InstallPathDialog& { return pathDialog; }, {});
    pathDialog.setAnswererForTests([](app::InstallPathDialog& d) { d.cancel(); });
    // The install's question is a modal box: answered once it shows.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, &answerer, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (auto* button =
                box ? box->findChild<QPushButton*>(QStringLiteral("installButton")) : nullptr)
            button->click();
    });
    if (installing)
        answerer.start(5);

    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(ProbeMs);
    qint64 last = 0;
    QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
        const qint64 now = nowNs();
        if (last != 0)
            r.gaps.push_back({last, now - last, stageOf(w)});
        last = now;
        lastTurnNs = now;
        ++r.turns;
    });

    QEventLoop loop;
    QTimer done;
    done.setInterval(50);
    QElapsedTimer clock;
    QObject::connect(&done, &QTimer::timeout, &loop, [&] {
        const bool idle = w.engine().outcome().has_value();
        if (fatalTool && w.statusIsYellow() && errors.isEmpty()) {
            // The fatal error's alarm: the run ends after its pause and the clean-up.
            if (idle) {
                r.ok = true;
                loop.quit();
            }
        } else if (w.statusIsYellow() || !errors.isEmpty()) {
            r.failure = w.statusText() + QStringLiteral("\n") + errors.join(u'\n');
            loop.quit();
        } else if (w.statusText() == Ready && idle && w.startButton->isEnabled()) {
            r.ok = true;
            loop.quit();
        } else if (clock.elapsed() > 600000) {
            r.failure = QStringLiteral("no ready state after 10 minutes: ") + w.statusText();
            loop.quit();
        }
    });
    clock.start();
    probe.start();
    done.start();
    w.show();
    loop.exec();
    probe.stop();
    lastTurnNs = 0;
    r.seconds = clock.elapsed() / 1000.0;
    platform::setErrorReporter({});
    return r;
}

double ms(qint64 ns) {
    return ns / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder = QDir::tempPath();
    qint64 gameMiB = 160, patchMiB = 128;
    int runs = 1;
    int rate = 0;
    bool stacks = true;
    QString installFrom;
    const QStringList args = QApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        auto value = [&] { return ++i < args.size() ? args[i] : QString(); };
        if (args[i] == u"--folder")
            folder = value();
        else if (args[i] == u"--game-mib")
            gameMiB = value().toLongLong();
        else if (args[i] == u"--patch-mib")
            patchMiB = value().toLongLong();
        else if (args[i] == u"--runs")
            runs = value().toInt();
        else if (args[i] == u"--rate")
            rate = value().toInt();
        else if (args[i] == u"--no-stacks")
            stacks = false;
        else if (args[i] == u"--fatal-tool")
            fatalTool = true;
        else if (args[i] == u"--install")
            installFrom = value();
        else {
            std::fprintf(stderr, "usage: bench_update_stall [--folder DIR] [--game-mib N] "
                                 "[--patch-mib N] [--rate KIB_PER_S] [--runs N] [--no-stacks] "
                                 "[--fatal-tool] [--install DOWNLOAD_FOLDER]\n");
            return 2;
        }
    }

    windowThread = pthread_self();
    if (stacks) {
        struct sigaction sa {};
        sa.sa_handler = onSampleSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGPROF, &sa, nullptr);
        void* warm[4];
        backtrace(warm, 4); // loads the unwinder outside the signal handler
    }

    QTemporaryDir work(folder + QStringLiteral("/ruz-stall-bench-XXXXXX"));
    if (!work.isValid()) {
        std::fprintf(stderr, "cannot make a folder below %s\n", qPrintable(folder));
        return 1;
    }
    installing = !installFrom.isEmpty();
    Shard shard;
    if (installing) {
        shard = installShard(work.path() + u'/', QDir(installFrom).absolutePath() + u'/');
    } else {
        std::printf("writing the shard below %s (game file %lld MiB, patch file %lld MiB)...\n",
                    qPrintable(work.path()), gameMiB, patchMiB);
        std::fflush(stdout);
        try {
            shard = writeShard(work.path() + u'/', gameMiB << 20, patchMiB << 20);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
        std::printf("patch archive: %.1f MiB\n",
                    QFile(shard.download + QStringLiteral("patch-1.0")).size() / 1048576.0);
    }

    QProcess server;
    const int port = test::freeLoopbackPort();
    if (!startNginx(server, work.path() + QStringLiteral("/nginx/"), shard.download, port, rate)) {
        std::fprintf(stderr, "nginx did not start\n");
        return 1;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(port);

    std::unique_ptr<Watchdog> watchdog;
    if (stacks)
        watchdog = std::make_unique<Watchdog>();
    int status = 0;
    for (int run = 1; run <= runs; ++run) {
        // Each run starts from the base version: the game file and the launcher folder as written;
        // an install from no game folder.
        if (installing) {
            shard = installShard(work.path() + u'/', shard.download);
        } else {
            QFile::remove(shard.game + QStringLiteral("RUZivoduvLokal.txt"));
            if (run > 1) // the patch tool of the run before wrote version 1.1's
                writeNoise(shard.game + QStringLiteral("Map0.mul"), gameMiB << 20, 2);
        }
        const int firstSample = sampleCount.load();
        const RunResult r = runUpdate(shard, url);
        if (!r.ok) {
            std::printf("run %d: the update failed: %s\n", run, qPrintable(r.failure));
            status = 1;
            break;
        }
        std::vector<Gap> longest = r.gaps;
        std::sort(longest.begin(), longest.end(),
                  [](const Gap& a, const Gap& b) { return a.lengthNs > b.lengthNs; });
        const qint64 start = r.gaps.empty() ? 0 : r.gaps.front().startNs;
        const double worst = longest.empty() ? 0 : ms(longest.front().lengthNs);
        std::printf("\nrun %d: %s to the %s in %.1f s, %d turns of the %d ms probe\n", run,
                    installing ? "install" : "update",
                    fatalTool ? "fatal error's alarm" : "ready state", r.seconds, r.turns, ProbeMs);
        std::printf("longest gap between two turns of the event loop: %.0f ms   (goal: at most %d "
                    "ms)  %s\n",
                    worst, GoalMs, worst <= GoalMs ? "met" : "MISSED");

        // The longest gap of each stage, as the status text names it.
        std::map<QString, std::pair<double, int>> byStage;
        for (const Gap& g : r.gaps) {
            auto& [worstOfStage, over] = byStage[g.stage];
            worstOfStage = std::max(worstOfStage, ms(g.lengthNs));
            over += ms(g.lengthNs) > GoalMs ? 1 : 0;
        }
        std::printf("by status text (longest gap, gaps over %d ms):\n", GoalMs);
        for (const auto& [stage, v] : byStage)
            std::printf("  %6.0f ms %4d  %s\n", v.first, v.second, qPrintable(stage));

        std::printf("the longest gaps:\n");
        for (std::size_t i = 0; i < std::min<std::size_t>(8, longest.size()); ++i) {
            const Gap& g = longest[i];
            std::printf("  %6.0f ms at %6.2f s  %s\n", ms(g.lengthNs), ms(g.startNs - start) / 1000,
                        qPrintable(g.stage));
            if (!stacks)
                continue;
            // What held the loop: the stacks sampled during this gap, the most frequent first.
            std::map<QString, int> stacksSeen;
            for (int k = firstSample; k < sampleCount.load(); ++k)
                if (samples[k].turnNs == g.startNs)
                    ++stacksSeen[describeSample(samples[k])];
            std::vector<std::pair<int, QString>> ranked;
            for (const auto& [stack, count] : stacksSeen)
                ranked.emplace_back(count, stack);
            std::sort(ranked.rbegin(), ranked.rend());
            for (std::size_t k = 0; k < std::min<std::size_t>(3, ranked.size()); ++k)
                std::printf("      %3d samples in %s\n", ranked[k].first,
                            qPrintable(ranked[k].second));
        }
        std::fflush(stdout);
    }
    watchdog.reset();
    server.terminate();
    server.waitForFinished();
    return status;
}
