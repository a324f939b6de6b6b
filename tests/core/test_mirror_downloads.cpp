#include "core/download/mirror_downloads.h"
#include "core/download/piece_plan.h"
#include "core/signing.h"
#include "support/downloader.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

using namespace ruz;
using namespace std::chrono_literals;
using test::HttpTestServer;
using test::linesContaining;
using test::patternBytes;
using test::readBytes;
using test::ServedFile;

namespace {

// A large archive: ten whole pieces and a part of one more.
const qint64 ArchiveSize = 10 * PieceSize + 12345;
const std::string ArchivePath = "/patch.zip";
const QString Archive = QStringLiteral("patch.zip");

// The download folder and two mirrors, each serving the archive unless a test says otherwise.
struct Shard {
    Shard() {
        for (HttpTestServer* s : {&main, &mirrorA, &mirrorB})
            s->setFile(ArchivePath, archive);
    }
    QByteArray archive = patternBytes(ArchiveSize);
    HttpTestServer main;
    HttpTestServer mirrorA;
    HttpTestServer mirrorB;
};

// The downloads as the update holds them, with the log lines and bar readings recorded, pauses of
// milliseconds between attempts and a short silence limit for the servers that stall.
struct Downloader : UpdateReport {
    // `listed`: a signed shard's digests (none: an unsigned shard).
    Downloader(const QString& base, const QStringList& mirrors, const QString& starterDir,
               MirrorDownloads::ListedDigest listed = {})
        : service(http, base, LauncherFolder(starterDir), *this, checkpoint()),
          downloads(
              service, base, LauncherFolder(starterDir), *this, checkpoint(),
              [] {
                  auto client = std::make_unique<platform::HttpClient>();
                  platform::HttpLimits limits;
                  limits.stall = 500ms;
                  client->setLimits(limits);
                  return client;
              },
              std::move(listed)) {
        downloads.setMirrors(mirrors);
        downloads.setRetryPauses({1ms, 2ms});
    }

    Checkpoint checkpoint() {
        return [this] {
            if (pump)
                pump();
        };
    }
    void showStatus(const QString& text) override { status = text; }
    void showAlarm(const QString& text) override { status = text; }
    QString shownStatus() const override { return status; }
    void showHeading(const QString&) override {}
    void showToolOutput(const QStringList&) override {}
    void showProgress(const Progress& p) override {
        if (p.percent == Progress::BarUnchanged) {
            bytesOnDisk = p.bytesDone;
            return;
        }
        lastPercent = p.percent;
        bytesDone = p.bytesDone;
    }
    void logBook(const QString& line) override { log << line; }

    DownloadEnd fetch(const QString& name, const QString& localPath) {
        if (!downloads.sizeQuery(name).known())
            return DownloadEnd::Broken;
        return downloads.download(name, localPath);
    }

    platform::HttpClient http;
    QString status;
    DownloadService service;
    MirrorDownloads downloads;
    std::function<void()> pump;
    QStringList log;
    int lastPercent = -1;
    qint64 bytesDone = 0;
    qint64 bytesOnDisk = 0;
};

int rangedGets(const HttpTestServer& server) {
    int count = 0;
    for (const auto& r : server.requests())
        count += r.method == "GET" && r.has("Range") ? 1 : 0;
    return count;
}

// A server that stalls on every piece until the test ends.
struct Stall {
    ~Stall() {
        {
            const std::lock_guard lock(mutex);
            over = true;
        }
        ended.notify_all();
    }
    ServedFile file(const QByteArray& bytes) {
        ServedFile f(bytes);
        f.beforePart = [this](qint64) {
            std::unique_lock lock(mutex);
            ended.wait(lock, [this] { return over; });
            return false;
        };
        return f;
    }
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
};

class MirrorDownloadsTest : public ::testing::Test {
protected:
    QString target() const { return dir.filePath(QStringLiteral("patch.zip")); }
    QString starter() const { return dir.path() + u'/'; }

    // The shard signs the archive: its whole-file digest is listed, and the download is checked
    // against it.
    static FileDigest archiveDigest(const QByteArray& archive) {
        Sha256 hash;
        hash.update(archive);
        return {ArchiveSize, hash.hexDigest()};
    }
    static MirrorDownloads::ListedDigest listing(const FileDigest& listed) {
        return [listed](const QString& name) {
            return name == Archive ? std::optional<FileDigest>(listed) : std::nullopt;
        };
    }

