#include "core/download_service.h"
#include "support/http_test_server.h"
#include "support/proxy_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ruz;
using platform::HttpError;
using platform::HttpSocketError;
using platform::HttpStatusError;
using test::HttpTestServer;
using test::patternBytes;
using test::readBytes;
using test::ServedFile;
using test::writeBytes;

namespace {

// The service as the main window holds it, with the bar readings recorded.
struct Downloader {
    explicit Downloader(const QString& base) { state.DownloadBase = base; }

    platform::HttpClient http;
    SharedState state;
    std::vector<int> bar;
    DownloadService service{http, state, [this](int wert) { bar.push_back(wert); }};
};

std::vector<std::string> rangesOfGets(const HttpTestServer& server) {
    std::vector<std::string> ranges;
    for (const auto& r : server.requests()) {
        if (r.method == "GET")
            ranges.push_back(r.has("Range") ? r.header("Range") : "(none)");
    }
    return ranges;
}

// The server's answer to a HEAD followed by a GET of the same file, to see that the client
// carries no Range any more.
void expectNoRangeAfterwards(Downloader& d, HttpTestServer& server, const QString& name) {
    server.clearRequests();
    d.service.Ermittledownload(name);
    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].has("Range"));
    EXPECT_TRUE(d.http.range().isEmpty());
}

} // namespace

TEST(DownloadPlan, RangesAndBarReadings) {
    struct Case {
        qint64 position;
        qint64 size;
        const char* range;
        int wert;
    } cases[] = {
        {0, 1000000, "0-262143", 0},
        {262144, 1000000, "262144-524287", 26},
        {524288, 1000000, "524288-786431", 52},
        {786432, 1000000, "786432-", 78},
        {0, 262144, "0-", 0},
        {0, 262145, "0-262143", 0},
        {262144, 262145, "262144-", 99},
        {0, -1, "0-", 0},
        {0, 0, "0-", 0},
        // positions beyond 32 bits stay exact
        {4294967296LL, 2147483647LL * 4, "4294967296-4295229439", 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieceRange(c.position, c.size), QString::fromLatin1(c.range)) << c.position;
        EXPECT_EQ(pieceProgress(c.position, c.size), c.wert) << c.position;
    }
}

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

        EXPECT_EQ(d.service.Ermittledownload("patch.zip"), c.size);
        server.clearRequests();
        EXPECT_TRUE(d.service.HTTPDownloadFile("patch.zip", target));
        EXPECT_EQ(d.state.RemoteSize, c.size);
        EXPECT_EQ(readBytes(target), file) << c.size;
        EXPECT_EQ(rangesOfGets(server), c.ranges) << c.size;
        EXPECT_EQ(d.bar, c.bar) << c.size;
        const auto seen = server.requests();
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].method, "HEAD");
        EXPECT_FALSE(seen[0].has("Range"));
        // all pieces over the connection of the HEAD request
        for (const auto& r : seen)
            EXPECT_EQ(r.remotePort, seen[0].remotePort);
        expectNoRangeAfterwards(d, server, "patch.zip");
    }
}

TEST(DownloadService, AFileWithoutReportedLengthComesInOnePiece) {
    HttpTestServer server;
    ServedFile file{patternBytes(700000)};
    file.contentLength = false;
    server.setFile("/CRC32liste.txt", file);
    Downloader d(server.baseUrl());
    QTemporaryDir dir;

    EXPECT_EQ(d.service.Ermittledownload("CRC32liste.txt"), 0);
    server.clearRequests();
    EXPECT_TRUE(d.service.HTTPDownloadFile("CRC32liste.txt", dir.filePath("CRC32liste.txt")));
    EXPECT_EQ(d.state.RemoteSize, -1);
    EXPECT_EQ(rangesOfGets(server), std::vector<std::string>{"bytes=0-"});
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    EXPECT_EQ(readBytes(dir.filePath("CRC32liste.txt")), file.bytes);
}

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
        d.state.RemoteSize = 12345;
        EXPECT_EQ(d.service.Ermittledownload(c.name), c.result) << c.name;
        EXPECT_EQ(d.state.RemoteSize, 12345) << "the callers store the result themselves";
        EXPECT_TRUE(d.bar.empty());
    }
}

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
        d.state.RemoteSize = 77;
        EXPECT_FALSE(d.service.HTTPDownloadFile("patch.zip", target));
        EXPECT_EQ(d.state.RemoteSize, 77);
        EXPECT_TRUE(d.bar.empty());
    }
    for (const char* name : {"missing.zip", "moved.zip"}) {
        Downloader d(server.baseUrl());
        d.state.RemoteSize = 77;
        EXPECT_THROW(d.service.HTTPDownloadFile(name, dir.filePath(name)), HttpStatusError);
        EXPECT_THROW(d.service.HTTPDownloadFile(name, target), HttpStatusError);
        EXPECT_FALSE(QFile::exists(dir.filePath(name)));
        EXPECT_EQ(d.state.RemoteSize, 77);
        EXPECT_TRUE(d.bar.empty());
    }
    EXPECT_EQ(readBytes(target), QByteArray("old contents"));
    // the redirect was not followed
    for (const auto& r : server.requests())
        EXPECT_NE(r.path, "/elsewhere.zip");
}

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
    try {
        d.service.HTTPDownloadFile("patch.zip", target);
        ADD_FAILURE() << "a failing piece reported as success";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 416);
    }
    EXPECT_TRUE(QFile::exists(target));
    EXPECT_TRUE(readBytes(target).isEmpty());
    EXPECT_EQ(d.state.RemoteSize, 500000);
    EXPECT_EQ(d.bar, std::vector<int>{100});
    expectNoRangeAfterwards(d, server, "patch.zip");

    // a successful run replaces the file whatever it held before
    writeBytes(target, "old contents of an earlier run");
    EXPECT_TRUE(d.service.HTTPDownloadFile("new.zip", target));
    EXPECT_EQ(readBytes(target), QByteArray("new"));
}

