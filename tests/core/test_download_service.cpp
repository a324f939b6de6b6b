/*
 * Tests DownloadService, which asks a server for a file's size with HEAD and then fetches the file
 * with GET in pieces of 262144 bytes, each asked for by a Range header. The servers run in the
 * test process: HttpTestServer serves files and handlers and records every request, RawHttpServer
 * writes raw answers on the socket, and TinyProxy asks for a password. Downloader wraps a service
 * and records what it reports: progress bar values in bar, log lines in log, status texts and byte
 * counts. The tests cover retries on broken connections and 5xx answers, final 4xx answers, size
 * limits, partial data kept in a launcher folder and resumed with If-Range, a download killed in a
 * separate process, and the SHA-256 hashed while the file arrived.
 */
#include "core/download/download_service.h"
#include "support/downloader.h"
#include "support/http_test_server.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace ruz;
using namespace std::chrono_literals;
using platform::HttpError;
using platform::HttpSocketError;
using platform::HttpStatusError;
using test::Downloader;
using test::HttpTestServer;
using test::patternBytes;
using test::readBytes;
using test::reportedSize;
using test::ServedFile;
using test::writeBytes;

namespace {

bool complete(DownloadEnd end) {
    return end == DownloadEnd::Complete;
}

// "(none)" marks a GET without a Range header, so it is not confused with an empty one.
std::vector<std::string> rangesOfGets(const HttpTestServer& server) {
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) {
        if (r.method == "GET")
            ranges.push_back(r.has("Range") ? r.header("Range") : "(none)");
    }
    return ranges;
}

// A size query after a download of the same file, to see that it carries no Range.
void expectNoRangeAfterwards(Downloader& d, HttpTestServer& server, const QString& name) {
    // Only the size query's own request is left to look at, so a Range header here would mean that
    // state from the earlier download leaked into it.
    server.clearRequests();
    reportedSize(d.service.sizeQuery(name));
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has("Range"));
}

// The digest hashed while the file arrived is the finished file's own.
void expectStreamedDigest(const Downloader& d, const QString& name, const QString& path) {
    // The digest the service computed while the bytes arrived is checked, hash and size, against
    // one read back from the finished file on disk.
    const auto streamed = d.service.finishedDigest(name, path);
    ASSERT_TRUE(streamed) << name.toStdString();
    const FileDigest read = digestFile(path);
    EXPECT_EQ(streamed->sha256, read.sha256) << name.toStdString();
    EXPECT_EQ(streamed->size, read.size) << name.toStdString();
}

} // namespace

// Pieces are 262144 bytes, and the last one asks for everything from its start. 1000000 bytes are
// three full pieces and 213568 more, so the ranges end with "bytes=786432-". The bar shows the
// percentage done without rounding up: 262144 of 1000000 is 26.2, shown as 26, and 262144 of
// 262145 shows as 99. A file of exactly one piece, or smaller, comes in one open range.
TEST(DownloadService, FetchesInPiecesAndMovesTheBar) {
    struct Case {
        qint64 size;
        std::vector<std::string> ranges;
        std::vector<int> bar;
    } cases[] = {
        {1000000,
         {"bytes=0-262143", "bytes=262144-524287", "bytes=524288-786431", "bytes=786432-"},
         {0, 26, 52, 78, 100}},
        {262144, {"bytes=0-"}, {0, 100}},
        {262145, {"bytes=0-262143", "bytes=262144-"}, {0, 99, 100}},
        {1, {"bytes=0-"}, {0, 100}},
    };
    for (const Case& c : cases) {
        HttpTestServer server;
        const QByteArray file = patternBytes(c.size);
        server.setFile("/patch.zip", file);
        Downloader d(server.baseUrl());
        QTemporaryDir dir;
        const QString target = dir.filePath("patch.zip");

        // The size query is a single HEAD without a Range header.
        EXPECT_EQ(reportedSize(d.service.sizeQuery("patch.zip")), c.size);
        const auto asked = server.requests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].method, "HEAD");
        EXPECT_FALSE(asked[0].has("Range"));
        server.clearRequests();
        EXPECT_TRUE(complete(d.service.download("patch.zip", target)));
        EXPECT_EQ(readBytes(target), file) << c.size;
        expectStreamedDigest(d, "patch.zip", target);
        EXPECT_EQ(rangesOfGets(server), c.ranges) << c.size;
        EXPECT_EQ(d.bar, c.bar) << c.size;
        // The size query's answer is not asked for again, and every piece comes over the
        // connection of the size query.
        const auto seen = server.requests();
        ASSERT_FALSE(seen.empty());
        for (const auto& r : seen) {
            EXPECT_EQ(r.method, "GET");
            EXPECT_EQ(r.remotePort, asked[0].remotePort);
        }
        expectNoRangeAfterwards(d, server, "patch.zip");
    }
}

// Every reading carries the whole size as its total and never goes backwards; 700000 bytes take
// three pieces.
TEST(DownloadService, ReportsTheBytesAsTheyArriveUpToTheWholeFile) {
    HttpTestServer server;
    server.setFile("/patch.zip", patternBytes(700000));
    Downloader d(server.baseUrl());
    std::vector<std::pair<qint64, qint64>> seen;
    d.onBytes = [&](qint64 done, qint64 total) { seen.emplace_back(done, total); };
    QTemporaryDir dir;
    ASSERT_TRUE(complete(d.service.download("patch.zip", dir.filePath("patch.zip"))));
    ASSERT_FALSE(seen.empty());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, 700000);
        if (i > 0) {
            EXPECT_GE(seen[i].first, seen[i - 1].first);
        }
    }
    // At least one reading per piece, the last one the whole file.
    EXPECT_GE(seen.size(), 3u);
    EXPECT_EQ(seen.back().first, 700000);
}

