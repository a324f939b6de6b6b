/*
 * Drives GameLaunch, the step after the update, against FakeLaunchHost, which records the status
 * text, log lines, alarm, each mark's state and the close and minimise calls. Each test lays out a
 * launcher folder and a game folder in temporary directories and offers the game folder to a
 * launch. It then calls the server, 1024, settings or start actions. Program starts go through a
 * ProgramStarter: either a recording lambda that returns a chosen result, or the real detached
 * start with shell-script clients that leave a marker file. SetUp swaps the platform error
 * reporter for one that collects messages, so failures without a worded status can be counted.
 */
#include "launch/client_program.h"
#include "launch/game_config.h"
#include "launch/game_launch.h"
#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/error.h"
#include "platform/shell.h"
#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>

using namespace ruz::launch;
using ruz::GameFolder;
using ruz::LauncherFolder;
using ruz::test::readBytes;
using ruz::test::writeBytes;

using ruz::test::FakeLaunchHost;

namespace {

// One call to the ProgramStarter, with the arguments exactly as GameLaunch passed them.
struct StartCall {
    QString file, params, folder;
    int showCmd;
};

class GameLaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(launcherDir.isValid() && gameDir.isValid());
        // Error boxes are collected instead of shown. The previous reporter is kept so TearDown
        // can restore it for later tests in the process.
        previousReporter = ruz::platform::setErrorReporter(
            [this](const QString& message) { errorBoxes.append(message); });
    }
    void TearDown() override { ruz::platform::setErrorReporter(previousReporter); }

    // Folders end in '/', the form LauncherFolder and GameFolder get here and the form the
    // starter's folder argument is compared in.
    QString starterDir() const { return launcherDir.path() + "/"; }
    QString gameFolder() const { return gameDir.path() + "/"; }
    QString game(const QString& name) const { return gameFolder() + name; }

    // The launch once the update has ended ready: the main server chosen, the 1024 switch off.
    GameLaunch readyLaunch(ProgramStarter starter, std::function<void()> openSettings = {}) {
        // The one fake serves all three host roles, so every effect of the launch lands in the
        // same record.
        GameLaunch launch(LauncherFolder(starterDir()), host, host, host, std::move(openSettings),
                          std::move(starter));
        // Offering the folder is what the update does when it ends ready; false leaves the 1024
        // switch off, so the record's plain client is the one chosen.
        launch.offer(GameFolder(gameFolder()), false);
        return launch;
    }

    // A game folder as the patch cycle leaves it, with two fake clients that note the folder they
    // were started in.
    void makeGameFolder(const QByteArray& versionRecord = "2.5.0|client.sh|client1024.sh|") {
        // The version record's '|' fields are taken here as version, client and 1024 client; the
        // default names the two scripts made just below.
        writeBytes(game("uo.cfg"), "Width=640\r\nAcctID=alt\r\n");
        writeBytes(game("login.cfg"), "LoginServer=old-login.example.net,2593\r\n");
        writeBytes(game("RUZivoduvLokal.txt"), versionRecord + "\r\n");
        makeClient(game("client.sh"));
        makeClient(game("client1024.sh"));
    }

    static void makeClient(const QString& path) {
        const QString marker = QFileInfo(path).fileName() + ".started";
        // The script writes pwd to a .tmp file and renames it, so waitForStart never reads a
        // half-written marker. The marker path is relative, so the file lands in the client's
        // working folder.
        writeBytes(path, ("#!/bin/sh\npwd > '" + marker + ".tmp' && mv '" + marker + ".tmp' '" +
                          marker + "'\n")
                             .toUtf8());
        // Owner-only execute permission is enough for the real detached start to run the script.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The folder the client was started in, once its marker appears (bounded wait).
    static QString waitForStart(const QString& markerPath) {
        // Polls every 20 ms for up to 15 s. An empty result means the client never ran, and that
        // then fails the folder comparison.
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(markerPath) && timer.elapsed() < 15000)
            QThread::msleep(20);
        if (!QFile::exists(markerPath))
            return QString();
        return QString::fromUtf8(readBytes(markerPath)).trimmed();
    }

    void writeSettings(const QString& account, const QString& password, bool close) {
        SettingsValues values;
        values.accountName = account;
        values.password = password;
        values.closeAfterStart = close;
        // The file the launch reads at start, with the account, the password and the
        // close-after-start choice.
        settingsFile(values).write(settingsFilePath(starterDir()));
    }

    // Starts nothing: it records the call and reports result, where false stands for a client that
    // failed to start.
    ProgramStarter recordingStarter(bool result = true) {
        return [this, result](const QString& file, const QString& params, const QString& folder,
                              int showCmd) {
            starts.push_back({file, params, folder, showCmd});
            return result;
        };
    }

    QTemporaryDir launcherDir;
    QTemporaryDir gameDir;
    FakeLaunchHost host;
    QStringList errorBoxes;
    std::vector<StartCall> starts;
    ruz::platform::ErrorReporter previousReporter;
};