    // The archive came whole, and the digest taken as it arrived is the listed one.
    void expectListedArchive(Downloader& d, const QByteArray& archive, const FileDigest& listed) {
        ASSERT_EQ(d.fetch(Archive, target()), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(target()), archive);
        const auto digest = d.downloads.finishedDigest(Archive, target());
        ASSERT_TRUE(digest);
        EXPECT_EQ(digest->sha256, listed.sha256);
    }

    QTemporaryDir dir;
};

TEST_F(MirrorDownloadsTest, ALargeFileComesInPiecesFromAllServersAtOnce) {
    Shard shard;
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                 starter());
    ASSERT_EQ(d.fetch(Archive, target()), DownloadEnd::Complete);
    EXPECT_EQ(readBytes(target()), shard.archive);
    EXPECT_TRUE(d.log.isEmpty()) << d.log.join(u'\n').toStdString();
    EXPECT_EQ(d.lastPercent, 100);
    const int pieces = int(pieceCount(ArchiveSize));
    EXPECT_EQ(rangedGets(shard.main) + rangedGets(shard.mirrorA) + rangedGets(shard.mirrorB),
              pieces);
    for (HttpTestServer* s : {&shard.main, &shard.mirrorA, &shard.mirrorB})
        EXPECT_GT(rangedGets(*s), 0);
    // Nothing is left in the partial folder.
    EXPECT_TRUE(QDir(starter() + QStringLiteral("Teildownloads")).isEmpty());
}