// Without Content-Length the size query reports 0, and the download asks for the whole file in one
// open range, with the bar going straight from 0 to 100.
TEST(DownloadService, AFileWithoutReportedLengthComesInOnePiece) {
    HttpTestServer server;
    ServedFile file{patternBytes(700000)};
    file.contentLength = false;
    server.setFile("/CRC32liste.txt", file);
    Downloader d(server.baseUrl());
    QTemporaryDir dir;

    EXPECT_EQ(reportedSize(d.service.sizeQuery("CRC32liste.txt")), 0);
    server.clearRequests();
    EXPECT_TRUE(complete(d.service.download("CRC32liste.txt", dir.filePath("CRC32liste.txt"))));
    EXPECT_EQ(rangesOfGets(server), std::vector<std::string>{"bytes=0-"});
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    EXPECT_EQ(readBytes(dir.filePath("CRC32liste.txt")), file.bytes);
    expectStreamedDigest(d, "CRC32liste.txt", dir.filePath("CRC32liste.txt"));
}

// 32 is the length of v.txt's line including CR LF. An empty file reports 0, a 404 and a redirect
// report -1, and a port nothing answers on reports 0. No size query moves the bar.
TEST(DownloadService, SizeQueryResults) {
    HttpTestServer server;
    server.setFile("/v.txt", QByteArray("1.0|client.exe|client1024.exe|\r\n"));
    server.setFile("/empty.txt", QByteArray());
    server.setHandler("/moved.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/v.txt", 301);
    });
    const int closedPort = test::freeLoopbackPort();
    struct Case {
        QString base;
        const char* name;
        qint32 result;
    } cases[] = {
        {server.baseUrl(), "v.txt", 32},
        {server.baseUrl(), "empty.txt", 0},
        {server.baseUrl(), "missing.txt", -1},
        {server.baseUrl(), "moved.txt", -1},
        {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), "v.txt", 0},
    };
    for (const Case& c : cases) {
        Downloader d(c.base);
        EXPECT_EQ(reportedSize(d.service.sizeQuery(c.name)), c.result) << c.name;
        EXPECT_TRUE(d.bar.empty());
    }
}

// Neither a refused connection, a 404 nor a redirect creates the target or changes an old file of
// the same name, and the bar never starts.
TEST(DownloadService, AFailedFirstRequestTouchesNothing) {
    HttpTestServer server;
    server.setHandler("/moved.zip", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/elsewhere.zip", 302);
    });
    const int closedPort = test::freeLoopbackPort();
    QTemporaryDir dir;
    const QString target = dir.filePath("patch.zip");
    writeBytes(target, "old contents");

    {
        Downloader d(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort));
        EXPECT_FALSE(complete(d.service.download("patch.zip", target)));
        EXPECT_TRUE(d.bar.empty());
    }
    for (const char* name : {"missing.zip", "moved.zip"}) {
        Downloader d(server.baseUrl());
        EXPECT_FALSE(complete(d.service.download(name, dir.filePath(name))));
        EXPECT_FALSE(complete(d.service.download(name, target)));
        EXPECT_FALSE(QFile::exists(dir.filePath(name)));
        EXPECT_TRUE(d.bar.empty());
    }
    EXPECT_EQ(readBytes(target), QByteArray("old contents"));
    // the redirect was not followed
    for (const auto& r : server.requests())
        EXPECT_NE(r.path, "/elsewhere.zip");
}

// The HEAD answers with a 500000-byte body, and every GET answers with 416.
TEST(DownloadService, AnOldFileIsReplacedEvenWhenTheFirstPieceFails) {
    HttpTestServer server;
    // the size query works, every GET fails
    server.setHandler("/patch.zip", [](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "HEAD") {
            res.set_content(std::string(500000, 'x'), "application/octet-stream");
            return;
        }
        res.status = 416;
        res.set_content("no such range", "text/plain");
    });
    server.setFile("/new.zip", QByteArray("new"));
    QTemporaryDir dir;
    const QString target = dir.filePath("patch.zip");
    writeBytes(target, "old contents of an earlier run");

    Downloader d(server.baseUrl());
    EXPECT_FALSE(complete(d.service.download("patch.zip", target)));
    // a 4xx answer is final: one GET, and the log book says why
    EXPECT_EQ(rangesOfGets(server), std::vector<std::string>{"bytes=0-262143"});
    ASSERT_EQ(d.log.size(), 1);
    EXPECT_TRUE(d.log[0].startsWith("Laden von patch.zip abgebrochen: ")) << d.log[0].toStdString();
    EXPECT_TRUE(d.log[0].contains("416"));
    // the old file is gone, and no empty one passes for the new
    EXPECT_FALSE(QFile::exists(target));
    // The bar was only closed, at 100, and never shown at 0.
    EXPECT_EQ(d.bar, std::vector<int>{100});
    expectNoRangeAfterwards(d, server, "patch.zip");

    // a successful run replaces the file whatever it held before
    writeBytes(target, "old contents of an earlier run");
    EXPECT_TRUE(complete(d.service.download("new.zip", target)));
    EXPECT_EQ(readBytes(target), QByteArray("new"));
}

// The size query succeeds, then the target cannot be opened because its folder does not exist. The
// log says so once, and the bar stays untouched.
TEST(DownloadService, ATargetThatCannotBeCreatedFailsAfterTheSizeIsKnown) {
    HttpTestServer server;
    server.setFile("/patch.zip", patternBytes(1000));
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    EXPECT_FALSE(
        complete(d.service.download("patch.zip", dir.filePath("no/such/folder/patch.zip"))));
    ASSERT_EQ(d.log.size(), 1);
    EXPECT_TRUE(d.log[0].contains("kann nicht angelegt werden"));
    EXPECT_TRUE(d.bar.empty());
}

