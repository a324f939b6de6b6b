// A crashing machine: the shard's copy of the launcher runs as a child process on Qt's offscreen
// platform against the demo shard served by nginx, with a patch tool that writes slowly, and is
// killed with SIGKILL at random moments of its patch steps. The next start must reach the ready
// state every time, with the game files of the current version.
#include "e2e_support.h"

#include "platform/process_record.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruz;
using namespace ruz::test;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Lanes = 4;
constexpr int MomentsPerLane = 5; // 20 kills in all

// A program started with its output in a file; killed by the destructor if still running.
class Child {
public:
    Child(const QStringList& argv, const QStringList& extraEnvironment, const QString& outFile) {
        QList<QByteArray> args, env;
        for (const QString& a : argv)
            args.append(QFile::encodeName(a));
        for (char** e = environ; *e; ++e) {
            const QByteArray item(*e);
            if (!item.startsWith("RUZ_DEMO_") && !item.startsWith("QT_QPA_PLATFORM=") &&
                !item.startsWith("ASAN_OPTIONS="))
                env.append(item);
        }
        for (const QString& e : extraEnvironment)
            env.append(e.toUtf8());
        std::vector<char*> argp, envp;
        for (QByteArray& a : args)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (QByteArray& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const QByteArray out = QFile::encodeName(outFile);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open(out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap(true);
        }
    }
    pid_t pid() const { return pid_; }
    // Once the process has been waited for its number is gone (and kill(-1) would reach every
    // process of the user): nothing is sent then.
    void killNow() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    // True once the process has ended (it is waited for then).
    bool reap(bool block = false) {
        if (pid_ <= 0)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, block ? 0 : WNOHANG) == pid_) {
            exitStatus_ = status;
            pid_ = -1;
            return true;
        }
        return false;
    }
    int exitStatus() const { return exitStatus_; }

private:
    pid_t pid_ = -1;
    int exitStatus_ = -1;
};

// Polls a condition until it holds or the time is up; the lanes have no event loop.
bool pollUntil(const std::function<bool()>& condition, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The file's text; empty while the file is not there (yet).
QString text(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& info : QDir(from).entryInfoList(QDir::Files | QDir::Hidden))
        QFile::copy(info.absoluteFilePath(), to + info.fileName());
}

// One lane: a launcher folder and a game folder of its own, reset to the base version before
// each kill.
struct Lane {
    QString root, launcher, game;
    std::mt19937 random;
    QStringList failures;
    QStringList moments;
    int killsWhileToolRan = 0;

    void fail(const QString& what, const QString& output) {
        failures << what + QStringLiteral("\n--- Ausgabe:\n") + output;
    }

    void run(const DemoShard& shard, const QString& url) {
        copyFolder(shard.launcher(), launcher);
        platform::saveLines(launcher + "UOPfad.dat", {game});
        for (int moment = 0; moment < MomentsPerLane; ++moment)
            killAndRestart(shard, url, moment);
    }

    void killAndRestart(const DemoShard& shard, const QString& url, int moment) {
        QDir(game).removeRecursively();
        copyFolder(shard.game(), game);
        const QStringList env{"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0"};
        const QString exe = launcher + "RUZivoduv";
        {
            const QString out = root + QStringLiteral("killed-%1.txt").arg(moment);
            Child first({exe, url}, env, out);
            // The first archive is unpacked: its tool starts a second later. The kill comes
            // somewhere in that step, the pause before the next or the next step itself.
            if (!pollUntil(
                    [&] { return QFile::exists(launcher + "patch-2.3.pat") || first.reap(); },
                    30000)) {
                fail("Der erste Patchschritt hat nicht begonnen", text(out));
                return;
            }
            // Every other kill falls inside the first tool run; the others anywhere up to the end
            // of the second step.
            const auto [earliest, latest] =
                moment % 2 == 0 ? std::pair{1100, 1600} : std::pair{0, 4500};
            const int delay = std::uniform_int_distribution<int>(earliest, latest)(random);
            moments << QString::number(delay);
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            const auto tool = platform::readProcessRecord(launcher + "Patchlauf.dat");
            first.killNow();
            if (tool && platform::isRunning(*tool))
                ++killsWhileToolRan;
        }
        const QString out = root + QStringLiteral("restart-%1.txt").arg(moment);
        Child next({exe, url}, env + QStringList{"RUZ_DEMO_RECORD=" + root + "bilder"}, out);
        const QString localRecord = game + "RUZivoduvLokal.txt";
        const bool ready = pollUntil(
            [&] {
                return next.reap() ||
                       (text(out).contains("* " + ReadyText) && QFile::exists(localRecord) &&
                        text(localRecord).startsWith("2.5|"));
            },
            40000);
        next.killNow();
        if (!ready) {
            fail(QStringLiteral("Kein Spielbereit nach dem Abbruch nach %1 ms").arg(moments.last()),
                 text(out));
            return;
        }
        const QString verified = root + "verify.txt";
        Child verify(
            {QStringLiteral(RUZ_TOOL_PATH), "verify", shard.download() + "CRC32liste.txt", game},
            {}, verified);
        verify.reap(true);
        if (text(verified).trimmed() != "2.5")
            fail("Die Spieldateien entsprechen nicht Version 2.5", text(verified));
        const QStringList left = QDir(launcher).entryList(
            {"*.pat", "*.zip", "DIDidorid.exe", "Patch*.dat", "*.tmp-*"}, QDir::Files);
        if (!left.isEmpty())
            fail("Reste im Starterordner: " + left.join(' '), text(out));
    }
};

TEST(DemoKill, EveryStartAfterAKillDuringAPatchStepReachesTheReadyState) {
    // The tool pauses 60 ms per line, so that a step takes about a second.
    DemoShard shard({"--tempo", "60"});
    Nginx nginx(shard.download());
    QTemporaryDir work;
    const unsigned seed = std::random_device{}();
    RecordProperty("seed", std::to_string(seed));
    std::printf("Zufallsstart %u\n", seed);

    std::vector<Lane> lanes(Lanes);
    for (int i = 0; i < Lanes; ++i) {
        Lane& lane = lanes[static_cast<std::size_t>(i)];
        lane.root = work.path() + QStringLiteral("/bahn-%1/").arg(i);
        lane.launcher = lane.root + "launcher/";
        lane.game = lane.root + "game/";
        lane.random.seed(seed + static_cast<unsigned>(i));
    }
    std::vector<std::thread> threads;
    for (Lane& lane : lanes)
        threads.emplace_back([&] { lane.run(shard, nginx.url()); });
    for (std::thread& t : threads)
        t.join();

    int killsWhileToolRan = 0;
    for (const Lane& lane : lanes)
        killsWhileToolRan += lane.killsWhileToolRan;
    // The launcher died under a working tool often enough to show that the tool goes on.
    EXPECT_GE(killsWhileToolRan, Lanes * MomentsPerLane / 4);
    for (const Lane& lane : lanes) {
        SCOPED_TRACE(("Abbrüche nach ms: " + lane.moments.join(' ')).toStdString());
        EXPECT_EQ(lane.moments.size(), MomentsPerLane);
        for (const QString& failure : lane.failures)
            ADD_FAILURE() << failure.toStdString();
    }
}

} // namespace
