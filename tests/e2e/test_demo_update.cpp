// The player's whole story against real servers: the demo shard served by nginx (directly and
// through an authenticating proxy), the real main window on an X server, the demo patch tool and
// the demo game client as real child processes.
#include "e2e_support.h"

#include "launch/settings_file.h"
#include "platform/textfile.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace ruz;
using namespace ruz::test;

namespace {

// The ready state with the update ended.
bool waitForReady(LauncherWindow& launcher) {
    // Polls until three things hold at the same moment: the status text equals ReadyText, the
    // start button is enabled, and updateEnded reports the update over. The result of waitUntil is
    // passed on, so a timeout gives false and the caller's ASSERT prints the last status.
    return LauncherWindow::waitUntil([&] {
        return launcher.status() == ReadyText && launcher->startButton->isEnabled() &&
               updateEnded(*launcher);
    });
}

// The launcher's temporary files: what the clean-up must leave behind none of.
QStringList temporaryFiles(const QString& folder) {
    // Lists only the plain files directly in the folder that match these patterns. DIDidorid.exe
    // is matched by its full name and the rest by their ending, so an empty list means the
    // clean-up left none of them behind.
    return QDir(folder).entryList({"*.txt", "*.crc", "*.zip", "*.pat", "DIDidorid.exe"},
                                  QDir::Files);
}

// Each test gets a new report folder and an empty status record. The environment passes the report
// path on to the demo game client, which the launcher starts.
class DemoUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // reportDir is a member and is built before SetUp runs, so its folder already exists here
        // and is removed together with the fixture.
        clientReport = reportDir.filePath("client.txt");
        // The 1 overwrites any value an earlier test left behind. The path is encoded with the
        // file system's encoding so that the child process opens the same file.
        setenv("RUZ_DEMO_CLIENT_REPORT", QFile::encodeName(clientReport).constData(), 1);
        // Any proxy from the surrounding environment is removed, so the only proxy in play is the
        // one a test writes into the settings file.
        unsetenv("http_proxy");
    }
    // Unset again so the report path does not carry over into later tests in the same process.
    void TearDown() override { unsetenv("RUZ_DEMO_CLIENT_REPORT"); }

    // Records every status text the window shows.
    void watchStatus(LauncherWindow& launcher) {
        // The status area is the connection's context object, so the connection ends when the
        // window is destroyed. On every change the full status text is appended, which means
        // repeated texts are recorded once for each change.
        QObject::connect(launcher->statusArea, &QPlainTextEdit::textChanged, launcher->statusArea,
                         [this, &launcher] { statuses.append(launcher.status()); });
    }
    // Matches a substring in any status seen along the way, not only in the final one. Returns
    // false when nothing has been recorded.
    bool statusSeen(const QString& part) const {
        for (const QString& s : statuses)
            if (s.contains(part))
                return true;
        return false;
    }
    QStringList clientLines() {
        // Waits up to 20000 ms for the client to write its report. The result of the wait is not
        // checked here; callers assert instead that the returned list is not empty.
        LauncherWindow::waitUntil([&] { return QFileInfo::exists(clientReport); }, 20000);
        // SkipEmptyParts keeps a trailing newline from adding an empty last line. A "\r" before
        // the newline would stay part of each line.
        return QString::fromUtf8(readBytes(clientReport)).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir reportDir;
    QString clientReport;
    QStringList statuses;
};