QString canonical(const QString& path) {
    // Resolves symbolic links, so the temporary path and the pwd printed by the script compare
    // equal.
    return QFileInfo(path).canonicalFilePath();
}

} // namespace

// No folder is offered here, yet each choose call still turns its own mark on and the other two
// off.
TEST_F(GameLaunchTest, ServerMarksChooseExactlyOneServer) {
    GameLaunch launch(LauncherFolder(starterDir()), host, host, host, {}, recordingStarter());
    launch.chooseBuildServer();
    EXPECT_EQ(launch.choice().server, Server::Build);
    EXPECT_EQ(host.marksOn, (std::map<Mark, bool>{
                                {Mark::Main, false}, {Mark::Build, true}, {Mark::Test, false}}));
    launch.chooseTestServer();
    EXPECT_EQ(launch.choice().server, Server::Test);
    EXPECT_TRUE(host.marksOn[Mark::Test]);
    EXPECT_FALSE(host.marksOn[Mark::Build]);
    launch.chooseMainServer();
    EXPECT_EQ(launch.choice().server, Server::Main);
    EXPECT_TRUE(host.marksOn[Mark::Main]);
    EXPECT_FALSE(host.marksOn[Mark::Test]);
}

// Each toggle flips both the choice and the host's mark.
TEST_F(GameLaunchTest, The1024SwitchToggles) {
    GameLaunch launch = readyLaunch(recordingStarter());
    launch.toggleClient1024();
    EXPECT_TRUE(launch.choice().client1024);
    EXPECT_TRUE(host.marksOn[Mark::Client1024]);
    launch.toggleClient1024();
    EXPECT_FALSE(launch.choice().client1024);
    EXPECT_FALSE(host.marksOn[Mark::Client1024]);
}

TEST_F(GameLaunchTest, SettingsButtonOpensTheDialog) {
    int opened = 0;
    GameLaunch launch = readyLaunch(recordingStarter(), [&] { ++opened; });
    launch.showSettings();
    EXPECT_EQ(opened, 1);
}

// The whole launch with the real program start: the game files are rewritten, the client chosen
// by the 1024 switch runs in the game folder, and the launcher closes as the settings ask.
TEST_F(GameLaunchTest, StartsTheChosenClientInTheGameFolderAndCloses) {
    struct Case {
        bool client1024;
        const char* started;
        const char* notStarted;
    } cases[] = {{true, "client1024.sh", "client.sh"}, {false, "client.sh", "client1024.sh"}};
    // Both positions of the 1024 switch are run; in each, the other client's marker must stay
    // absent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        makeGameFolder();
        // Markers from the previous case are removed so each case's start is its own.
        QFile::remove(game(QString(c.started) + ".started"));
        QFile::remove(game(QString(c.notStarted) + ".started"));
        writeSettings("Spieler", "geheim", true);
        host.closeCalls = host.minimiseCalls = 0;

        // The real detached start, so the script truly runs in the folder GameLaunch hands over.
        GameLaunch launch = readyLaunch(ruz::platform::startDetachedProgram);
        // Offering again sets the case's 1024 position over the false readyLaunch gave.
        launch.offer(GameFolder(gameFolder()), c.client1024);
        launch.chooseBuildServer();
        launch.startGame();

        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join('\n').toStdString();
        EXPECT_EQ(canonical(waitForStart(game(QString(c.started) + ".started"))),
                  canonical(gameDir.path()));
        EXPECT_FALSE(QFile::exists(game(QString(c.notStarted) + ".started")));
        // The account file holds the password encoded, as in the password table test, not as
        // typed.
        EXPECT_EQ(readBytes(game("uo.cfg")),
                  QByteArray("Width=640\r\nAcctID=Spieler\r\nAcctPassword=trurvz\r\n"
                             "RememberAcctPW=on\r\n"));
        // Port 5006 because the build server was chosen before the start.
        EXPECT_EQ(readBytes(game("login.cfg")),
                  QByteArray(";Loginzeile generiert durch RU-Zivoduv\r\nLoginServer=") +
                      LoginServerLine::shardHost().toUtf8() +
                      ",5006\r\n;LoginServer=old-login.example.net,2593\r\n");
        EXPECT_EQ(host.closeCalls, 1);
        EXPECT_EQ(host.minimiseCalls, 0);
        EXPECT_FALSE(host.alarm);
    }
}

