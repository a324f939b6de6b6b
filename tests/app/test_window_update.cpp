// The update through the real window offscreen: what the window shows of a whole update and what
// closing it does to a run. A real HTTP server on loopback serves the shard's files (real ZIP
// patch archives holding a fake patch tool, a shell script named DIDidorid.exe), and the tool runs
// as a real child process on temporary launcher and game folders. What the engine does (files,
// requests, log lines, status texts, failures, outcomes) is tested without a window in
// tests/patch/test_update_engine.cpp.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "patch/test_patch_cycle_support.h"
#include "support/http_test_server.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace ruz;
using namespace ruz::test::chain_shard;
using namespace ruz::test::status_texts;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::requested;
using ruz::test::serveChainShard;
using ruz::test::writeBytes;

namespace {

struct WindowUpdate : ::testing::Test {
    std::unique_ptr<HttpTestServer> server = std::make_unique<HttpTestServer>();
    std::unique_ptr<LauncherFixture> f;
    QStringList memoTexts;

    // A launcher folder with its settings, and a game folder at version A.
    void start() {
        f = std::make_unique<LauncherFixture>(QStringList{server->baseUrl()});
        f->fastUpdate();
        installVersionA(f->starterDir(), f->gameFolder());
        QObject::connect(f->window->statusArea, &QPlainTextEdit::textChanged,
                         [this] { memoTexts << f->memo(); });
    }
    // The update has ended, with an outcome.
    bool finished() const { return f->window->engine().outcome().has_value(); }
};

} // namespace

// The one whole update through the window: from showing it to the ready state, with every stage
// told in the status area and the tool's reports shown as they come.
TEST_F(WindowUpdate, OutdatedGameIsPatchedToTheCurrentVersionFromShowingTheWindow) {
    serveChainShard(*server);
    start();
    app::MainWindow& w = *f->window;
    w.show();
    // statusHeading while the tool runs.
    QStringList labels;
    ASSERT_TRUE(LauncherFixture::waitUntil(
        [&] {
            if (labels.isEmpty() || labels.last() != w.statusHeading->text())
                labels << w.statusHeading->text();
            return finished();
        },
        60000))
        << f->memo().toStdString();

    EXPECT_EQ(f->memo(), Ready);
    EXPECT_FALSE(w.statusIsYellow());
    for (app::PictureControl* c : {w.mainServerMark, w.buildServerMark, w.testServerMark,
                                   w.client1024Mark, w.startButton, w.settingsButton})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(w.mainServerMark->picture().toImage(), w.markPictures[1].toImage());
    for (app::PictureControl* c : {w.buildServerMark, w.testServerMark, w.client1024Mark})
        EXPECT_EQ(c->picture().toImage(), w.markPictures[0].toImage());
    EXPECT_EQ(w.statusHeading->text(), "Installationspfad: " + f->gameFolder());
    EXPECT_TRUE(labels.contains(Patching)) << labels.join("\n|").toStdString();
    EXPECT_TRUE(f->updateEnded());
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtC);

    // The memo told each stage, the tool's reports without the line ending that would open an
    // empty line below them.
    const qsizetype installed = memoTexts.indexOf("Die derzeitige UO-Version ist A");
    const qsizetype reportA = memoTexts.indexOf("Patch patchA.pat angewendet", installed);
    const qsizetype reportB = memoTexts.indexOf("Patch patchB.pat angewendet", reportA);
    const qsizetype ready = memoTexts.indexOf(Ready, reportB);
    for (qsizetype at : {installed, reportA, reportB, ready})
        EXPECT_GE(at, 0) << memoTexts.join("\n|").toStdString();
}

TEST_F(WindowUpdate, ClosingTheWindowDuringADownloadEndsTheUpdateThere) {
    // A big archive that the server sends slowly; the player closes the window meanwhile.
    const QByteArray archive = makeZip({{"DIDidorid.exe", ruz::test::applyingTool(), true},
                                        {"patchA.pat", patchFile({{"art.mul", ArtB}})},
                                        {"daten.bin", ruz::test::patternBytes(600000)}},
                                       true);
    serveChainShard(*server);
    start();
    ruz::test::ServedFile slow(archive);
    slow.pauseMsPerPart = 50;
    auto file = std::make_shared<const ruz::test::ServedFile>(slow);
    app::MainWindow* window = f->window;
    std::atomic<bool> asked{false};
    server->setHandler("/patchA",
                       [window, file, &asked](const httplib::Request& req, httplib::Response& res) {
                           if (req.method == "GET" && !asked.exchange(true))
                               QMetaObject::invokeMethod(
                                   window, [window] { window->close(); }, Qt::QueuedConnection);
                           HttpTestServer::serve(req, res, file);
                       });
    window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([&] { return asked && !window->isVisible(); }, 60000));

    // The stage has returned: the download was left unfinished and nothing can follow it.
    ASSERT_TRUE(LauncherFixture::waitUntil([this] { return finished(); }));
    EXPECT_EQ(window->engine().outcome()->kind, patch::UpdateOutcome::Kind::Cancelled);
    EXPECT_FALSE(QFile::exists(f->launcherFile("patchA")));
    EXPECT_FALSE(QFile::exists(f->launcherFile("DIDidorid.exe")));
    EXPECT_FALSE(requested(*server, "/patchB"));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtA);
    EXPECT_FALSE(window->statusIsYellow());
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
}

TEST_F(WindowUpdate, ClosingTheWindowWhileThePatchToolRunsLetsTheToolFinishItsStep) {
    const QByteArray slowTool = "#!/bin/sh\necho Beginne\nsleep 1\n" +
                                ruz::test::applyingTool().mid(QByteArray("#!/bin/sh\n").size());
    serveChainShard(
        *server, {{"/patchA", patchArchive("patchA", patchFile({{"art.mul", ArtB}}), slowTool)}});
    start();
    f->window->show();
    ASSERT_TRUE(
        LauncherFixture::waitUntil([this] { return f->memo().startsWith("Beginne"); }, 60000));
    f->window->close();
    // The program ends: its window and the runner go.
    f->launcher.reset();
    EXPECT_TRUE(LauncherFixture::waitUntil(
        [this] {
            return QFile::exists(f->gameFile("patchlog.txt")) &&
                   readBytes(f->gameFile("patchlog.txt")) == "patchA.pat\n";
        },
        20000));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtB);
    EXPECT_FALSE(requested(*server, "/patchB"));
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
}

// An error that no stage words (here: the version record cannot be written, a folder stands in
// its place) ends the update, and the window shows it once in its error box.
TEST_F(WindowUpdate, AnUnexpectedErrorOfTheUpdateReachesTheErrorBoxOnce) {
    serveChainShard(*server);
    start();
    QDir().mkpath(f->gameFile("RUZivoduvLokal.txt"));
    f->window->show();
    ASSERT_TRUE(LauncherFixture::waitUntil([this] { return finished(); }, 60000))
        << f->memo().toStdString();
    const patch::UpdateOutcome outcome = *f->window->engine().outcome();
    EXPECT_EQ(outcome.kind, patch::UpdateOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.unexpected);
    EXPECT_EQ(f->errors, QStringList{outcome.message});
}