// The connection is dropped at byte 300000 every time, inside the second piece (bytes 262144 to
// 524287). The ETag lets the service keep what arrived as partial data for a later run.
TEST(DownloadService, AConnectionCutInEveryAttemptFailsAndLeavesNoPartUnderTheTargetsName) {
    const QByteArray file = patternBytes(1000000);
    HttpTestServer server;
    ServedFile cut{file};
    cut.etag = "\"p1\"";
    cut.dropAtOffset = 300000; // inside the second piece
    server.setFile("/patch.zip", cut);
    QTemporaryDir launcher;
    const QString starterDir = launcher.path() + u'/';
    const QString target = starterDir + "patch.zip";
    Downloader d(server.baseUrl(), starterDir);

    EXPECT_FALSE(complete(d.service.download("patch.zip", target)));
    // four attempts of the second piece, each logged, then the last answer with the URL
    EXPECT_EQ(
        rangesOfGets(server),
        (std::vector<std::string>{"bytes=0-262143", "bytes=262144-524287", "bytes=262144-524287",
                                  "bytes=262144-524287", "bytes=262144-524287"}));
    ASSERT_EQ(d.log.size(), 5);
    EXPECT_TRUE(d.log[4].startsWith("Laden von patch.zip von " + server.baseUrl() + "patch.zip"))
        << d.log[4].toStdString();
    EXPECT_FALSE(QFile::exists(target));
    // what arrived waits in the partial folder for the next start
    const QByteArray part = readBytes(partialDownloadFolder(starterDir) + "patch.zip.teil");
    // At least the first piece was kept, and never more than arrived before the cut.
    EXPECT_GE(part.size(), 262144);
    EXPECT_LE(part.size(), 300000);
    EXPECT_EQ(part, file.left(part.size()));
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    expectNoRangeAfterwards(d, server, "patch.zip");
}

// With honourRange false the server answers the first piece's Range with the whole file, and the
// service takes that whole answer as the file: one GET and no further pieces.
TEST(DownloadService, AServerThatIgnoresRangesStillGivesTheRightFile) {
    const QByteArray file = patternBytes(1000000);
    HttpTestServer server;
    ServedFile ignoring{file};
    ignoring.honourRange = false;
    server.setFile("/patch.zip", ignoring);
    // one that honours the first range but then sends whole files
    auto fickle = std::make_shared<const ServedFile>(ServedFile{file});
    auto whole = std::make_shared<const ServedFile>(ignoring);
    server.setHandler(
        "/fickle.zip", [fickle, whole](const httplib::Request& req, httplib::Response& res) {
            // rfind with position 0 tests whether the Range starts with "bytes=0-", that is,
            // whether this is the first piece.
            const bool first = req.get_header_value("Range").rfind("bytes=0-", 0) == 0;
            HttpTestServer::serve(req, res, first ? fickle : whole);
        });
    QTemporaryDir dir;
    Downloader d(server.baseUrl());

    EXPECT_TRUE(complete(d.service.download("patch.zip", dir.filePath("patch.zip"))));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), file);
    expectStreamedDigest(d, "patch.zip", dir.filePath("patch.zip"));
    EXPECT_EQ(rangesOfGets(server), std::vector<std::string>{"bytes=0-262143"});
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));

    d.bar.clear();
    // fickle.zip honours the first range but answers a later piece with the whole file, which does
    // not fit where that piece belongs.
    EXPECT_FALSE(complete(d.service.download("fickle.zip", dir.filePath("fickle.zip"))));
    // the piece that does not fit is refused, and no part passes for the file
    EXPECT_FALSE(QFile::exists(dir.filePath("fickle.zip")));
    EXPECT_FALSE(d.service.finishedDigest("fickle.zip", dir.filePath("fickle.zip")));
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    expectNoRangeAfterwards(d, server, "patch.zip");
}

// The HEAD and the first piece see a 600000-byte file, and the later pieces see a 650000-byte one.
// A file that changes between pieces must not pass as downloaded.
TEST(DownloadService, AFileThatChangesOnTheServerMidwayFails) {
    const QByteArray before = patternBytes(600000);
    const QByteArray after = patternBytes(650000);
    HttpTestServer server;
    auto first = std::make_shared<const ServedFile>(ServedFile{before});
    auto later = std::make_shared<const ServedFile>(ServedFile{after});
    server.setHandler(
        "/patch.zip", [first, later](const httplib::Request& req, httplib::Response& res) {
            const std::string range = req.get_header_value("Range");
            const bool early = req.method == "HEAD" || range.rfind("bytes=0-", 0) == 0;
            HttpTestServer::serve(req, res, early ? first : later);
        });
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    EXPECT_FALSE(complete(d.service.download("patch.zip", dir.filePath("patch.zip"))));
}

// The whole file is one piece, so the timer can only fire often if the service processes Qt events
// while that piece is still arriving.
TEST(DownloadService, TheWindowKeepsProcessingMessagesDuringAPiece) {
    HttpTestServer server;
    ServedFile slow{patternBytes(200000)};
    slow.pauseMsPerPart = 60; // 13 parts: about 0.8 s for the one piece
    server.setFile("/slow.zip", slow);
    QTemporaryDir dir;
    Downloader d(server.baseUrl());

    int ticks = 0;
    QTimer animation;
    animation.setInterval(20);
    QObject::connect(&animation, &QTimer::timeout, &animation, [&] { ++ticks; });
    animation.start();
    EXPECT_TRUE(complete(d.service.download("slow.zip", dir.filePath("slow.zip"))));
    EXPECT_EQ(readBytes(dir.filePath("slow.zip")), slow.bytes);
    // one piece only: a pump between pieces alone would have let the timer fire once or twice
    EXPECT_GE(ticks, 5);
}

