// One launcher per launcher folder, with the real programs as child processes: two windows at
// once, a window and `ruz-tool update`, and a start after a launcher was killed. The first
// launcher is held in its version check by a server that never answers, so it stays at work.
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

using namespace ruz;
using namespace ruz::test;

namespace {

// A server that takes each request and answers nothing until the client goes or the test ends.
RawHttpServer::Script holdEveryRequest() {
    return [](const std::string&, int fd, const std::atomic<bool>& stopping) {
        char byte = 0;
        while (!stopping) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::recv(fd, &byte, 1, MSG_PEEK) <= 0)
                return; // the launcher has gone
        }
    };
}

struct LauncherFolder {
    QTemporaryDir launcher;
    QTemporaryDir game;

    LauncherFolder() {
        const QString program = launcher.path() + QStringLiteral("/RUZivoduv");
        EXPECT_TRUE(QFile::copy(QStringLiteral(RUZIVODUV_PATH), program));
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(RUZIVODUV_PATH)));
        writeBytes(game.path() + QStringLiteral("/Skills.mul"), "skills");
        writeBytes(launcher.path() + QStringLiteral("/UOPfad.dat"), game.path().toUtf8() + "/\r\n");
    }

    void start(QProcess& process, const QString& url) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("RUZ_DEMO_RECORD"));
        process.setProcessEnvironment(env);
        process.start(launcher.path() + QStringLiteral("/RUZivoduv"), {url});
        EXPECT_TRUE(process.waitForStarted());
    }

    // Every file of both folders with its size and time of change.
    QStringList snapshot() const {
        QStringList files;
        for (const QString& root : {launcher.path(), game.path()}) {
            QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                it.next();
                files.append(QStringLiteral("%1 %2 %3")
                                 .arg(it.filePath())
                                 .arg(it.fileInfo().size())
                                 .arg(it.fileInfo().lastModified().toMSecsSinceEpoch()));
            }
        }
        files.sort();
        return files;
    }
};

const QByteArray AlreadyRunning = "In diesem Ordner arbeitet bereits ein RU-Zivoduv.";
const QByteArray CloseTheWindow = "Bitte schließe zuerst sein Fenster.";

// A launcher that hangs (stopped, as a debugger or a frozen desktop leaves it) makes no later
// start hang: each one either asks it to come to the front and ends, or says that another
// launcher works in the folder; `ruz-tool update` says to close the window.
TEST(OneLauncher, AHangingLauncherMakesNoLaterStartHang) {
    RawHttpServer server(holdEveryRequest());
    LauncherFolder folder;
    QProcess window;
    folder.start(window, server.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    ASSERT_GT(window.processId(), 0); // never kill(0, ...): that is the test's own group
    ASSERT_EQ(::kill(static_cast<pid_t>(window.processId()), SIGSTOP), 0);

    // More later starts than a listening socket queues.
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        QProcess later;
        folder.start(later, server.baseUrl());
        QByteArray err;
        ASSERT_TRUE(waitUntil([&] {
            err += later.readAllStandardError();
            return later.state() == QProcess::NotRunning || err.contains(AlreadyRunning);
        }));
        if (later.state() == QProcess::NotRunning) {
            EXPECT_EQ(later.exitCode(), 0) << err.toStdString();
        } else {
            later.kill(); // its message box waits for the player
            later.waitForFinished();
        }
    }
    const ProgramRun update =
        runProgram(QStringLiteral(RUZ_TOOL_PATH),
                   {QStringLiteral("update"), folder.launcher.path(), server.baseUrl()});
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_TRUE(update.err.contains(AlreadyRunning + ' ' + CloseTheWindow))
        << update.err.toStdString();

    signalProgram(window, SIGCONT);
    window.kill();
    window.waitForFinished();
}

TEST(OneLauncher, TwoWindowsAtOnceLeaveOneAtWork) {
    RawHttpServer server(holdEveryRequest());
    LauncherFolder folder;
    QProcess first;
    QProcess second;
    folder.start(first, server.baseUrl());
    folder.start(second, server.baseUrl());
    // One of the two gives way at once, to the other one's window.
    ASSERT_TRUE(waitUntil([&] {
        return first.state() == QProcess::NotRunning || second.state() == QProcess::NotRunning;
    })) << first.readAllStandardError().toStdString()
        << "\n---\n"
        << second.readAllStandardError().toStdString();
    QProcess& gone = first.state() == QProcess::NotRunning ? first : second;
    QProcess& working = &gone == &first ? second : first;
    EXPECT_EQ(gone.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(gone.exitCode(), 0) << gone.readAllStandardError().toStdString();
    // The other one works: its version check is under way.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    EXPECT_EQ(working.state(), QProcess::Running);
    // A third start while it works gives way as well, and asks the server nothing.
    const size_t asked = server.requests().size();
    QProcess third;
    folder.start(third, server.baseUrl());
    ASSERT_TRUE(third.waitForFinished(60000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(server.requests().size(), asked);
    working.kill();
    working.waitForFinished();
}

TEST(OneLauncher, UpdateBesideAWorkingWindowSaysSoAndTouchesNothing) {
    RawHttpServer server(holdEveryRequest());
    LauncherFolder folder;
    QProcess window;
    folder.start(window, server.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    const QStringList before = folder.snapshot();
    const size_t asked = server.requests().size();

    const ProgramRun update =
        runProgram(QStringLiteral(RUZ_TOOL_PATH),
                   {QStringLiteral("update"), folder.launcher.path(), server.baseUrl()});
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_TRUE(update.err.contains(AlreadyRunning)) << update.err.toStdString();
    // Waiting would not help: the window keeps the folder until it is closed.
    EXPECT_TRUE(update.err.contains(CloseTheWindow)) << update.err.toStdString();
    EXPECT_EQ(folder.snapshot(), before);
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_EQ(window.state(), QProcess::Running);
    window.kill();
    window.waitForFinished();
}

TEST(OneLauncher, AKilledLauncherDoesNotBlockTheNextStart) {
    RawHttpServer server(holdEveryRequest());
    LauncherFolder folder;
    QProcess window;
    folder.start(window, server.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    window.kill(); // SIGKILL: nothing of the launcher runs any more
    ASSERT_TRUE(window.waitForFinished());

    // The next update gets past the lock: it fails on the server that is not there, not on the
    // lock.
    const ProgramRun update =
        runProgram(QStringLiteral(RUZ_TOOL_PATH), {QStringLiteral("update"), folder.launcher.path(),
                                                   QStringLiteral("http://127.0.0.1:1/")});
    EXPECT_EQ(update.exitCode, 1);
    EXPECT_FALSE(update.err.contains(AlreadyRunning)) << update.err.toStdString();
    EXPECT_TRUE(update.err.contains("Fehler beim Laden der Versionsdatei"))
        << update.err.toStdString();

    // And the next window works again.
    const size_t asked = server.requests().size();
    QProcess next;
    folder.start(next, server.baseUrl());
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() > asked; }));
    EXPECT_EQ(next.state(), QProcess::Running);
    next.kill();
    next.waitForFinished();
}

} // namespace