// The download folder and four mirrors: every one of them serves pieces, not only the first
// few. With one mirror answering with the whole file to a ranged request and another sending
// slowly, those two are dropped with one line each and the other three still all serve.
TEST_F(MirrorDownloadsTest, EveryServerThatAnswersServesPiecesAndTheBadOnesAreStillDropped) {
    struct Case {
        const char* what;
        bool spoiled;
    };
    for (const Case c : {Case{"all five sound", false}, Case{"one lying, one slow", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir starterDir;
        const QByteArray archive = patternBytes(ArchiveSize);
        std::vector<std::unique_ptr<HttpTestServer>> servers;
        QStringList mirrors;
        for (int i = 0; i < 5; ++i) {
            servers.push_back(std::make_unique<HttpTestServer>());
            servers.back()->setFile(ArchivePath, archive);
            if (i > 0)
                mirrors << servers.back()->baseUrl();
        }
        HttpTestServer& lying = *servers[2];
        HttpTestServer& slow = *servers[4];
        if (c.spoiled) {
            ServedFile whole(archive);
            whole.honourRange = false;
            lying.setFile(ArchivePath, whole);
            ServedFile dawdling(archive);
            dawdling.pauseMsPerPart = 300;
            slow.setFile(ArchivePath, dawdling);
        }
        Downloader d(servers.front()->baseUrl(), mirrors, starterDir.path() + u'/');
        const QString local = starterDir.filePath(QStringLiteral("patch.zip"));
        ASSERT_EQ(d.fetch(Archive, local), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(local), archive);
        for (const auto& server : servers) {
            const bool bad = c.spoiled && (server.get() == &lying || server.get() == &slow);
            // Each was asked for a piece at the start, the bad ones too.
            EXPECT_GT(rangedGets(*server), 0) << server->baseUrl().toStdString();
            const QStringList named = linesContaining(d.log, server->baseUrl());
            if (!bad) {
                EXPECT_TRUE(named.isEmpty()) << d.log.join(u'\n').toStdString();
                continue;
            }
            ASSERT_EQ(named.size(), 1) << d.log.join(u'\n').toStdString();
            EXPECT_TRUE(named.first().startsWith(QStringLiteral("Spiegel ") + server->baseUrl() +
                                                 QStringLiteral(" nicht mehr benutzt: ")))
                << named.first().toStdString();
        }
        if (!c.spoiled) {
            int total = 0;
            for (const auto& server : servers)
                total += rangedGets(*server);
            EXPECT_EQ(total, int(pieceCount(ArchiveSize)));
        }
    }
}

// Each bad mirror is dropped with one line naming it; the others bring the file whole.
TEST_F(MirrorDownloadsTest, ABadMirrorIsDroppedAndTheOthersBringTheFileWhole) {
    struct Case {
        const char* what;
        std::function<void(HttpTestServer&, const QByteArray&, Stall&)> spoil;
    };
    const Case cases[] = {
        {"stale: another archive of the same name",
         [](HttpTestServer& s, const QByteArray&, Stall&) {
             s.setFile(ArchivePath, patternBytes(ArchiveSize - 1000).toUpper());
         }},
        {"dies mid-transfer",
         [](HttpTestServer& s, const QByteArray& a, Stall&) {
             // Whichever piece it is given: the first part of the answer, then the cut.
             ServedFile f(a);
             f.beforePart = [](qint64 offset) { return offset % PieceSize == 0; };
             s.setFile(ArchivePath, f);
         }},
        {"serves an HTML page",
         [](HttpTestServer& s, const QByteArray&, Stall&) {
             s.setHandler(ArchivePath, [](const httplib::Request&, httplib::Response& res) {
                 res.set_content("<html><body>Willkommen</body></html>", "text/html");
             });
         }},
        {"answers 503", [](HttpTestServer& s, const QByteArray&, Stall&) { s.setDown(true); }},
        {"ignores ranges",
         [](HttpTestServer& s, const QByteArray& a, Stall&) {
             ServedFile f(a);
             f.honourRange = false;
             s.setFile(ArchivePath, f);
         }},
        {"sends slowly",
         [](HttpTestServer& s, const QByteArray& a, Stall&) {
             ServedFile f(a);
             f.pauseMsPerPart = 300;
             s.setFile(ArchivePath, f);
         }},
        {"stalls", [](HttpTestServer& s, const QByteArray& a,
                      Stall& stall) { s.setFile(ArchivePath, stall.file(a)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir starterDir;
        Shard shard;
        Stall stall;
        c.spoil(shard.mirrorA, shard.archive, stall);
        Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                     starterDir.path() + u'/');
        const QString local = starterDir.filePath(QStringLiteral("patch.zip"));
        ASSERT_EQ(d.fetch(Archive, local), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(local), shard.archive);
        const QStringList named = linesContaining(d.log, shard.mirrorA.baseUrl());
        ASSERT_EQ(named.size(), 1) << d.log.join(u'\n').toStdString();
        EXPECT_TRUE(named.first().startsWith(QStringLiteral("Spiegel ") + shard.mirrorA.baseUrl() +
                                             QStringLiteral(" nicht mehr benutzt: ")))
            << named.first().toStdString();
        EXPECT_TRUE(linesContaining(d.log, shard.mirrorB.baseUrl()).isEmpty());
    }
}

TEST_F(MirrorDownloadsTest, WithEveryServerGoneTheDownloadBreaksAndKeepsItsPieces) {
    Shard shard;
    ServedFile dying(shard.archive);
    dying.dropAtOffset = 2 * PieceSize + 10;
    for (HttpTestServer* s : {&shard.mirrorA, &shard.mirrorB})
        s->setDown(true);
    shard.main.setFile(ArchivePath, dying);
    qint64 kept = 0;
    {
        Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                     starter());
        EXPECT_EQ(d.fetch(Archive, target()), DownloadEnd::Broken);
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_EQ(d.log.size(), 4) << d.log.join(u'\n').toStdString();
        kept = d.bytesOnDisk / PieceSize;
        EXPECT_GE(kept, 1);
    }
    // The next run goes on from the pieces on disk, whichever server sent them.
    for (HttpTestServer* s : {&shard.main, &shard.mirrorA, &shard.mirrorB}) {
        s->setDown(false);
        s->setFile(ArchivePath, shard.archive);
        s->clearRequests();
    }
    Downloader again(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                     starter());
    ASSERT_EQ(again.fetch(Archive, target()), DownloadEnd::Complete);
    EXPECT_EQ(readBytes(target()), shard.archive);
    EXPECT_EQ(rangedGets(shard.main) + rangedGets(shard.mirrorA) + rangedGets(shard.mirrorB),
              int(pieceCount(ArchiveSize) - kept));
}

TEST_F(MirrorDownloadsTest, ADownloadBrokenOffGoesOnWithOtherServersInTheNextRun) {
    Shard shard;
    {
        Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl()}, starter());
        struct CalledOff {};
        d.pump = [&] {
            if (d.bytesDone >= 4 * PieceSize)
                throw CalledOff{};
        };
        EXPECT_THROW(d.fetch(Archive, target()), CalledOff);
    }
    HttpTestServer other;
    other.setFile(ArchivePath, shard.archive);
    shard.main.clearRequests();
    Downloader again(shard.main.baseUrl(), {other.baseUrl()}, starter());
    ASSERT_EQ(again.fetch(Archive, target()), DownloadEnd::Complete);
    EXPECT_EQ(readBytes(target()), shard.archive);
    EXPECT_LE(rangedGets(shard.main) + rangedGets(other), int(pieceCount(ArchiveSize)) - 4);
}

// On a signed shard a mirror whose archive has the right size but wrong bytes is found by the
// whole file's hash: its pieces come again from the others, and it is dropped.
TEST_F(MirrorDownloadsTest, OnASignedShardTheServerThatSentWrongBytesIsFoundAndDropped) {
    Shard shard;
    QByteArray stale = shard.archive;
    stale[qsizetype(5 * PieceSize + 7)] = char(stale[qsizetype(5 * PieceSize + 7)] ^ 0x5a);
    stale[qsizetype(PieceSize + 1)] = char(stale[qsizetype(PieceSize + 1)] ^ 0x5a);
    shard.mirrorA.setFile(ArchivePath, stale);
    const FileDigest listed = archiveDigest(shard.archive);
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                 starter(), listing(listed));
    expectListedArchive(d, shard.archive, listed);
    if (HasFatalFailure())
        return;
    const QStringList named = linesContaining(d.log, shard.mirrorA.baseUrl());
    ASSERT_EQ(named.size(), 1) << d.log.join(u'\n').toStdString();
    EXPECT_TRUE(named.first().endsWith(QStringLiteral("lieferte falsche Daten für patch.zip")));
    EXPECT_EQ(d.log.size(), 1);
}

