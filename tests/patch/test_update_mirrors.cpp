// Whole updates through patch::UpdateEngine on a shard with mirrors: the download folder and two
// mirrors are real HTTP servers on loopback, the mirror list lies in the download folder or beside
// the launcher, and the fake patch tool runs as a real child process.
#include "patch/update_engine.h"

#include "core/mirror_list.h"
#include "core/release_check.h"
#include "core/signing.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/http_test_server.h"
#include "test_patch_cycle_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

using namespace ruz;
using namespace ruz::test::chain_shard;
using patch::UpdateEngine;
using patch::UpdateOutcome;
using ruz::test::crcEntry;
using ruz::test::HttpTestServer;
using ruz::test::makeZip;
using ruz::test::patchFile;
using ruz::test::readBytes;
using ruz::test::signedRelease;
using ruz::test::waitUntil;
using ruz::test::writeBytes;

namespace {

const QString MirrorListPath = QStringLiteral("/") + MirrorListFile;

// The chain shard with a first patch of several pieces: its patch file brings a large notes.txt.
std::map<std::string, QByteArray> largeChainShard() {
    const QByteArray notes = test::patternBytes(450000).toHex();
    return {
        {"/RUZivoduvServer.txt", VersionFile},
        {"/CRC32liste.txt", ChainList},
        {"/a.crc", crcEntry("art.mul", ArtA)},
        {"/b.crc", crcEntry("art.mul", ArtB)},
        {"/c.crc", crcEntry("art.mul", ArtC)},
        {"/patchA", makeZip({{"DIDidorid.exe", test::applyingTool(), true},
                             {"patchA.pat", patchFile({{"art.mul", ArtB}, {"notes.txt", notes}})}},
                            true)},
        {"/patchB", test::patchArchive("patchB", patchFile({{"art.mul", ArtC}}))},
    };
}

void serve(HttpTestServer& server, const std::map<std::string, QByteArray>& files) {
    for (const auto& [path, bytes] : files)
        server.setFile(path, bytes);
}

int requestsFor(const HttpTestServer& server, const QString& path, const std::string& method) {
    int count = 0;
    for (const auto& r : server.requests())
        count += r.path == path.toStdString() && r.method == method ? 1 : 0;
    return count;
}

struct UpdateMirrorsTest : ::testing::Test {
    HttpTestServer main;
    HttpTestServer mirrorA;
    HttpTestServer mirrorB;
    QTemporaryDir launcherDir;
    QTemporaryDir gameDir;
    std::unique_ptr<UpdateEngine> engine;
    QStringList logLines;
    QStringList errors; // the unexpected errors the outcome told

    void SetUp() override {
        unsetenv("http_proxy");
        installVersionA(starterDir(), gameFolder());
    }
    void TearDown() override { engine.reset(); }

    QString starterDir() const { return launcherDir.path() + u'/'; }
    QString gameFolder() const { return gameDir.path() + u'/'; }
    QByteArray mirrorLines() const {
        return (mirrorA.baseUrl() + QStringLiteral("\r\n") + mirrorB.baseUrl() +
                QStringLiteral("\r\n"))
            .toLatin1();
    }
    void signWith(const KeyPair& staff) {
        writeBytes(starterDir() + LauncherFolder::PublicKeyFile,
                   encodeLine(staff.publicKey).toLatin1() + "\r\n");
    }

    UpdateOutcome run() {
        engine = std::make_unique<UpdateEngine>(
            UpdateEngine::Setup{LauncherFolder(starterDir()),
                                main.baseUrl(),
                                {},
                                {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                                 std::chrono::milliseconds(0)}});
        engine->setRetryPauses({std::chrono::milliseconds(1), std::chrono::milliseconds(2)});
        QObject::connect(engine.get(), &UpdateEngine::logged, engine.get(),
                         [this](const QString& entry) { logLines.append(entry); });
        QObject::connect(engine.get(), &UpdateEngine::finished, engine.get(),
                         [this](const UpdateOutcome& outcome) {
                             if (outcome.unexpected)
                                 errors.append(outcome.message);
                         });
        engine->start();
        EXPECT_TRUE(waitUntil([this] { return engine->outcome().has_value(); }, 60000));
        return engine->outcome().value_or(UpdateOutcome());
    }
    void expectPatchedToC(const UpdateOutcome& outcome) {
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Ready) << outcome.message.toStdString() << "\n"
                                                            << logLines.join("\n").toStdString();
        EXPECT_EQ(readBytes(gameFolder() + "art.mul"), ArtC);
        EXPECT_EQ(readBytes(gameFolder() + "RUZivoduvLokal.txt"), VersionFile);
        EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    }
};

} // namespace