TEST_F(DemoUpdate, UpdatesFromBaseToCurrentThenStartsTheClientOnTheChosenServer) {
    DemoShard shard;
    Nginx nginx(shard.download());
    {
        // This one walks the chain at the window's own pace.
        LauncherWindow launcher(shard.launcher(), nginx.url(), LauncherWindow::Pace::Real);
        // Connected before the first wait, so the statuses of the whole first run are captured.
        watchStatus(launcher);
        ASSERT_TRUE(waitForReady(launcher)) << launcher.status().toStdString();
        EXPECT_TRUE(launcher.errors.isEmpty()) << launcher.errors.join('\n').toStdString();
        // These three intermediate statuses show that the chain went from the base 2.3 through
        // each patch step to 2.5, not only that it ended in the ready state.
        EXPECT_TRUE(statusSeen("Die derzeitige UO-Version ist 2.3"));
        EXPECT_TRUE(statusSeen("Patch von Version 2.3 auf Version 2.4"));
        EXPECT_TRUE(statusSeen("Fertig: 2 Dateien geschrieben. Version 2.5 ist eingespielt."));
        EXPECT_FALSE(launcher->statusIsYellow());
    }
    // The local version file records 2.5 and both client program names, with every field ended by
    // "|".
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"),
              QStringList{"2.5|client.exe|client1024.exe|"});
    // verify checks the game folder against the served CRC list and prints the version it matches.
    EXPECT_EQ(ruzTool({"verify", shard.download() + "CRC32liste.txt", shard.game()}).out, "2.5\n");
    EXPECT_TRUE(temporaryFiles(shard.launcher()).isEmpty())
        << temporaryFiles(shard.launcher()).join(' ').toStdString();
    // After the chain uopatch.exe is gone while uopatch.xxx is present, and patpat.def has been
    // removed.
    EXPECT_TRUE(QFileInfo::exists(shard.game() + "uopatch.xxx"));
    EXPECT_FALSE(QFileInfo::exists(shard.game() + "uopatch.exe"));
    EXPECT_FALSE(QFileInfo::exists(shard.game() + "patpat.def"));
    // A 206 answer means the patch archive was fetched with a range request.
    EXPECT_TRUE(nginx.accessLog().contains("GET /patch-2.4 HTTP/1.1\" 206"));

    // The second start finds the installation current: no list, no patch, straight to ready.
    statuses.clear();
    // The length of the access log so far, so that mid() cuts out only the requests of the second
    // run.
    const qsizetype logBefore = nginx.accessLog().size();
    // This time the window runs at its default pace, not at Pace::Real.
    LauncherWindow launcher(shard.launcher(), nginx.url());
    watchStatus(launcher);
    ASSERT_TRUE(waitForReady(launcher)) << launcher.status().toStdString();
    // The absence of this status shows that the second run reported no version step.
    EXPECT_FALSE(statusSeen("Prüfe auf Version"));
    const QString secondRequests = nginx.accessLog().mid(logBefore);
    EXPECT_TRUE(secondRequests.contains("/RUZivoduvServer.txt"));
    // The version file is fetched, but the CRC list is not, because the installation is already
    // current.
    EXPECT_FALSE(secondRequests.contains("CRC32liste.txt"));

    // "Bauserver", then start: the game's files get the account and the server, the client runs.
    click(launcher->buildServerCaption);
    // Clicking the caption sets the build server as the launch choice, which the start then writes
    // into the game's files.
    EXPECT_EQ(launcher->gameLaunch().choice().server, launch::Server::Build);
    click(launcher->startButton);
    // uo.cfg is read straight after the click, so the test relies on the start having written the
    // file before click returns.
    const QStringList uoCfg = fileLines(shard.game() + "uo.cfg");
    EXPECT_TRUE(uoCfg.contains("AcctID=Avatar"));
    EXPECT_TRUE(uoCfg.contains("RememberAcctPW=on"));
    // Only the first two lines of login.cfg are compared: the marker comment and the login server
    // of the build server.
    EXPECT_EQ(fileLines(shard.game() + "login.cfg").mid(0, 2),
              (QStringList{";Loginzeile generiert durch RU-Zivoduv",
                           "LoginServer=login.theqm.example,5006"}));

    // The ready state of the version check turns the "1024 Client" option on.
    const QStringList client = clientLines();
    // An empty list means the client never wrote a report within the wait in clientLines.
    ASSERT_FALSE(client.isEmpty());
    EXPECT_TRUE(client.contains("Programm: client1024.exe"));
    EXPECT_TRUE(client.contains("Account: Avatar"));
    EXPECT_TRUE(client.contains("Loginserver: LoginServer=login.theqm.example,5006"));
    EXPECT_TRUE(client.contains("Spielordner: " + shard.game()));
    // Takes the AcctPassword= line that the launcher wrote to uo.cfg, or an empty string when
    // there is none, in which case passwordLine is only the prefix.
    const QString passwordLine = "Passwortzeile: " + [&] {
        for (const QString& l : uoCfg)
            if (l.startsWith("AcctPassword="))
                return l;
        return QString();
    }();
    EXPECT_TRUE(client.contains(passwordLine)) << passwordLine.toStdString();
    // Rules out a password line with nothing after the "=", which would otherwise match a client
    // that reported an empty password.
    EXPECT_NE(passwordLine, "Passwortzeile: AcctPassword=");
    // The window is hidden after the start, as Optionen.dat asks.
    EXPECT_FALSE(launcher->isVisible()); // Optionen.dat asks to close after the start
}