// A mirror that fails its piece and waits to ask again loses the race for that piece to an idle
// server: it is named for its failure, not as too slow.
TEST_F(MirrorDownloadsTest, AFailingMirrorThatLosesARaceIsNamedForItsFailure) {
    struct Case {
        const char* what;
        bool refuses; // no server on the mirror's port at all; else it answers 503
        const char* named;
    };
    const Case cases[] = {
        {"answers 503", false, "503"},
        {"refuses connections", true, "Verbindungsfehler"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir starterDir;
        Shard shard;
        QString mirrorUrl = shard.mirrorA.baseUrl();
        std::optional<HttpTestServer> gone;
        if (c.refuses) {
            gone.emplace();
            mirrorUrl = gone->baseUrl();
            gone.reset();
        } else {
            shard.mirrorA.setDown(true);
        }
        Downloader d(shard.main.baseUrl(), {mirrorUrl}, starterDir.path() + u'/');
        // The mirror waits long to ask again: meanwhile the download folder is idle and takes
        // over its piece.
        d.downloads.setRetryPauses({std::chrono::seconds(60)});
        const QString local = starterDir.filePath(QStringLiteral("patch.zip"));
        ASSERT_EQ(d.fetch(Archive, local), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(local), shard.archive);
        ASSERT_EQ(d.log.size(), 1) << d.log.join(u'\n').toStdString();
        EXPECT_TRUE(d.log.first().startsWith(QStringLiteral("Spiegel ") + mirrorUrl +
                                             QStringLiteral(" nicht mehr benutzt: ")));
        EXPECT_TRUE(d.log.first().contains(QString::fromLatin1(c.named)))
            << d.log.first().toStdString();
        EXPECT_FALSE(d.log.first().contains(QStringLiteral("zu langsam")));
    }
}

// A signed shard whose download folder was dropped as too slow, beside one fast mirror that sends
// other bytes of the same size: the whole file's hash fails, the download folder comes back, the
// mirror's pieces come again from it, and the mirror is named and dropped.
TEST_F(MirrorDownloadsTest, OnASignedShardTheSlowDownloadFolderComesBackWhenTheFileIsWrong) {
    Shard shard;
    // The download folder sends its first piece slowly (steadily, a part every 200 ms), the later
    // ones at once. The mirror wins the race for that piece, and the folder is too slow.
    std::atomic<int> parts{0};
    ServedFile slowOnce(shard.archive);
    slowOnce.beforePart = [&parts](qint64) {
        if (parts++ < int(PieceSize / 16384))
            std::this_thread::sleep_for(200ms);
        return true;
    };
    shard.main.setFile(ArchivePath, slowOnce);
    QByteArray other = shard.archive;
    for (qint64 at = 0; at < ArchiveSize; at += PieceSize)
        other[qsizetype(at + 3)] = char(other[qsizetype(at + 3)] ^ 0x5a);
    shard.mirrorA.setFile(ArchivePath, other);
    const FileDigest listed = archiveDigest(shard.archive);
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl()}, starter(), listing(listed));
    expectListedArchive(d, shard.archive, listed);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(d.log,
              QStringList({QStringLiteral("Downloadserver ") + shard.main.baseUrl() +
                               QStringLiteral(" nicht mehr benutzt: zu langsam, ein anderer "
                                              "Server lieferte dasselbe Teil viel schneller"),
                           QStringLiteral("Spiegel ") + shard.mirrorA.baseUrl() +
                               QStringLiteral(" nicht mehr benutzt: lieferte falsche Daten für "
                                              "patch.zip")}));
    // Every piece the mirror sent came again from the download folder.
    EXPECT_GE(rangedGets(shard.main), int(pieceCount(ArchiveSize)));
}