// With the right password the file comes through the proxy in three pieces.
TEST(DownloadService, DownloadsThroughAnAuthenticatingProxy) {
    const QByteArray file = patternBytes(600000);
    HttpTestServer server;
    server.setFile("/patch.zip", file);
    test::TinyProxy proxy("spieler", "geheim");
    QTemporaryDir dir;

    Downloader good(server.baseUrl());
    good.http.setProxy({proxy.host(), proxy.port(), "spieler", "geheim"});
    EXPECT_EQ(reportedSize(good.service.sizeQuery("patch.zip")), 600000);
    EXPECT_TRUE(complete(good.service.download("patch.zip", dir.filePath("patch.zip"))));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), file);
    EXPECT_EQ(rangesOfGets(server),
              (std::vector<std::string>{"bytes=0-262143", "bytes=262144-524287", "bytes=524288-"}));

    // With the wrong password both calls fail and no request reaches the server at all, so the
    // proxy stopped them.
    server.clearRequests();
    Downloader wrong(server.baseUrl());
    wrong.http.setProxy({proxy.host(), proxy.port(), "spieler", "falsch"});
    EXPECT_EQ(reportedSize(wrong.service.sizeQuery("patch.zip")), -1);
    EXPECT_FALSE(complete(wrong.service.download("patch.zip", dir.filePath("other.zip"))));
    EXPECT_FALSE(QFile::exists(dir.filePath("other.zip")));
    EXPECT_TRUE(server.requests().empty());
}

namespace {

// A file served by a handler that breaks the first time each listed piece is asked for, or
// answers 503 while `unavailable` holds.
struct FlakyFile {
    // The mutex and the map of breaks are shared pointers, so every copy of the handler, which
    // runs on the server's threads, counts down the same breaks.
    std::shared_ptr<const ServedFile> whole;
    std::shared_ptr<const ServedFile> cut;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::map<std::string, int>> breaksLeft =
        std::make_shared<std::map<std::string, int>>();

    // The cut copy differs from the whole one only in where it drops the connection.
    FlakyFile(const QByteArray& bytes, qint64 cutAt, std::string etag = {}) {
        ServedFile w{bytes};
        w.etag = etag;
        ServedFile c = w;
        c.dropAtOffset = cutAt;
        whole = std::make_shared<const ServedFile>(w);
        cut = std::make_shared<const ServedFile>(c);
    }
    // range is the exact Range header value of the piece to break, and times counts how many GETs
    // of it are cut.
    void breakPiece(const std::string& range, int times) { (*breaksLeft)[range] = times; }
    HttpTestServer::Handler handler() const {
        // Capturing *this copies the shared pointers, so the handler keeps working after the
        // FlakyFile is gone and still sees later breakPiece calls.
        return [*this](const httplib::Request& req, httplib::Response& res) {
            bool breakIt = false;
            {
                std::lock_guard lock(*mutex);
                auto it = breaksLeft->find(req.get_header_value("Range"));
                // Only GETs use up a break; a HEAD with the same header would be served whole.
                if (req.method == "GET" && it != breaksLeft->end() && it->second > 0) {
                    --it->second;
                    breakIt = true;
                }
            }
            HttpTestServer::serve(req, res, breakIt ? cut : whole);
        };
    }
};

} // namespace

// The second piece is cut at byte 400000 twice and comes whole on the third of four attempts.
TEST(DownloadService, ABrokenPieceIsAskedAgainOnANewConnection) {
    const QByteArray bytes = patternBytes(1000000);
    HttpTestServer server;
    FlakyFile file(bytes, 400000); // the cut lies inside the second piece
    file.breakPiece("bytes=262144-524287", 2);
    server.setHandler("/patch.zip", file.handler());
    QTemporaryDir dir;
    Downloader d(server.baseUrl());

    EXPECT_TRUE(complete(d.service.download("patch.zip", dir.filePath("patch.zip"))));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), bytes);
    // the part of the broken piece that arrived before the cut is hashed once
    expectStreamedDigest(d, "patch.zip", dir.filePath("patch.zip"));
    EXPECT_EQ(
        rangesOfGets(server),
        (std::vector<std::string>{"bytes=0-262143", "bytes=262144-524287", "bytes=262144-524287",
                                  "bytes=262144-524287", "bytes=524288-786431", "bytes=786432-"}));
    // one line per broken attempt, and the player saw which attempt came next
    ASSERT_EQ(d.log.size(), 2);
    EXPECT_TRUE(d.log[0].startsWith("Verbindung beim Laden von patch.zip unterbrochen (Versuch 1 "
                                    "von 4): "))
        << d.log[0].toStdString();
    EXPECT_TRUE(d.log[1].contains("(Versuch 2 von 4)"));
    // Each attempt after a break tells the player which attempt of four follows, and after the
    // piece the ordinary download text comes back.
    EXPECT_EQ(d.statusTexts,
              (QStringList{"Die Verbindung zum Server wurde unterbrochen...neuer Versuch 2 von 4. "
                           "Bitte warten.",
                           "Die Verbindung zum Server wurde unterbrochen...neuer Versuch 3 von 4. "
                           "Bitte warten.",
                           "Es werden Dateien heruntergeladen...Bitte warten."}));
    EXPECT_EQ(d.bar, (std::vector<int>{0, 26, 52, 78, 100}));
    // each attempt after a break on a connection of its own
    const auto seen = server.requests();
    // HEAD and six GETs; requests 2, 3 and 4 are the three attempts of the second piece.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_NE(seen[3].remotePort, seen[2].remotePort);
    EXPECT_NE(seen[4].remotePort, seen[3].remotePort);
}

