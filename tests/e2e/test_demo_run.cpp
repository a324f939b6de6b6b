// The unattended demo as scripts/demo.sh runs it without a display: the shard's copy of the
// launcher as a child process on Qt's offscreen platform, its download folder served by
// `ruz-tool serve`, the recorder printing each status text, saving a picture per stage and
// pressing start on "Bauserver".
#include "e2e_support.h"

#include <QDir>
#include <QImage>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

using namespace ruz;
using namespace ruz::test;

namespace {

class DemoRun : public ::testing::Test {
protected:
    void TearDown() override {
        server.terminate();
        server.waitForFinished();
    }
    // Runs the launcher to its end with the recorder on; returns its exit code.
    int runLauncher(const DemoShard& shard) {
        server.start(RUZ_TOOL_PATH, {"serve", shard.download()});
        if (!server.waitForReadyRead(20000))
            return -1;
        const QString url = QString::fromUtf8(server.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("RUZ_DEMO_RECORD", pictures.path());
        env.insert("RUZ_DEMO_START", "Bauserver");
        env.remove("RUZ_DEMO_CLIENT_REPORT");
        // The exit code is the recorder's verdict; leaks are the in-process tests' business.
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        launcher.setProcessEnvironment(env);
        launcher.start(shard.launcher() + "RUZivoduv", {url});
        if (!launcher.waitForFinished(120000))
            return -1;
        out = QString::fromUtf8(launcher.readAllStandardOutput() + launcher.readAllStandardError());
        return launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1;
    }
    QStringList pictureFiles() const {
        return QDir(pictures.path()).entryList({"*.png"}, QDir::Files, QDir::Name);
    }

    QProcess server;
    QProcess launcher;
    QTemporaryDir pictures;
    QString out;
};

// A player without the game: an empty game folder, one question answered, one wait, and the game
// client starts from the installed folder.
TEST_F(DemoRun, AnEmptyGameFolderIsInstalledAfterOneQuestionAndTheClientStarts) {
    DemoShard shard;
    ASSERT_TRUE(QDir(shard.game()).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(shard.game()));
    ASSERT_EQ(runLauncher(shard), 0) << out.toStdString();
    for (const char* line : {"? Im Verzeichnis \"", "[demo] Klick auf \"Installieren\"",
                             "* Installation: Die Datei Map0.mul wird geladen (Datei ",
                             "* Deine installierte Version ist spielbereit."})
        EXPECT_TRUE(out.contains(line)) << line << "\n" << out.toStdString();
    ASSERT_TRUE(LauncherWindow::waitUntil(
        [&] { return pictureFiles().join(' ').contains("spielclient"); }, 30000))
        << pictureFiles().join(' ').toStdString() << "\n"
        << out.toStdString();
    EXPECT_TRUE(pictureFiles().join(' ').contains("frage-installieren"));
}

TEST_F(DemoRun, PrintsEachStatusSavesEachStageAndStartsTheClient) {
    DemoShard shard;
    ASSERT_EQ(runLauncher(shard), 0) << out.toStdString();
    for (const char* line :
         {"* *** Prüfung der installierten Version ***", "* Die derzeitige UO-Version ist 2.3",
          "  | Prüfe Skills.mul ... in Ordnung",
          "  | Fertig: 2 Dateien geschrieben. Version 2.5 ist eingespielt.",
          "* Deine installierte Version ist spielbereit."})
        EXPECT_TRUE(out.contains(line)) << line << "\n" << out.toStdString();
    // The client runs detached and saves its own picture.
    ASSERT_TRUE(LauncherWindow::waitUntil(
        [&] { return pictureFiles().join(' ').contains("spielclient"); }, 30000))
        << pictureFiles().join(' ').toStdString() << "\n"
        << out.toStdString();

    const QStringList files = pictureFiles();
    const QStringList stages{"pruefung-der-installierten-version",
                             "die-derzeitige-uo-version-ist-2-3",
                             "dididorid-patcher",
                             "deine-installierte-version-ist-spielbereit",
                             "bauserver-gewaehlt",
                             "spielclient"};
    qsizetype at = -1;
    for (const QString& stage : stages) {
        qsizetype found = -1;
        for (qsizetype i = at + 1; i < files.size() && found < 0; ++i)
            if (files[i].contains(stage))
                found = i;
        EXPECT_GE(found, 0) << stage.toStdString() << " after " << at << " in "
                            << files.join(' ').toStdString();
        at = std::max(at, found);
    }
    for (const QString& file : files) {
        const QImage picture(pictures.filePath(file));
        EXPECT_FALSE(picture.isNull()) << file.toStdString();
        if (!file.contains("spielclient")) {
            EXPECT_EQ(picture.size(), QSize(604, 456)) << file.toStdString();
        }
    }
}

TEST_F(DemoRun, EndsWithTheFailureMessageWhenThePatchToolReportsAFatalError) {
    DemoShard shard({"--fail"});
    EXPECT_EQ(runLauncher(shard), 3) << out.toStdString();
    EXPECT_TRUE(out.contains("  | Fataler Fehler: Skills.mul 2.5 ist auf dem Server beschädigt"))
        << out.toStdString();
    EXPECT_TRUE(out.contains("* Schwerwiegender Fehler..."));
    EXPECT_TRUE(pictureFiles().join(' ').contains("schwerwiegender-fehler"));
}

} // namespace