// The small files come from the download folder; when it does not answer, only a signed shard
// takes them from a mirror.
TEST_F(MirrorDownloadsTest, ASmallFileComesFromAMirrorOnlyOnASignedShard) {
    for (const bool signedShard : {false, true}) {
        SCOPED_TRACE(signedShard ? "signed" : "unsigned");
        QTemporaryDir starterDir;
        HttpTestServer main;
        HttpTestServer mirror;
        main.setDown(true);
        mirror.setFile("/RUZivoduv.txt", QByteArray("1.0.0.7\r\n"));
        MirrorDownloads::ListedDigest listsNothing;
        if (signedShard)
            listsNothing = [](const QString&) { return std::nullopt; };
        Downloader d(main.baseUrl(), {mirror.baseUrl()}, starterDir.path() + u'/', listsNothing);
        const QString local = starterDir.filePath(QStringLiteral("RUZivoduv.txt"));
        const QString name = QStringLiteral("RUZivoduv.txt");
        const qint64 size = test::reportedSize(d.downloads.sizeQuery(name));
        if (!signedShard) {
            EXPECT_EQ(size, -1); // the download folder's answer, as without mirrors
            EXPECT_TRUE(mirror.requests().empty());
            EXPECT_EQ(d.downloads.download(name, local, SmallFileLimit), DownloadEnd::Broken);
            EXPECT_TRUE(mirror.requests().empty());
            continue;
        }
        EXPECT_EQ(size, 9);
        ASSERT_EQ(d.downloads.download(name, local, SmallFileLimit), DownloadEnd::Complete);
        EXPECT_EQ(readBytes(local), QByteArray("1.0.0.7\r\n"));
        EXPECT_TRUE(d.downloads.finishedDigest(name, local));
    }
}

// Without mirrors every request is the download folder's service's own.
TEST_F(MirrorDownloadsTest, WithoutMirrorsTheDownloadFolderServesAlone) {
    Shard shard;
    Downloader d(shard.main.baseUrl(), {}, starter());
    ASSERT_EQ(d.fetch(Archive, target()), DownloadEnd::Complete);
    EXPECT_EQ(readBytes(target()), shard.archive);
    EXPECT_TRUE(shard.mirrorA.requests().empty());
    // The download folder's own service fetched it: pieces in order, one at a time.
    std::vector<std::string> ranges;
    for (const auto& r : shard.main.requests())
        if (r.method == "GET")
            ranges.push_back(r.header("Range"));
    ASSERT_EQ(ranges.size(), std::size_t(pieceCount(ArchiveSize)));
    EXPECT_EQ(ranges.front(), "bytes=0-262143");
    EXPECT_EQ(ranges.back(), "bytes=2621440-");
}

} // namespace