// Without a settings file, the launch minimises as if close-after-start were off.
TEST_F(GameLaunchTest, CloseOrMinimiseAsTheSettingsSay) {
    struct Case {
        const char* what;
        bool settingsFile;
        bool close;
        int closed, minimised;
    } cases[] = {
        {"close after start", true, true, 1, 0},
        {"stay", true, false, 0, 1},
        {"no settings file", false, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeGameFolder();
        QFile::remove(settingsFilePath(starterDir()));
        if (c.settingsFile)
            writeSettings("Spieler", "pw", c.close);
        host.closeCalls = host.minimiseCalls = 0;
        starts.clear();
        GameLaunch launch = readyLaunch(recordingStarter());
        launch.startGame();
        ASSERT_EQ(starts.size(), 1u);
        // The starter gets the bare file name, no parameters, the game folder and show command 1.
        EXPECT_EQ(starts[0].file, "client.sh");
        EXPECT_EQ(starts[0].params, "");
        EXPECT_EQ(starts[0].folder, gameFolder());
        EXPECT_EQ(starts[0].showCmd, 1);
        EXPECT_EQ(host.closeCalls, c.closed);
        EXPECT_EQ(host.minimiseCalls, c.minimised);
    }
}

// With no settings there is no account to write, so uo.cfg keeps its bytes, while login.cfg still
// gets the main server's 5005 and the client starts once.
TEST_F(GameLaunchTest, WithoutSettingsFileUoCfgStaysAndLoginCfgIsWritten) {
    makeGameFolder();
    GameLaunch launch = readyLaunch(recordingStarter());
    launch.startGame();
    EXPECT_EQ(readBytes(game("uo.cfg")), QByteArray("Width=640\r\nAcctID=alt\r\n"));
    EXPECT_TRUE(readBytes(game("login.cfg")).contains(",5005\r\n"));
    EXPECT_EQ(starts.size(), 1u);
    EXPECT_EQ(host.minimiseCalls, 1);
}

// The missing record stops the launch with a worded alarm and one log line, but only after both
// config files were rewritten, and it raises no error box.
TEST_F(GameLaunchTest, MissingLocalVersionFileStopsWithAMessage) {
    makeGameFolder();
    QFile::remove(game("RUZivoduvLokal.txt"));
    writeSettings("Spieler", "geheim", true);
    GameLaunch launch = readyLaunch(recordingStarter());
    launch.startGame();

    EXPECT_TRUE(host.alarm);
    EXPECT_EQ(host.status, "Die Datei RUZivoduvlokal.txt fehlt in deiner UO-Installation. Starte "
                           "den RUZivoduv bitte einmal neu.");
    EXPECT_EQ(host.logLines, QStringList{"Datei RUZivoduvlokal.txt fehlt lokal (Button1)"});
    EXPECT_TRUE(starts.empty());
    EXPECT_EQ(host.closeCalls + host.minimiseCalls, 0);
    // The game files were rewritten all the same.
    EXPECT_TRUE(readBytes(game("uo.cfg")).contains("AcctID=Spieler\r\n"));
    EXPECT_TRUE(readBytes(game("login.cfg")).startsWith(";Loginzeile generiert durch RU-Zivoduv"));
    EXPECT_TRUE(errorBoxes.isEmpty());
}

// The client's name comes from the download server's version record: only a program file lying
// in the game folder is started.
TEST_F(GameLaunchTest, RefusesAClientNameThatIsNoFileInTheGameFolder) {
    // Names with path parts, parent or current folder, empty, a missing file, a control byte and a
    // subfolder. A real executable lies in sub/, so those cases fail only because of where the
    // name points.
    const QByteArray names[] = {
        "../evil.sh", "/bin/sh", "sub/client.sh", "sub\\client.sh", "C:client.sh", "..",
        ".",          "",        "fehlt.exe",     "client\x01.sh",  "sub"};
    QDir(gameDir.path()).mkdir("sub");
    makeClient(game("sub/client.sh"));
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toStdString());
        makeGameFolder("2.5.0|" + name + "|x|");
        // Host state from the previous name is reset so each case's alarm and log line are its
        // own.
        host.alarm = false;
        host.logLines.clear();
        starts.clear();
        GameLaunch launch = readyLaunch(recordingStarter());
        launch.startGame();
        EXPECT_TRUE(starts.empty());
        EXPECT_TRUE(host.alarm);
        EXPECT_TRUE(host.status.contains("RUZivoduvlokal.txt"));
        ASSERT_EQ(host.logLines.size(), 1);
        EXPECT_TRUE(host.logLines[0].endsWith("(Button1)"));
        // The control byte read from the record must not reach the log.
        EXPECT_FALSE(host.logLines[0].contains('\x01'));
        EXPECT_EQ(host.closeCalls + host.minimiseCalls, 0);
        EXPECT_TRUE(errorBoxes.isEmpty());
    }
}