TEST(DownloadService, ATargetThatCannotBeCreatedFailsAfterTheSizeIsKnown) {
    HttpTestServer server;
    server.setFile("/patch.zip", patternBytes(1000));
    QTemporaryDir dir;
    Downloader d(server.baseUrl());
    EXPECT_THROW(d.service.HTTPDownloadFile("patch.zip", dir.filePath("no/such/folder/patch.zip")),
                 Error);
    EXPECT_EQ(d.state.RemoteSize, 1000);
    EXPECT_TRUE(d.bar.empty());
}

TEST(DownloadService, AConnectionCutInAPieceLeavesThePartAndFails) {
    const QByteArray file = patternBytes(1000000);
    HttpTestServer server;
    ServedFile cut{file};
    cut.dropAtOffset = 300000; // inside the second piece
    server.setFile("/patch.zip", cut);
    QTemporaryDir dir;
    const QString target = dir.filePath("patch.zip");
    Downloader d(server.baseUrl());

    EXPECT_THROW(d.service.HTTPDownloadFile("patch.zip", target), HttpSocketError);
    const QByteArray part = readBytes(target);
    EXPECT_GE(part.size(), 262144);
    EXPECT_LE(part.size(), 300000);
    EXPECT_EQ(part, file.left(part.size()));
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    expectNoRangeAfterwards(d, server, "patch.zip");
}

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
            const bool first = req.get_header_value("Range").rfind("bytes=0-", 0) == 0;
            HttpTestServer::serve(req, res, first ? fickle : whole);
        });
    QTemporaryDir dir;
    Downloader d(server.baseUrl());

    EXPECT_TRUE(d.service.HTTPDownloadFile("patch.zip", dir.filePath("patch.zip")));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), file);
    EXPECT_EQ(rangesOfGets(server), std::vector<std::string>{"bytes=0-262143"});
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));

    d.bar.clear();
    EXPECT_THROW(d.service.HTTPDownloadFile("fickle.zip", dir.filePath("fickle.zip")), HttpError);
    // never more than the pieces that fit
    EXPECT_EQ(readBytes(dir.filePath("fickle.zip")), file.left(262144));
    EXPECT_EQ(d.bar, (std::vector<int>{0, 100}));
    expectNoRangeAfterwards(d, server, "patch.zip");
}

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
    EXPECT_THROW(d.service.HTTPDownloadFile("patch.zip", dir.filePath("patch.zip")), Error);
}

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
    EXPECT_TRUE(d.service.HTTPDownloadFile("slow.zip", dir.filePath("slow.zip")));
    EXPECT_EQ(readBytes(dir.filePath("slow.zip")), slow.bytes);
    // one piece only: a pump between pieces alone would have let the timer fire once or twice
    EXPECT_GE(ticks, 5);
}

TEST(DownloadService, DownloadsThroughAnAuthenticatingProxy) {
    const QByteArray file = patternBytes(600000);
    HttpTestServer server;
    server.setFile("/patch.zip", file);
    test::TinyProxy proxy("spieler", "geheim");
    QTemporaryDir dir;

    Downloader good(server.baseUrl());
    good.http.setProxy({proxy.host(), proxy.port(), "spieler", "geheim"});
    EXPECT_EQ(good.service.Ermittledownload("patch.zip"), 600000);
    EXPECT_TRUE(good.service.HTTPDownloadFile("patch.zip", dir.filePath("patch.zip")));
    EXPECT_EQ(readBytes(dir.filePath("patch.zip")), file);
    EXPECT_EQ(rangesOfGets(server),
              (std::vector<std::string>{"bytes=0-262143", "bytes=262144-524287", "bytes=524288-"}));

    server.clearRequests();
    Downloader wrong(server.baseUrl());
    wrong.http.setProxy({proxy.host(), proxy.port(), "spieler", "falsch"});
    EXPECT_EQ(wrong.service.Ermittledownload("patch.zip"), -1);
    EXPECT_THROW(wrong.service.HTTPDownloadFile("patch.zip", dir.filePath("other.zip")),
                 HttpStatusError);
    EXPECT_FALSE(QFile::exists(dir.filePath("other.zip")));
    EXPECT_TRUE(server.requests().empty());
}
