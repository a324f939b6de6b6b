// The update chain through the real window offscreen: what the window shows of a whole update
// and what closing it does to a run. A real HTTP server on loopback serves the shard's files
// (real ZIP patch archives holding a fake patch tool, a shell script named DIDidorid.exe), and the
// tool runs as a real child process on temporary launcher and game folders. What the stages do
// (files, requests, state, log lines, status texts, failures) is tested without a window in
// tests/patch/test_update_chain.cpp.
#include "launcher_fixture.h"

#include "app/picture_control.h"
#include "patch/test_patch_cycle_support.h"
#include "support/http_test_server.h"

#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace ruz;
using ruz::test::crcEntry;
using ruz::test::HttpTestServer;
using ruz::test::LauncherFixture;
using ruz::test::makeZip;
using ruz::test::patchArchive;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

const QByteArray ArtA = "art of version A";
const QByteArray ArtB = "art of version B, longer";
const QByteArray ArtC = "art of version C, longer still";

const QString Ready = "Deine installierte Version ist spielbereit.";
const QString Patching = "*** UO-Installation wird gepatched...Bitte warten ***";

// A → B → C, where C is the current, playable version; `patchA` replaces A's patch archive.
void serveShard(HttpTestServer& server,
                const QByteArray& patchA = patchArchive("patchA", patchFile({{"art.mul", ArtB}}))) {
    server.setFile("/RUZivoduvServer.txt", QByteArray("1.2|client.exe|client1024.exe|\r\n"));
    server.setFile("/CRC32liste.txt", QByteArray("A|a.crc|0|patchA|B|1.0|\r\n"
                                                 "B|b.crc|0|patchB|C|1.1|\r\n"
                                                 "C|c.crc|1||C|1.2|\r\n"));
    server.setFile("/a.crc", crcEntry("art.mul", ArtA));
    server.setFile("/b.crc", crcEntry("art.mul", ArtB));
    server.setFile("/c.crc", crcEntry("art.mul", ArtC));
    server.setFile("/patchA", patchA);
    server.setFile("/patchB", patchArchive("patchB", patchFile({{"art.mul", ArtC}})));
}

bool requested(const HttpTestServer& server, const std::string& path) {
    for (const auto& r : server.requests())
        if (r.path == path)
            return true;
    return false;
}

struct UpdateChain : ::testing::Test {
    std::unique_ptr<HttpTestServer> server = std::make_unique<HttpTestServer>();
    std::unique_ptr<LauncherFixture> f;
    QStringList memoTexts;

    // A launcher folder with its settings, and a game folder at version A.
    void start() {
        f = std::make_unique<LauncherFixture>(QStringList{server->baseUrl()});
        f->fastChain();
        f->installGame();
        writeBytes(f->launcherFile("Optionen.dat"), "konto\r\ngeheim\r\n0\r\n0\r\n");
        writeBytes(f->gameFile("art.mul"), ArtA);
        QObject::connect(f->window->Memo1, &QPlainTextEdit::textChanged,
                         [this] { memoTexts << f->memo(); });
    }
    bool finished() const {
        return f->window->Image6->isEnabled() || f->window->statusIsYellow() ||
               !f->errors.isEmpty();
    }
};

} // namespace

// The one whole update through the window: from showing it to the ready state, with every stage
// told in the status area and the tool's reports shown as they come.
TEST_F(UpdateChain, OutdatedGameIsPatchedToTheCurrentVersionFromShowingTheWindow) {
    serveShard(*server);
    start();
    app::THauptformular& w = *f->window;
    w.show();
    // Label4 while the tool runs.
    QStringList labels;
    ASSERT_TRUE(LauncherFixture::waitUntil(
        [&] {
            if (labels.isEmpty() || labels.last() != w.Label4->text())
                labels << w.Label4->text();
            return finished();
        },
        60000))
        << f->memo().toStdString();

    EXPECT_EQ(f->memo(), Ready);
    EXPECT_FALSE(w.statusIsYellow());
    for (app::PictureControl* c : {w.Image2, w.Image3, w.Image4, w.Image5, w.Image6, w.Image7})
        EXPECT_TRUE(c->isEnabled()) << c->objectName().toStdString();
    EXPECT_EQ(w.Image2->picture().toImage(), w.ImageList1[1].toImage());
    for (app::PictureControl* c : {w.Image3, w.Image4, w.Image5})
        EXPECT_EQ(c->picture().toImage(), w.ImageList1[0].toImage());
    EXPECT_EQ(w.Label4->text(), "Installationspfad: " + f->gameFolder());
    EXPECT_TRUE(labels.contains(Patching)) << labels.join("\n|").toStdString();
    EXPECT_TRUE(f->chainIdle());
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

TEST_F(UpdateChain, ClosingTheWindowDuringADownloadEndsTheUpdateThere) {
    // A big archive that the server sends slowly; the player closes the window meanwhile.
    const QByteArray archive = makeZip({{"DIDidorid.exe", ruz::test::applyingTool(), true},
                                        {"patchA.pat", patchFile({{"art.mul", ArtB}})},
                                        {"daten.bin", ruz::test::patternBytes(600000)}},
                                       true);
    serveShard(*server);
    start();
    ruz::test::ServedFile slow(archive);
    slow.pauseMsPerPart = 50;
    auto file = std::make_shared<const ruz::test::ServedFile>(slow);
    app::THauptformular* window = f->window;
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

    // The stage has returned: the download was left unfinished and nothing followed it.
    EXPECT_LT(QFileInfo(f->launcherFile("patchA")).size(), archive.size());
    EXPECT_TRUE(f->chainIdle());
    LauncherFixture::waitUntil([] { return false; }, 1500); // time for anything still under way
    EXPECT_TRUE(f->chainIdle());
    EXPECT_FALSE(QFile::exists(f->launcherFile("DIDidorid.exe")));
    EXPECT_FALSE(requested(*server, "/patchB"));
    EXPECT_EQ(readBytes(f->gameFile("art.mul")), ArtA);
    EXPECT_FALSE(window->statusIsYellow());
    EXPECT_TRUE(f->logLines().isEmpty());
    EXPECT_TRUE(f->errors.isEmpty()) << f->errors.join("\n").toStdString();
}

TEST_F(UpdateChain, ClosingTheWindowWhileThePatchToolRunsLetsTheToolFinishItsStep) {
    const QByteArray slowTool = "#!/bin/sh\necho Beginne\nsleep 1\n" +
                                ruz::test::applyingTool().mid(QByteArray("#!/bin/sh\n").size());
    serveShard(*server, patchArchive("patchA", patchFile({{"art.mul", ArtB}}), slowTool));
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