TEST_F(DemoUpdate, ThroughAnAuthenticatingProxyFromTheSettings) {
    DemoShard shard;
    Nginx nginx(shard.download());
    TinyProxy proxy("spieler", "pr0xy-geheim");
    saveSettingsWithProxy(shard.launcher(), proxy, "spieler", "pr0xy-geheim");

    LauncherWindow launcher(shard.launcher(), nginx.url());
    ASSERT_TRUE(waitForReady(launcher))
        << launcher.status().toStdString() << "\nerrors:\n"
        << launcher.errors.join('\n').toStdString() << "\nlog book:\n"
        << (QFile::exists(shard.launcher() + "Errorlog.dat")
                ? fileLines(shard.launcher() + "Errorlog.dat").join("\n").toStdString()
                : std::string("(none)"))
        << "\nproxy log:\n"
        << proxy.log().toStdString() << "\nnginx access log:\n"
        << nginx.accessLog().toStdString() << "\nnginx error log:\n"
        << nginx.errorLog().toStdString();
    EXPECT_EQ(fileLines(shard.game() + "RUZivoduvLokal.txt"),
              QStringList{"2.5|client.exe|client1024.exe|"});
    EXPECT_TRUE(proxy.log().contains("patch-2.3")) << proxy.log().toStdString();
    EXPECT_TRUE(nginx.accessLog().contains("GET /patch-2.4"));
}

TEST_F(DemoUpdate, AWrongProxyPasswordStopsAtTheVersionCheck) {
    DemoShard shard;
    Nginx nginx(shard.download());
    TinyProxy proxy("spieler", "pr0xy-geheim");
    launch::SettingsValues settings;
    settings.proxyEnabled = true;
    settings.proxyHost = proxy.host();
    settings.proxyPort = QString::number(proxy.port());
    settings.proxyUser = "spieler";
    settings.proxyPassword = "falsch";
    launch::settingsFile(settings).write(launch::settingsFilePath(shard.launcher()));

    LauncherWindow launcher(shard.launcher(), nginx.url());
    ASSERT_TRUE(LauncherWindow::waitUntil([&] { return launcher->statusIsYellow(); }));
    EXPECT_EQ(launcher.status(),
              "Serververbindung nicht möglich. Eventuell falscher Serverpfad. Proxy?");
    EXPECT_TRUE(launcher->settingsButton->isEnabled());
    EXPECT_FALSE(launcher->startButton->isEnabled());
    EXPECT_FALSE(nginx.accessLog().contains("RUZivoduvServer.txt"));
    EXPECT_FALSE(QFileInfo::exists(shard.game() + "RUZivoduvLokal.txt"));
}

TEST_F(DemoUpdate, APatchThatReportsAFatalErrorStopsTheChainAndCleansUp) {
    DemoShard shard({"--fail"});
    Nginx nginx(shard.download());
    LauncherWindow launcher(shard.launcher(), nginx.url());
    ASSERT_TRUE(LauncherWindow::waitUntil([&] {
        return launcher->statusIsYellow() && updateEnded(*launcher) &&
               temporaryFiles(shard.launcher()).isEmpty();
    })) << launcher.status().toStdString();
    EXPECT_TRUE(launcher.status().startsWith("Schwerwiegender Fehler..."))
        << launcher.status().toStdString();
    const QString log = platform::fromAnsi(readBytes(shard.launcher() + "Errorlog.dat"));
    EXPECT_TRUE(log.contains("Der DIDidorid hat einen fatalen Fehler gemeldet"));
    EXPECT_TRUE(log.contains("Fataler Fehler: Skills.mul 2.5 ist auf dem Server beschädigt"));
    EXPECT_FALSE(launcher->startButton->isEnabled());
    // The first step went through; the game is left at 2.4 and no version is recorded.
    EXPECT_EQ(ruzTool({"verify", shard.download() + "CRC32liste.txt", shard.game()}).out, "2.4\n");
    EXPECT_FALSE(QFileInfo::exists(shard.game() + "RUZivoduvLokal.txt"));
}

} // namespace