TEST_F(GameLaunchTest, AProgramOutsideTheGameFolderNeverRuns) {
    QTemporaryDir outside;
    makeClient(outside.filePath("evil.sh"));
    // A '..' path from the game folder to an executable script outside it.
    const QString relative = QDir(gameDir.path()).relativeFilePath(outside.filePath("evil.sh"));
    makeGameFolder("2.5.0|" + relative.toUtf8() + "|x|");
    GameLaunch launch = readyLaunch(recordingStarter());
    launch.startGame();
    EXPECT_TRUE(host.alarm);
    // Refused before any start is asked for: nothing can run, now or later.
    EXPECT_TRUE(starts.empty());
    EXPECT_FALSE(QFile::exists(outside.filePath("evil.sh.started")));
}

// The record names CLIENT.SH, but the starter gets the name as it lies on disk.
TEST_F(GameLaunchTest, ClientNameFoundWhateverItsCase) {
    makeGameFolder("2.5.0|CLIENT.SH|x|");
    GameLaunch launch = readyLaunch(recordingStarter());
    launch.startGame();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].file, "client.sh");
}

// A false start result gives an alarm naming the client and one log line, and the launcher neither
// closes nor minimises despite close-after-start.
TEST_F(GameLaunchTest, AClientThatDoesNotStartKeepsTheLauncherOpen) {
    makeGameFolder();
    writeSettings("Spieler", "pw", true);
    GameLaunch launch = readyLaunch(recordingStarter(false));
    launch.startGame();
    EXPECT_TRUE(host.alarm);
    EXPECT_TRUE(host.status.contains("client.sh"));
    ASSERT_EQ(host.logLines.size(), 1);
    EXPECT_TRUE(host.logLines[0].endsWith("(Button1)"));
    EXPECT_EQ(host.closeCalls + host.minimiseCalls, 0);
}

// Failures without a worded status (a missing config file, or a settings file short of its third
// line) each reach the error reporter exactly once, start nothing, set no alarm, and leave the
// launcher open.
TEST_F(GameLaunchTest, FailuresTheLaunchDoesNotWordReachTheErrorBox) {
    struct Case {
        const char* what;
        QByteArray settings; // empty: no Optionen.dat
        bool uoCfg, loginCfg;
    } cases[] = {
        {"uo.cfg missing", "a\r\nb\r\n1\r\n", false, true},
        {"settings file without its third line", "a\r\nb\r\n", true, true},
        {"login.cfg missing", "a\r\nb\r\n1\r\n", true, false},
        {"login.cfg missing, no settings", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeGameFolder();
        QFile::remove(settingsFilePath(starterDir()));
        if (!c.settings.isEmpty())
            writeBytes(settingsFilePath(starterDir()), c.settings);
        if (!c.uoCfg)
            QFile::remove(game("uo.cfg"));
        if (!c.loginCfg)
            QFile::remove(game("login.cfg"));
        errorBoxes.clear();
        starts.clear();
        host.closeCalls = host.minimiseCalls = 0;
        GameLaunch launch = readyLaunch(recordingStarter());
        launch.startGame();
        EXPECT_EQ(errorBoxes.size(), 1);
        EXPECT_TRUE(starts.empty());
        EXPECT_EQ(host.closeCalls + host.minimiseCalls, 0);
        // Where login.cfg exists, it is left untouched in these cases, so the launch stops before
        // writing it.
        if (c.loginCfg) {
            EXPECT_EQ(readBytes(game("login.cfg")),
                      QByteArray("LoginServer=old-login.example.net,2593\r\n"));
        }
        EXPECT_FALSE(host.alarm);
    }
}