// A shard without a list costs the question for it and nothing else: no server but the download
// folder is asked, and nothing is logged.
TEST_F(UpdateMirrorsTest, AShardWithoutAMirrorListCostsOneRequestMore) {
    serve(main, largeChainShard());
    const UpdateOutcome outcome = run();
    expectPatchedToC(outcome);
    EXPECT_TRUE(logLines.isEmpty()) << logLines.join("\n").toStdString();
    int asked = 0;
    for (const auto& r : main.requests())
        asked += r.path == MirrorListPath.toStdString() ? 1 : 0;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(requestsFor(main, MirrorListPath, "HEAD"), 1);
}

// The download folder's list sends the large archive's pieces to its mirrors too; a stale mirror
// (another archive of the same name) is named once in the log book and the update ends ready.
TEST_F(UpdateMirrorsTest, TheDownloadFoldersListSharesTheArchiveAmongItsMirrors) {
    std::map<std::string, QByteArray> files = largeChainShard();
    files[MirrorListPath.toStdString()] = mirrorLines();
    serve(main, files);
    serve(mirrorB, files);
    files["/patchA"] = makeZip({{"DIDidorid.exe", test::applyingTool(), true},
                                {"patchA.pat", test::patternBytes(700000).toHex()}},
                               true);
    serve(mirrorA, files);

    const UpdateOutcome outcome = run();
    expectPatchedToC(outcome);
    EXPECT_GT(requestsFor(mirrorB, QStringLiteral("/patchA"), "GET"), 0);
    ASSERT_EQ(logLines.size(), 1) << logLines.join("\n").toStdString();
    EXPECT_TRUE(logLines.first().startsWith(QStringLiteral("Spiegel ") + mirrorA.baseUrl() +
                                            QStringLiteral(" nicht mehr benutzt: ")));
    // The small files came from the download folder alone.
    for (HttpTestServer* mirror : {&mirrorA, &mirrorB})
        for (const auto& r : mirror->requests())
            EXPECT_TRUE(r.path == "/patchA" || r.path == "/patchB") << r.path;
}

// An unsigned shard: a mirror sends an archive of the right size with other bytes, which does not
// unpack. The log book says which server sent which pieces, the archive comes again from the
// download folder alone, and the update ends ready.
TEST_F(UpdateMirrorsTest, AnArchiveThatDoesNotUnpackComesAgainFromTheDownloadFolder) {
    std::map<std::string, QByteArray> files = largeChainShard();
    files[MirrorListPath.toStdString()] = mirrorLines();
    serve(main, files);
    serve(mirrorB, files);
    QByteArray other = files["/patchA"];
    for (qsizetype at = 1000; at < other.size(); at += qsizetype(262144))
        other[at] = char(other[at] ^ 0x5a);
    files["/patchA"] = other;
    serve(mirrorA, files);

    const UpdateOutcome outcome = run();
    expectPatchedToC(outcome);
    const QStringList broken =
        test::linesContaining(logLines, QStringLiteral("Die Patchdatei patchA.zip ist fehlerhaft"));
    ASSERT_EQ(broken.size(), 1) << logLines.join("\n").toStdString();
    EXPECT_TRUE(broken.first().contains(QStringLiteral(" vom Spiegel ") + mirrorA.baseUrl()))
        << broken.first().toStdString();
    EXPECT_TRUE(broken.first().endsWith(
        QStringLiteral("Sie wird noch einmal vom Downloadserver geladen (Timer6)")));
    const int mirrorGets = requestsFor(mirrorA, QStringLiteral("/patchA"), "GET") +
                           requestsFor(mirrorB, QStringLiteral("/patchA"), "GET");
    EXPECT_GT(mirrorGets, 0);
    EXPECT_EQ(logLines.size(), 1) << logLines.join("\n").toStdString();
}