// A real reset (RST) in the middle of a piece, while the window waits between attempts and keeps
// processing its messages.
TEST(DownloadService, AResetMidPieceIsAskedAgainWhileTheWindowStaysResponsive) {
    using test::RawHttpServer;
    // The first GET of the piece at 262144 gets only 100000 bytes and then a reset. fetch_sub
    // returns the count before it is lowered, so only that first request is cut.
    const QByteArray bytes = patternBytes(600000);
    auto resets = std::make_shared<std::atomic<int>>(1);
    RawHttpServer server([bytes, resets](const std::string& request, int fd,
                                         const std::atomic<bool>&) {
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 600000\r\n\r\n";
        if (request.rfind("HEAD", 0) == 0) {
            RawHttpServer::sendAll(fd, head);
            return;
        }
        // "Range: bytes=a-b" or "bytes=a-"
        const auto at = request.find("bytes=") + 6;
        const qint64 first = std::stoll(request.substr(at));
        const auto dash = request.find('-', at);
        const auto lineEnd = request.find("\r\n", at);
        const qint64 last = dash + 1 < lineEnd ? std::stoll(request.substr(dash + 1)) : 599999;
        const std::string body = bytes.mid(first, last - first + 1).toStdString();
        RawHttpServer::sendAll(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                       std::to_string(first) + "-" + std::to_string(last) +
                                       "/600000\r\nContent-Length: " + std::to_string(body.size()) +
                                       "\r\n\r\n");
        if (first == 262144 && resets->fetch_sub(1) > 0) {
            RawHttpServer::sendAll(fd, body.substr(0, 100000));
            // SO_LINGER on with a timeout of 0 makes closing the socket send RST instead of an
            // orderly FIN.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return; // closed with a reset
        }
        RawHttpServer::sendAll(fd, body);
    });
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    // Three pauses of 400 ms, one before each retry of the four attempts.
    d.service.setRetryPauses({400ms, 400ms, 400ms});
    int ticks = 0;
    QTimer animation;
    animation.setInterval(20);
    QObject::connect(&animation, &QTimer::timeout, &animation, [&] { ++ticks; });
    animation.start();

    EXPECT_TRUE(complete(d.service.download("patch.zip", dir.filePath("patch.zip"))));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), bytes);
    ASSERT_EQ(d.log.size(), 1);
    EXPECT_TRUE(d.log[0].startsWith("Verbindung beim Laden von patch.zip unterbrochen (Versuch 1 "
                                    "von 4): "));
    // the pause alone is 400 ms: the animation went on through it
    EXPECT_GE(ticks, 10);
    EXPECT_EQ(server.requests().size(), 5u); // HEAD, three pieces, the second one twice
}

// The handler counts all requests to v.txt together: the first is answered 503, the second 502,
// and every later one with the file.
TEST(DownloadService, ServerErrorsAreAskedAgainClientErrorsAreFinal) {
    HttpTestServer server;
    auto answers = std::make_shared<std::vector<int>>();
    auto mutex = std::make_shared<std::mutex>();
    // 503, 502, then the file; a 403 stays a 403
    server.setHandler("/v.txt", [answers, mutex](const httplib::Request& req,
                                                 httplib::Response& res) {
        std::lock_guard lock(*mutex);
        const int n = static_cast<int>(answers->size());
        const int status = n == 0 ? 503 : n == 1 ? 502 : 200;
        answers->push_back(status);
        res.status = status;
        if (status == 200)
            HttpTestServer::serve(req, res,
                                  std::make_shared<const ServedFile>(ServedFile{"1.2|a|b|\r\n"}));
    });
    server.setHandler("/forbidden.txt",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    Downloader d(server.baseUrl());
    // Two retried 5xx answers leave two log lines, and then the size of "1.2|a|b|\r\n" is
    // reported: 10 bytes.
    EXPECT_EQ(reportedSize(d.service.sizeQuery("v.txt")), 10);
    EXPECT_EQ(d.log.size(), 2);
    EXPECT_EQ(reportedSize(d.service.sizeQuery("forbidden.txt")), -1);
    ASSERT_EQ(d.log.size(), 3); // no retry, only the answer
    EXPECT_TRUE(d.log[2].contains("403"));
    QTemporaryDir dir;
    EXPECT_FALSE(complete(d.service.download("forbidden.txt", dir.filePath("f.txt"))));
    int forbidden = 0;
    for (const auto& r : server.requests())
        forbidden += r.path == "/forbidden.txt";
    // One request comes from the size query and one from the download, so a 403 is never asked
    // again.
    EXPECT_EQ(forbidden, 2);
}

// setDown(true) makes the server answer 503 to everything, so the size query tries four times and
// reports -1.
TEST(DownloadService, AServerDownForGoodFailsAfterTheLastAttempt) {
    HttpTestServer server;
    server.setFile("/patch.zip", patternBytes(600000));
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    server.setDown(true);
    EXPECT_EQ(reportedSize(d.service.sizeQuery("patch.zip")), -1);
    ASSERT_EQ(d.log.size(), 5); // four attempts and the last answer
    EXPECT_TRUE(d.log[3].contains("(Versuch 4 von 4)"));
    EXPECT_TRUE(d.log[3].contains("503"));
    EXPECT_TRUE(d.log[4].contains("503"));
    d.log.clear();
    // the closed port of a server that is gone
    Downloader gone(QStringLiteral("http://127.0.0.1:%1/").arg(test::freeLoopbackPort()));
    // Against a closed port the size query reports 0, and the size query and the download log 10
    // lines between them.
    EXPECT_EQ(reportedSize(gone.service.sizeQuery("patch.zip")), 0);
    EXPECT_FALSE(complete(gone.service.download("patch.zip", dir.filePath("patch.zip"))));
    EXPECT_EQ(gone.log.size(), 10);
}

// The stage's own log line says only that the server could not be had; the line before it names
// the file, the URL and what the server answered, and keeps a password in the URL out.
TEST(DownloadService, AFailedDownloadLogsTheFileTheUrlAndTheAnswer) {
    // A password in the base URL must not reach the log; the URL shown keeps the user name and
    // drops the password.
    HttpTestServer server;
    server.setHandler("/forbidden.zip",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 403; });
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(test::freeLoopbackPort());
    const QString withPassword =
        QString(server.baseUrl()).replace("http://", "http://staff:geheim99@");
    const QString shownWithPassword = QString(server.baseUrl()).replace("http://", "http://staff@");
    const struct {
        QString base, shownBase;
        const char* name;
        const char* answer;
    } cases[] = {
        {server.baseUrl(), server.baseUrl(), "missing.zip", "404"},
        {server.baseUrl(), server.baseUrl(), "forbidden.zip", "403"},
        {withPassword, shownWithPassword, "missing.zip", "404"},
        {refused, refused, "patch.zip", "Verbindungsfehler"},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base.toStdString() + c.name);
        // %1 appears twice, as the file name and again after the base URL, so the expected line
        // reads "Laden von missing.zip von <base>missing.zip fehlgeschlagen: ".
        const QString expected = QStringLiteral("Laden von %1 von %2%1 fehlgeschlagen: ")
                                     .arg(QString::fromUtf8(c.name), c.shownBase);
        Downloader d(c.base);
        reportedSize(d.service.sizeQuery(c.name));
        ASSERT_FALSE(d.log.isEmpty());
        EXPECT_TRUE(d.log.last().startsWith(expected)) << d.log.last().toStdString();
        EXPECT_TRUE(d.log.last().contains(c.answer)) << d.log.last().toStdString();
        d.log.clear();
        EXPECT_FALSE(complete(d.service.download(c.name, dir.filePath("f.zip"))));
        ASSERT_FALSE(d.log.isEmpty());
        EXPECT_TRUE(d.log.last().contains(c.name)) << d.log.last().toStdString();
        EXPECT_TRUE(d.log.last().contains(c.answer)) << d.log.last().toStdString();
        EXPECT_FALSE(d.log.join("\n").contains("geheim99"));
    }
}