// The download folder and one mirror are down (503 to everything): the first small file waits
// them out; the later ones come from the good mirror without the dead one being asked again in
// this run.
TEST_F(MirrorDownloadsTest, AMirrorThatDidNotAnswerIsNotAskedAgainInTheRun) {
    QTemporaryDir starterDir;
    HttpTestServer main;
    HttpTestServer dead;
    HttpTestServer good;
    main.setDown(true);
    dead.setDown(true);
    const QStringList names{"RUZivoduv.txt", "CRC32liste.txt", "a.crc"};
    for (const QString& name : names)
        good.setFile((u'/' + name).toStdString(), QByteArray("1.0.0.7\r\n"));
    Downloader d(main.baseUrl(), {dead.baseUrl(), good.baseUrl()}, starterDir.path() + u'/',
                 [](const QString&) { return std::nullopt; });
    std::vector<std::size_t> deadAsked;
    for (const QString& name : names) {
        EXPECT_EQ(d.fetch(name, starterDir.filePath(name)), DownloadEnd::Complete)
            << name.toStdString();
        deadAsked.push_back(dead.requests().size());
    }
    EXPECT_GT(deadAsked.front(), 0u);
    EXPECT_EQ(deadAsked.back(), deadAsked.front()) << "the dead mirror was asked again";
    for (const QString& name : names)
        EXPECT_EQ(readBytes(starterDir.filePath(name)), "1.0.0.7\r\n");
}

namespace {

// Small stored files (less than a piece each), different in size and content, served by the
// download folder and both mirrors unless a test says otherwise.
struct SmallFiles {
    static constexpr int Count = 9;
    static QString name(int k) {
        return QStringLiteral("RUZivoduvSpeicher/%1-%2.gz").arg(k).arg(size(k));
    }
    static qint64 size(int k) { return 100000 + 1000 * k; }
    static QByteArray bytes(int k) {
        QByteArray b = patternBytes(size(k));
        b[0] = char(k);
        return b;
    }
    static std::vector<FileToCome> toCome() {
        std::vector<FileToCome> files;
        for (int k = 0; k < Count; ++k)
            files.push_back({name(k), size(k)});
        return files;
    }
    static void serve(
        HttpTestServer& server, const std::function<ServedFile(QByteArray)>& as = [](QByteArray b) {
            return ServedFile(b);
        }) {
        for (int k = 0; k < Count; ++k)
            server.setFile((u'/' + name(k)).toStdString(), as(bytes(k)));
    }
    static int servedBy(const HttpTestServer& server) {
        int count = 0;
        for (const auto& r : server.requests())
            count += r.method == "GET" && r.path.rfind("/RUZivoduvSpeicher/", 0) == 0 ? 1 : 0;
        return count;
    }
};

} // namespace