// The download folder does not answer; the mirrors beside the launcher do. A signed shard updates
// from them; an unsigned one fails as it always has.
TEST_F(UpdateMirrorsTest, WithTheDownloadFolderDownOnlyASignedShardUpdatesFromItsMirrors) {
    const KeyPair staff = generateKeyPair();
    for (const bool signedShard : {true, false}) {
        SCOPED_TRACE(signedShard ? "signed" : "unsigned");
        const auto files =
            signedShard ? signedRelease(staff, 1, largeChainShard()) : largeChainShard();
        serve(mirrorA, files);
        serve(mirrorB, files);
        mirrorA.clearRequests();
        main.setDown(true);
        if (signedShard)
            signWith(staff);
        else
            QFile::remove(starterDir() + LauncherFolder::PublicKeyFile);
        writeBytes(starterDir() + MirrorListFile, mirrorLines());
        logLines.clear();
        const UpdateOutcome outcome = run();
        if (signedShard) {
            expectPatchedToC(outcome);
            // The log book tells of the download folder's failures, and of no mirror.
            EXPECT_FALSE(logLines.join(u'\n').contains(mirrorA.baseUrl()));
            EXPECT_FALSE(logLines.join(u'\n').contains(mirrorB.baseUrl()));
            installVersionA(starterDir(), gameFolder());
            continue;
        }
        EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
        EXPECT_EQ(outcome.message,
                  QStringLiteral("Serververbindung nicht möglich. Eventuell falscher "
                                 "Serverpfad. Proxy?"));
        // The version file was asked of the download folder alone.
        EXPECT_EQ(requestsFor(mirrorA, QStringLiteral("/RUZivoduvServer.txt"), "HEAD"), 0);
        EXPECT_EQ(readBytes(gameFolder() + "art.mul"), ArtA);
    }
}

// A mirror still holding an older signed release than the launcher has accepted is refused as the
// download folder's would be, and named as the list's sender.
TEST_F(UpdateMirrorsTest, AnOlderReleaseFromAMirrorIsRefused) {
    const KeyPair staff = generateKeyPair();
    signWith(staff);
    serve(mirrorA, signedRelease(staff, 1, largeChainShard()));
    serve(mirrorB, signedRelease(staff, 1, largeChainShard()));
    recordAccepted(starterDir(), 2);
    main.setDown(true);
    writeBytes(starterDir() + MirrorListFile, mirrorLines());
    const UpdateOutcome outcome = run();
    EXPECT_EQ(outcome.kind, UpdateOutcome::Kind::Failed);
    EXPECT_TRUE(outcome.message.contains(
        QStringLiteral("Die Freigabeliste des Spiegels ") + mirrorA.baseUrl() +
        QStringLiteral(" (Folge 1) ist älter als die zuletzt angenommene.")))
        << outcome.message.toStdString();
    EXPECT_TRUE(logLines.join(u'\n').contains(QStringLiteral("Freigabeliste Folge 1 vom Spiegel ") +
                                              mirrorA.baseUrl() +
                                              QStringLiteral(" älter als die zuletzt angenommene")))
        << logLines.join(u'\n').toStdString();
    EXPECT_EQ(readNewestAccepted(starterDir()), 2u);
    EXPECT_EQ(readBytes(gameFolder() + "art.mul"), ArtA);
    EXPECT_GT(requestsFor(mirrorA, QStringLiteral("/") + LauncherFolder::ReleaseListFile, "GET"),
              0);
}