// Limits a hostile or broken server cannot get around: the caller's cap and the size query.
TEST(DownloadService, NeverWritesMoreThanTheSizeQueryAnnouncedOrTheCap) {
    using test::RawHttpServer;
    // HEAD answers with `headLength` (none when negative); GET sends `body`, with its length
    // when `bodyLength` is set, and then closes (or never stops when `endless`).
    auto script = [](qint64 headLength, std::string body, bool bodyLength, bool endless) {
        // Every answer carries Connection: close, so each request needs a connection of its own.
        return [=](const std::string& request, int fd, const std::atomic<bool>& stopping) {
            if (request.rfind("HEAD", 0) == 0) {
                RawHttpServer::sendAll(
                    fd,
                    "HTTP/1.1 200 OK\r\nConnection: close\r\n" +
                        (headLength >= 0 ? "Content-Length: " + std::to_string(headLength) + "\r\n"
                                         : std::string()) +
                        "\r\n");
                return;
            }
            std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (bodyLength)
                head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
            if (!RawHttpServer::sendAll(fd, head + "\r\n" + body))
                return;
            const std::string more(65536, 'j');
            while (endless && !stopping && RawHttpServer::sendAll(fd, more)) {
            }
        };
    };
    const std::string version = "2.5|client.exe|client1024.exe|\r\n";
    // Each case names the cap passed to download and the most bytes the target may hold
    // afterwards. An announced size of 33 caps even an endless body at 33. A Content-Length that
    // disagrees with the size query writes nothing, and so does a size query over the cap.
    // NoSizeLimit still stops an endless archive at its announced 600000 bytes. Every case must
    // fail, with a log line, in at most five requests.
    struct Case {
        const char* what;
        RawHttpServer::Script script;
        qint64 maxSize;
        qint64 mostWritten;
    } cases[] = {
        {"endless version file without a size", script(-1, version, false, true), SmallFileLimit,
         SmallFileLimit},
        {"endless answer to a small size", script(33, version, false, true), SmallFileLimit, 33},
        {"longer than announced, with Content-Length", script(10, version, true, false),
         SmallFileLimit, 0},
        {"longer than announced, without Content-Length", script(10, version, false, false),
         SmallFileLimit, 10},
        {"cut in half, without Content-Length", script(33, version.substr(0, 16), false, false),
         SmallFileLimit, 16},
        {"cut in half, with Content-Length", script(33, version.substr(0, 16), true, false),
         SmallFileLimit, 16},
        {"larger than the cap", script(SmallFileLimit + 1, version, true, false), SmallFileLimit,
         0},
        {"endless archive", script(600000, version, false, true), NoSizeLimit, 600000},
    };
    for (const Case& c : cases) {
        RawHttpServer server(c.script);
        QTemporaryDir dir;
        Downloader d(server.baseUrl());
        const QString target = dir.filePath("RUZivoduvServer.txt");
        EXPECT_FALSE(complete(d.service.download("RUZivoduvServer.txt", target, c.maxSize)))
            << c.what;
        EXPECT_LE(QFileInfo(target).size(), c.mostWritten) << c.what;
        EXPECT_FALSE(d.log.isEmpty()) << c.what;
        EXPECT_LE(server.requests().size(), 5u) << c.what;
    }
}

// The redirect points at the same path. Neither the size query nor the download follows it, so the
// server sees exactly two requests.
TEST(DownloadService, ARedirectLoopEndsAtOnce) {
    HttpTestServer server;
    server.setHandler("/RUZivoduvServer.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/RUZivoduvServer.txt", 302);
    });
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    EXPECT_EQ(reportedSize(d.service.sizeQuery("RUZivoduvServer.txt")), -1);
    EXPECT_FALSE(complete(d.service.download("RUZivoduvServer.txt",
                                             dir.filePath("RUZivoduvServer.txt"), SmallFileLimit)));
    EXPECT_EQ(server.requests().size(), 2u);
}

namespace {

// The launcher folder's partial downloads: file names in Teildownloads.
QStringList partialFiles(const QString& starterDir) {
    // Lists the file names in that launcher folder's partial download folder, sorted by name.
    return QDir(partialDownloadFolder(starterDir)).entryList(QDir::Files, QDir::Name);
}

} // namespace