// Small stored files that a stage says will come are fetched ahead from every server at once
// (three answers are under way before any of them ends), each arrives whole in the stage's
// order with the digest of its bytes, and one a mirror sent names that mirror.
TEST_F(MirrorDownloadsTest, SmallStoredFilesComeSeveralAtOnceFromEveryServer) {
    std::mutex mutex;
    std::condition_variable arrived;
    int answersStarted = 0;
    bool threeAtOnce = false;
    Shard shard; // its servers stop before what their answers share goes
    const auto meeting = [&](QByteArray bytes) {
        ServedFile f(std::move(bytes));
        f.beforePart = [&](qint64 offset) {
            if (offset != 0)
                return true;
            std::unique_lock lock(mutex);
            ++answersStarted;
            arrived.notify_all();
            // A bound in case the answers come one after another, which is the fault looked for.
            if (arrived.wait_for(lock, 20s, [&] { return answersStarted >= 3; }))
                threeAtOnce = true;
            return true;
        };
        return f;
    };
    for (HttpTestServer* s : {&shard.main, &shard.mirrorA, &shard.mirrorB})
        SmallFiles::serve(*s, meeting);
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                 starter());
    d.downloads.expectFiles(SmallFiles::toCome());
    QStringList sentBy;
    for (int k = 0; k < SmallFiles::Count; ++k) {
        const QString local = dir.filePath(QString::number(k));
        ASSERT_EQ(d.fetch(SmallFiles::name(k), local), DownloadEnd::Complete) << k;
        EXPECT_EQ(readBytes(local), SmallFiles::bytes(k)) << k;
        Sha256 hash;
        hash.update(SmallFiles::bytes(k));
        const auto digest = d.downloads.finishedDigest(SmallFiles::name(k), local);
        ASSERT_TRUE(digest) << k;
        EXPECT_EQ(digest->size, SmallFiles::size(k));
        EXPECT_EQ(digest->sha256, hash.hexDigest());
        sentBy << d.downloads.sentBy(local);
        EXPECT_EQ(d.lastPercent, 100);
    }
    d.downloads.expectFiles({});
    {
        // The servers' threads may still be in an answer.
        const std::lock_guard lock(mutex);
        EXPECT_TRUE(threeAtOnce);
    }
    for (const HttpTestServer* s : {&shard.main, &shard.mirrorA, &shard.mirrorB})
        EXPECT_GT(SmallFiles::servedBy(*s), 0);
    EXPECT_EQ(SmallFiles::servedBy(shard.main) + SmallFiles::servedBy(shard.mirrorA) +
                  SmallFiles::servedBy(shard.mirrorB),
              SmallFiles::Count);
    EXPECT_TRUE(sentBy.contains("die ganze Datei vom Spiegel " + shard.mirrorA.baseUrl()))
        << sentBy.join(u'\n').toStdString();
    EXPECT_TRUE(d.log.isEmpty()) << d.log.join(u'\n').toStdString();
}

// A mirror that fails while small files are fetched ahead (it cuts every answer short, answers
// 503, or sends so slowly that another server wins the race for its file): it is named once in
// the log book and no longer used, and the other servers bring every file whole.
TEST_F(MirrorDownloadsTest, AFailingOrSlowMirrorAmongSmallFilesIsNamedOnceAndTheOthersBringThem) {
    enum class Fault { CutShort, Answers503, Slow };
    struct Case {
        Fault fault;
        const char* named;
    };
    const Case cases[] = {
        {Fault::CutShort, "Verbindungsfehler"},
        {Fault::Answers503, "503"},
        {Fault::Slow, "zu langsam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        QTemporaryDir starterDir;
        Shard shard;
        SmallFiles::serve(shard.main);
        SmallFiles::serve(shard.mirrorB);
        switch (c.fault) {
        case Fault::CutShort:
            SmallFiles::serve(shard.mirrorA, [](QByteArray b) {
                ServedFile f(std::move(b));
                f.dropAtOffset = 1000;
                return f;
            });
            break;
        case Fault::Answers503:
            shard.mirrorA.setDown(true);
            break;
        case Fault::Slow:
            // A part every 0.4 s (within the clients' silence limit): some seconds for a file
            // that the others send at once.
            SmallFiles::serve(shard.mirrorA, [](QByteArray b) {
                ServedFile f(std::move(b));
                f.pauseMsPerPart = 400;
                return f;
            });
            break;
        }
        Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                     starterDir.path() + u'/');
        d.downloads.expectFiles(SmallFiles::toCome());
        for (int k = 0; k < SmallFiles::Count; ++k) {
            const QString local = starterDir.filePath(QString::number(k));
            ASSERT_EQ(d.fetch(SmallFiles::name(k), local), DownloadEnd::Complete) << k;
            EXPECT_EQ(readBytes(local), SmallFiles::bytes(k)) << k;
            EXPECT_FALSE(d.downloads.sentBy(local).contains(shard.mirrorA.baseUrl())) << k;
        }
        d.downloads.expectFiles({});
        ASSERT_EQ(d.log.size(), 1) << d.log.join(u'\n').toStdString();
        EXPECT_TRUE(d.log.first().startsWith(QStringLiteral("Spiegel ") + shard.mirrorA.baseUrl() +
                                             QStringLiteral(" nicht mehr benutzt: ")))
            << d.log.first().toStdString();
        EXPECT_TRUE(d.log.first().contains(QString::fromLatin1(c.named)))
            << d.log.first().toStdString();
        EXPECT_GT(SmallFiles::servedBy(shard.mirrorA), 0);
    }
}