// The download folder is down, and three mirrors before the good one are dead each another way:
// nothing listens, every answer is 503, or the size comes but the file's body breaks off. Each
// costs the run the attempts at one file only, the log book names each in one line, and the
// signed shard updates from the good mirror.
TEST_F(UpdateMirrorsTest, AMirrorThatDiedIsAskedForOneFileOnlyAndNamedOnce) {
    const KeyPair staff = generateKeyPair();
    signWith(staff);
    serve(mirrorB, signedRelease(staff, 1, largeChainShard()));
    main.setDown(true);
    QString refusedUrl;
    {
        HttpTestServer gone;
        refusedUrl = gone.baseUrl();
    }
    mirrorA.setDown(true);
    test::RawHttpServer cut([](const std::string& request, int fd, const std::atomic<bool>&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n";
        test::RawHttpServer::sendAll(fd, request.rfind("HEAD", 0) == 0 ? head : head + "1.0");
    });
    const QStringList dead{refusedUrl, mirrorA.baseUrl(), cut.baseUrl()};
    writeBytes(starterDir() + MirrorListFile,
               (dead.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") + mirrorB.baseUrl() +
                QStringLiteral("\r\n"))
                   .toLatin1());

    const UpdateOutcome outcome = run();
    expectPatchedToC(outcome);
    // The download folder's attempts at the first file, then one line for each dead mirror.
    const QString first = QStringLiteral("RUZivoduvServer.txt");
    const QString folder503 =
        QStringLiteral("HTTP/1.1 503 Service Unavailable (") + main.baseUrl() + first + u')';
    ASSERT_EQ(logLines.size(), 7) << logLines.join("\n").toStdString();
    for (int attempt = 1; attempt <= 3; ++attempt)
        EXPECT_EQ(logLines[attempt - 1],
                  QStringLiteral("Verbindung beim Laden von %1 unterbrochen (Versuch %2 von 3): %3")
                      .arg(first)
                      .arg(attempt)
                      .arg(folder503));
    EXPECT_EQ(logLines[3], QStringLiteral("Laden von %1 von %2 fehlgeschlagen: %3")
                               .arg(first, main.baseUrl() + first, folder503));
    const QString dropped = QStringLiteral("Spiegel %1 nicht mehr benutzt: ");
    EXPECT_TRUE(logLines[4].startsWith(dropped.arg(refusedUrl) +
                                       QStringLiteral("Verbindungsfehler bei ") + refusedUrl +
                                       first + QStringLiteral(": ")))
        << logLines[4].toStdString();
    EXPECT_EQ(logLines[5], dropped.arg(mirrorA.baseUrl()) +
                               QStringLiteral("HTTP/1.1 503 Service Unavailable (") +
                               mirrorA.baseUrl() + first + u')');
    EXPECT_TRUE(logLines[6].startsWith(dropped.arg(cut.baseUrl()) +
                                       QStringLiteral("Verbindungsfehler bei ") + cut.baseUrl() +
                                       first + QStringLiteral(": ")))
        << logLines[6].toStdString();
    for (const QString& url : dead)
        EXPECT_EQ(test::linesContaining(logLines, url).size(), 1) << url.toStdString();
    EXPECT_TRUE(test::linesContaining(logLines, mirrorB.baseUrl()).isEmpty())
        << logLines.join("\n").toStdString();
    // The dead servers were asked for one file each, with its retries, and for nothing more.
    std::set<std::string> asked503;
    for (const auto& r : mirrorA.requests())
        asked503.insert(r.path);
    EXPECT_EQ(asked503.size(), 1u);
    EXPECT_EQ(mirrorA.requests().size(), 3u); // one attempt and two retries
    std::set<std::string> askedCut;
    for (const std::string& r : cut.requests())
        askedCut.insert(r.substr(r.find(' ') + 1, r.find(" HTTP/") - r.find(' ') - 1));
    EXPECT_EQ(askedCut.size(), 1u);
}

// A signed shard with one fast mirror that sends other bytes of the same size for the large
// archive, while the download folder sends its first piece slowly and is dropped as too slow.
// The whole archive does not check out: the download folder comes back, the mirror's pieces come
// again from it, the mirror is named and dropped, and the update ends ready.
TEST_F(UpdateMirrorsTest, OnASignedShardAMirrorThatSendsOtherBytesIsNamedAndTheUpdateEndsReady) {
    const KeyPair staff = generateKeyPair();
    signWith(staff);
    std::map<std::string, QByteArray> files = largeChainShard();
    files[MirrorListPath.toStdString()] = (mirrorA.baseUrl() + QStringLiteral("\r\n")).toLatin1();
    files = signedRelease(staff, 1, files);
    const QByteArray archive = files["/patchA"];
    ASSERT_GT(archive.size(), 262144) << "the archive must come in pieces";
    serve(main, files);
    // The download folder sends its first piece of the archive slowly (a part every 200 ms), the
    // rest at once: the mirror wins the race for that piece.
    auto parts = std::make_shared<std::atomic<int>>(0);
    test::ServedFile slowOnce(archive);
    slowOnce.beforePart = [parts](qint64) {
        if ((*parts)++ < 262144 / 16384)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
    };
    main.setFile("/patchA", slowOnce);
    QByteArray other = archive;
    for (qsizetype at = 3; at < other.size(); at += qsizetype(262144))
        other[at] = char(other[at] ^ 0x5a);
    files["/patchA"] = other;
    serve(mirrorA, files);

    const UpdateOutcome outcome = run();
    expectPatchedToC(outcome);
    EXPECT_EQ(logLines,
              QStringList({QStringLiteral("Downloadserver ") + main.baseUrl() +
                               QStringLiteral(" nicht mehr benutzt: zu langsam, ein anderer "
                                              "Server lieferte dasselbe Teil viel schneller"),
                           QStringLiteral("Spiegel ") + mirrorA.baseUrl() +
                               QStringLiteral(" nicht mehr benutzt: lieferte falsche Daten für "
                                              "patchA")}))
        << logLines.join("\n").toStdString();
    // Every piece of the archive came from the download folder in the end.
    int folderPieces = 0;
    for (const auto& r : main.requests())
        folderPieces += r.path == "/patchA" && r.method == "GET" ? 1 : 0;
    EXPECT_GE(folderPieces, int((archive.size() + 262143) / 262144));
}