// The cut at byte 600000 lies in the third piece, which starts at 524288.
TEST(DownloadService, AStoppedDownloadGoesOnFromItsLastCompletePieceNextTime) {
    const QByteArray bytes = patternBytes(1000000);
    HttpTestServer server;
    ServedFile cut{bytes};
    cut.etag = "\"v1\"";
    cut.dropAtOffset = 600000; // inside the third piece, every time
    server.setFile("/patch.zip", cut);
    QTemporaryDir launcher;
    const QString starterDir = launcher.path() + u'/';
    const QString target = starterDir + "patch.zip";
    {
        Downloader first(server.baseUrl(), starterDir);
        EXPECT_FALSE(complete(first.service.download("patch.zip", target)));
        EXPECT_FALSE(first.service.finishedDigest("patch.zip", target));
    }
    // the clean-up of temporary files leaves the partial data alone
    EXPECT_EQ(partialFiles(starterDir), (QStringList{"patch.zip.info", "patch.zip.teil"}));

    // Serving the whole file under the same ETag lets the second run go on from the kept data.
    ServedFile whole{bytes};
    whole.etag = "\"v1\"";
    server.setFile("/patch.zip", whole);
    server.clearRequests();
    Downloader second(server.baseUrl(), starterDir);
    EXPECT_TRUE(complete(second.service.download("patch.zip", target)));
    EXPECT_EQ(readBytes(target), bytes);
    // the kept two pieces are hashed with the rest
    expectStreamedDigest(second, "patch.zip", target);
    // Only two complete pieces were kept, so the second run asks from 524288 on, each GET with
    // If-Range on the kept ETag, and its bar starts at 52.
    EXPECT_EQ(rangesOfGets(server),
              (std::vector<std::string>{"bytes=524288-786431", "bytes=786432-"}));
    for (const auto& r : server.requests()) {
        if (r.method == "GET") {
            EXPECT_EQ(r.header("If-Range"), "\"v1\"");
        }
    }
    EXPECT_EQ(second.bar, (std::vector<int>{52, 78, 100}));
    // done: nothing is kept
    EXPECT_TRUE(partialFiles(starterDir).isEmpty());
}

TEST(DownloadService, AFileThatChangedBetweenRunsStartsAgainAtZero) {
    const QByteArray old = patternBytes(1000000);
    // The new file has 1200000 bytes that differ from the old ones, so no kept byte may end up in
    // it.
    const QByteArray now = patternBytes(1300000).mid(7, 1200000); // other bytes, another size
    QTemporaryDir launcher;
    const QString starterDir = launcher.path() + u'/';
    const QString target = starterDir + "patch.zip";
    HttpTestServer server;
    ServedFile cut{old};
    cut.etag = "\"old\"";
    cut.dropAtOffset = 700000;
    server.setFile("/patch.zip", cut);
    {
        Downloader first(server.baseUrl(), starterDir);
        EXPECT_FALSE(complete(first.service.download("patch.zip", target)));
    }
    // In the first case the size query already sees the new ETag and size, so the run starts at 0
    // and needs five pieces, the last from 1048576. In the second case the size query still sees
    // the old ETag and size, the run resumes at 524288, and If-Range decides.
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string headEtag; // what the size query sees
        std::string firstRange;
        std::string lastRange;
    } cases[] = {
        {"new ETag and size", now, "\"new\"", "bytes=0-262143", "bytes=1048576-"},
        // changed between the size query and the piece: the If-Range answer (the whole file)
        // tells, and the file starts anew; this server sends it whole from 0 again
        {"same answer to the size query, another file to If-Range", old, "\"old\"",
         "bytes=524288-786431", "bytes=0-262143"},
    };
    for (const Case& c : cases) {
        // a partial copy of the old file, 2.5 pieces long
        {
            Downloader again(server.baseUrl(), starterDir);
            server.setFile("/patch.zip", cut);
            EXPECT_FALSE(complete(again.service.download("patch.zip", target)));
        }
        ServedFile changed{c.bytes};
        changed.etag = "\"new\"";
        auto served = std::make_shared<const ServedFile>(changed);
        const std::string headEtag = c.headEtag;
        const qint64 headSize = c.bytes.size();
        server.setHandler("/patch.zip", [served, headEtag, headSize](const httplib::Request& req,
                                                                     httplib::Response& res) {
            // When the case's size-query ETag differs from the served one, a HEAD gets that ETag
            // and a body of the case's size, while every GET gets the new file.
            if (req.method == "HEAD" && headEtag != served->etag) {
                // the first size query still sees the old file
                res.set_header("ETag", headEtag);
                res.set_content(std::string(static_cast<size_t>(headSize), 'x'),
                                "application/octet-stream");
                return;
            }
            HttpTestServer::serve(req, res, served);
        });
        server.clearRequests();
        Downloader d(server.baseUrl(), starterDir);
        EXPECT_TRUE(complete(d.service.download("patch.zip", target))) << c.what;
        EXPECT_EQ(readBytes(target), c.bytes) << c.what;
        // nothing of the kept old bytes is in the new file's hash
        expectStreamedDigest(d, "patch.zip", target);
        const auto ranges = rangesOfGets(server);
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(ranges.front(), c.firstRange) << c.what;
        EXPECT_EQ(ranges.back(), c.lastRange) << c.what;
        // every size query, the one after starting anew too, asks about the whole file
        for (const auto& r : server.requests()) {
            if (r.method == "HEAD") {
                EXPECT_FALSE(r.has("Range")) << c.what;
                EXPECT_FALSE(r.has("If-Range")) << c.what;
            }
        }
        // Whether done or started anew, nothing is left in the partial folder.
        EXPECT_TRUE(partialFiles(starterDir).isEmpty()) << c.what;
        // Put back so that the next case starts from a partial copy of the old file again.
        server.setFile("/patch.zip", cut);
    }
}