// A mirror that sends other bytes of a small file's size: the file is whole as far as the download
// knows, and it says who sent it and the digest of what came, for the release check (or the
// stored file's own check) to refuse it and fetch it again from the download folder alone.
TEST_F(MirrorDownloadsTest, ASmallFileAMirrorSpoiledNamesTheMirrorAndComesAgainFromTheFolder) {
    Shard shard;
    SmallFiles::serve(shard.main);
    SmallFiles::serve(shard.mirrorA, [](QByteArray b) {
        b[100] = char(b[100] ^ 0x5a);
        return ServedFile(b);
    });
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl()}, starter());
    d.downloads.expectFiles(SmallFiles::toCome());
    int spoiled = 0;
    for (int k = 0; k < SmallFiles::Count; ++k) {
        const QString local = dir.filePath(QString::number(k));
        ASSERT_EQ(d.fetch(SmallFiles::name(k), local), DownloadEnd::Complete) << k;
        if (readBytes(local) == SmallFiles::bytes(k))
            continue;
        ++spoiled;
        EXPECT_EQ(d.downloads.sentBy(local),
                  "die ganze Datei vom Spiegel " + shard.mirrorA.baseUrl());
        EXPECT_EQ(d.downloads.mirrorThatSent(local), shard.mirrorA.baseUrl());
        Sha256 hash;
        hash.update(readBytes(local));
        EXPECT_EQ(d.downloads.finishedDigest(SmallFiles::name(k), local)->sha256, hash.hexDigest());
        d.downloads.setDownloadFolderOnly(true);
        ASSERT_EQ(d.fetch(SmallFiles::name(k), local), DownloadEnd::Complete) << k;
        d.downloads.setDownloadFolderOnly(false);
        EXPECT_EQ(readBytes(local), SmallFiles::bytes(k)) << k;
        EXPECT_TRUE(d.downloads.sentBy(local).isEmpty());
    }
    d.downloads.expectFiles({});
    EXPECT_GT(spoiled, 0);
}

// On a signed shard, a mirror that sends other bytes of a small file than the release list gives
// is named once and no longer used, and the file comes right from the others: the release check
// never sees the wrong bytes.
TEST_F(MirrorDownloadsTest, OnASignedShardAMirrorThatSpoilsASmallFileIsNamedAndDropped) {
    Shard shard;
    SmallFiles::serve(shard.main);
    SmallFiles::serve(shard.mirrorB);
    SmallFiles::serve(shard.mirrorA, [](QByteArray b) {
        b[100] = char(b[100] ^ 0x5a);
        return ServedFile(b);
    });
    std::map<QString, FileDigest> listed;
    for (int k = 0; k < SmallFiles::Count; ++k) {
        Sha256 hash;
        hash.update(SmallFiles::bytes(k));
        listed[SmallFiles::name(k)] = {SmallFiles::size(k), hash.hexDigest()};
    }
    Downloader d(shard.main.baseUrl(), {shard.mirrorA.baseUrl(), shard.mirrorB.baseUrl()},
                 starter(), [&](const QString& name) -> std::optional<FileDigest> {
                     const auto it = listed.find(name);
                     return it == listed.end() ? std::nullopt : std::optional(it->second);
                 });
    d.downloads.expectFiles(SmallFiles::toCome());
    for (int k = 0; k < SmallFiles::Count; ++k) {
        const QString local = dir.filePath(QString::number(k));
        ASSERT_EQ(d.fetch(SmallFiles::name(k), local), DownloadEnd::Complete) << k;
        EXPECT_EQ(readBytes(local), SmallFiles::bytes(k)) << k;
        EXPECT_EQ(d.downloads.finishedDigest(SmallFiles::name(k), local)->sha256,
                  listed[SmallFiles::name(k)].sha256);
    }
    d.downloads.expectFiles({});
    EXPECT_GT(SmallFiles::servedBy(shard.mirrorA), 0);
    ASSERT_EQ(d.log.size(), 1) << d.log.join(u'\n').toStdString();
    EXPECT_TRUE(d.log.first().startsWith("Spiegel " + shard.mirrorA.baseUrl() +
                                         " nicht mehr benutzt: lieferte falsche Daten für "
                                         "RUZivoduvSpeicher/"))
        << d.log.first().toStdString();
}