// Neither a file of exactly one piece nor a file without ETag or Last-Modified leaves partial data
// behind when cut.
TEST(DownloadService, SmallFilesAndFilesWithoutValidatorKeepNoPartialData) {
    HttpTestServer server;
    ServedFile small{patternBytes(262144)};
    small.etag = "\"s\"";
    small.dropAtOffset = 100000;
    server.setFile("/CRC32liste.txt", small);
    ServedFile anonymous{patternBytes(600000)}; // neither ETag nor Last-Modified
    anonymous.dropAtOffset = 400000;
    server.setFile("/patch.zip", anonymous);
    QTemporaryDir launcher;
    const QString starterDir = launcher.path() + u'/';
    Downloader d(server.baseUrl(), starterDir);
    EXPECT_FALSE(complete(
        d.service.download("CRC32liste.txt", starterDir + "CRC32liste.txt", SmallFileLimit)));
    EXPECT_FALSE(complete(d.service.download("patch.zip", starterDir + "patch.zip")));
    EXPECT_TRUE(partialFiles(starterDir).isEmpty());
}

// The launcher killed (SIGKILL) at a random moment of a 64 MiB download and started again: the
// file is complete and byte-exact, and the server sent less than the file and two pieces in all.
TEST(DownloadService, AKilledDownloadGoesOnAfterARestart) {
    // Sixty-four MiB, with parts of 16 KiB.
    constexpr qint64 Size = 64 * 1024 * 1024;
    constexpr qint64 Part = 16 * 1024; // the test server sends a body in parts of this size
    const QByteArray bytes = patternBytes(Size);
    // Counts the body bytes the server sent over both runs of a round.
    auto sent = std::make_shared<std::atomic<qint64>>(0);
    // The server holds the body before the part that starts at holdAt or later, until the test
    // has killed the driver there: a driver that ran to its end before the kill arrived would
    // leave nothing to resume.
    auto holdAt = std::make_shared<std::atomic<qint64>>(Size);
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto killed = std::make_shared<std::atomic<bool>>(false);
    ServedFile file{bytes};
    file.etag = "\"64m\"";
    file.sent = sent;
    // Called before each part of the body with the part's offset; returning true sends it. The
    // first part at holdAt or beyond sets held and waits up to 60 s for the kill, then returns
    // false so the body is not finished.
    file.beforePart = [holdAt, held, killed](qint64 offset) {
        if (offset < holdAt->load())
            return true;
        held->store(true);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!killed->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        return false;
    };
    HttpTestServer server;
    server.setFile("/patch.zip", file);
    Sha256 whole;
    whole.update(bytes);
    const QByteArray wholeDigest = whole.hexDigest();

    // The seed goes into SCOPED_TRACE so that a failing round can be repeated.
    const unsigned long long seed = test::testSeed();
    std::mt19937_64 random(seed);
    // Up to the start of the last part, so that a part to hold before always comes.
    std::uniform_int_distribution<qint64> moment(1, Size - Part);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 20; ++round) {
        // 40 copies of 64 MiB: in memory where it can be
        QTemporaryDir launcher(test::memoryTempPath() + "/ruz-resume-XXXXXX");
        const QString starterDir = launcher.path() + u'/';
        *sent = 0;
        // Each round resets the shared flags and moves the hold to a new random byte.
        const qint64 killAt = moment(random);
        *held = false;
        *killed = false;
        *holdAt = killAt;
        QProcess first;
        // RUZ_DOWNLOAD_DRIVER names the driver program, which downloads patch.zip into the
        // launcher folder and prints the streamed digest.
        first.start(RUZ_DOWNLOAD_DRIVER, {server.baseUrl(), "patch.zip", starterDir});
        ASSERT_TRUE(first.waitForStarted(10000));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!held->load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        ASSERT_TRUE(held->load()) << "round " << round << ": the download never reached byte "
                                  << killAt;
        // SIGKILL gives the driver no chance to clean up, so only what it wrote before stays.
        test::signalProgram(first, SIGKILL);
        ASSERT_TRUE(first.waitForFinished(10000));
        *holdAt = Size;
        *killed = true;

        // With holdAt at Size no offset is held any more, and killed has released the server
        // thread still waiting, so the second run can go on from what the first left.
        QProcess second;
        second.start(RUZ_DOWNLOAD_DRIVER, {server.baseUrl(), "patch.zip", starterDir});
        ASSERT_TRUE(second.waitForFinished(120000)) << "round " << round;
        // Exit code 0 means the file is complete; on failure, standard error carries the driver's
        // log book.
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        EXPECT_TRUE(readBytes(starterDir + "patch.zip") == bytes) << "round " << round;
        // The digest printed by the second run also covers the bytes kept from the first run.
        EXPECT_EQ(second.readAllStandardOutput().trimmed(), wholeDigest)
            << "round " << round << ", killed after " << killAt << " bytes";
        // Less than the file plus two pieces in all means the second run resumed rather than
        // starting at 0.
        EXPECT_LT(sent->load(), Size + 2 * DownloadChunkSize)
            << "round " << round << ", killed after " << killAt << " bytes";
    }
}

// The streamed digest is bound to the download's name and path, and to the file as it was left.
TEST(DownloadService, TheStreamedDigestIsOnlyForTheFileAsFetched) {
    HttpTestServer server;
    server.setFile("/patch.zip", patternBytes(600000));
    QTemporaryDir dir;
    const QString target = dir.filePath("patch.zip");
    Downloader d(server.baseUrl());
    EXPECT_FALSE(d.service.finishedDigest("patch.zip", target));
    ASSERT_TRUE(complete(d.service.download("patch.zip", target)));
    expectStreamedDigest(d, "patch.zip", target);
    EXPECT_FALSE(d.service.finishedDigest("other.zip", target));
    EXPECT_FALSE(d.service.finishedDigest("patch.zip", dir.filePath("other.zip")));

    // a file changed after the download has no streamed digest any more
    writeBytes(target, patternBytes(600001));
    // Rewritten with one byte more, the file no longer matches what was hashed.
    EXPECT_FALSE(d.service.finishedDigest("patch.zip", target));

    // nor has one whose next download failed
    ASSERT_TRUE(complete(d.service.download("patch.zip", target)));
    server.setHandler("/patch.zip",
                      [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    EXPECT_FALSE(complete(d.service.download("patch.zip", target)));
    EXPECT_FALSE(d.service.finishedDigest("patch.zip", target));
}
