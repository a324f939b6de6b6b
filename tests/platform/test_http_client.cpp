/*
 * Tests HttpClient against local servers. HttpTestServer gives well-formed answers and records
 * each request. RawHttpServer scripts write malformed, endless or cut answers, SilentServer
 * accepts and never answers, and TinyProxy is a real authenticating proxy. The tests check the
 * headers sent, which exception type each failure raises (HttpSocketError, HttpStatusError,
 * HttpChangedError or another HttpError), and exactly which bytes reach the target QIODevice. They
 * also cover the limits on body size, header size and time, and when proxy credentials are sent.
 * Each test builds its own servers and clients, then inspects the recorded requests after the
 * calls.
 */
#include "platform/http_client.h"
#include "support/http_test_server.h"
#include "support/proxy_fixture.h"

#include <QBuffer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

using namespace ruz::platform;
using namespace std::chrono_literals;
using ruz::test::HttpTestServer;
using ruz::test::patternBytes;
using ruz::test::ServedFile;

namespace {

// GET into a fresh in-memory target; returns what was written.
QByteArray getBytes(HttpClient& http, const QString& url, const HttpRequestOptions& options = {},
                    HttpResponse* response = nullptr) {
    QBuffer buffer;
    // get writes into the device it is handed, so the buffer must be open for writing first;
    // data() then returns everything written.
    buffer.open(QIODevice::ReadWrite);
    const HttpResponse r = http.get(url, buffer, options);
    // The response is copied out only when the caller asks for status and lengths, so most calls
    // can pass just the URL.
    if (response)
        *response = r;
    return buffer.data();
}

// A socket on 127.0.0.1 that takes connections (the kernel completes them) and never answers.
class SilentServer {
public:
    // Nothing in this class ever calls accept, so a client's connection sits completed in the
    // kernel queue and no byte is ever sent back.
    SilentServer() : listener_(ruz::test::listenOnLoopback(4)) {}
    ~SilentServer() { close(listener_.fd); }
    // Copying is deleted so the listening descriptor is closed exactly once, by the one
    // destructor.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return listener_.port; }

private:
    ruz::test::LoopbackListener listener_;
};

} // namespace

// Four requests in order (HEAD, GET, ranged GET, HEAD) show that the fixed headers go out every
// time, and that Range appears only on the request whose options set it and does not leak into the
// next one.
TEST(HttpClient, SendsTheFixedHeadersAndARangeOnlyWithTheRequestThatAsksForIt) {
    HttpTestServer server;
    server.setFile("/a.txt", QByteArray("hello"));
    HttpClient http;
    http.head(server.baseUrl() + "a.txt");
    EXPECT_EQ(getBytes(http, server.baseUrl() + "a.txt"), QByteArray("hello"));
    // The range option "0-2" goes out as "bytes=0-2" and is inclusive, so three bytes come back:
    // "hel".
    EXPECT_EQ(getBytes(http, server.baseUrl() + "a.txt", {.range = "0-2"}), QByteArray("hel"));
    http.head(server.baseUrl() + "a.txt");

    const auto seen = server.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].method, "HEAD");
    EXPECT_EQ(seen[1].method, "GET");
    for (const auto& r : seen) {
        EXPECT_EQ(r.header("Accept"), "text/html, */*");
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
        EXPECT_FALSE(r.has("Cookie"));
        EXPECT_FALSE(r.has("Authorization"));
        EXPECT_FALSE(r.has("Proxy-Authorization"));
        EXPECT_FALSE(r.has("Accept-Encoding"));
    }
    // Index 2 is the ranged GET; the HEAD before it and the HEAD after it both carry no Range.
    EXPECT_FALSE(seen[0].has("Range"));
    EXPECT_FALSE(seen[1].has("Range"));
    EXPECT_EQ(seen[2].header("Range"), "bytes=0-2");
    EXPECT_FALSE(seen[3].has("Range"));
    // one kept-alive connection for all four requests
    for (const auto& r : seen)
        EXPECT_EQ(r.remotePort, seen[0].remotePort);
}

// contentLength keeps "unknown" apart from "empty": -1 when the answer has no Content-Length, and
// 0 for a file of zero bytes.
TEST(HttpClient, ReportsContentLengthOrMinusOne) {
    HttpTestServer server;
    server.setFile("/sized.bin", patternBytes(1000000));
    ServedFile chunked{patternBytes(5000)};
    chunked.contentLength = false;
    server.setFile("/chunked.bin", chunked);
    server.setFile("/empty.bin", QByteArray());
    HttpClient http;
    EXPECT_EQ(http.head(server.baseUrl() + "sized.bin").contentLength, 1000000);
    EXPECT_EQ(http.head(server.baseUrl() + "chunked.bin").contentLength, -1);
    EXPECT_EQ(http.head(server.baseUrl() + "empty.bin").contentLength, 0);
    HttpResponse r;
    // A chunked GET still delivers all 5000 bytes even though its length stays unknown (-1).
    EXPECT_EQ(getBytes(http, server.baseUrl() + "chunked.bin", {}, &r), patternBytes(5000));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.contentLength, -1);
}

TEST(HttpClient, KeepsTheThreeFailureKindsApart) {
    HttpTestServer server;
    server.setFile("/target.txt", QByteArray("target"));
    server.setHandler("/moved.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/target.txt", 302);
    });
    server.setHandler("/denied.txt", [](const httplib::Request&, httplib::Response& res) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"x\"");
    });
    // freeLoopbackPort yields a port with no listener, so the connection is refused and must be
    // reported as a socket failure.
    const int closedPort = ruz::test::freeLoopbackPort();
    // Socket, Status and Other are the three expected outcomes; status is checked only for the
    // Status kind.
    enum Kind { Socket, Status, Other };
    struct Case {
        QString url;
        Kind kind;
        int status;
    } cases[] = {
        {QStringLiteral("http://127.0.0.1:%1/x.txt").arg(closedPort), Socket, 0},
        {server.baseUrl() + "missing.txt", Status, 404},
        {server.baseUrl() + "moved.txt", Status, 302},
        {server.baseUrl() + "denied.txt", Status, 407},
        {"ftp://127.0.0.1/x.txt", Other, 0},
        {"not a url", Other, 0},
    };
    HttpClient http;
    for (const Case& c : cases) {
        // Every case is tried with both HEAD and GET, so both methods must classify the failure
        // the same way.
        for (bool head : {true, false}) {
            QBuffer target;
            target.open(QIODevice::ReadWrite);
            try {
                if (head)
                    http.head(c.url);
                else
                    http.get(c.url, target);
                // Reaching this line means no exception came, and every case is expected to fail.
                ADD_FAILURE() << "no failure for " << c.url.toStdString();
            } catch (const HttpSocketError&) {
                EXPECT_EQ(c.kind, Socket) << c.url.toStdString();
            } catch (const HttpStatusError& e) {
                EXPECT_EQ(c.kind, Status) << c.url.toStdString();
                // A 302 surfaces as a status error carrying 302 itself, because the client does
                // not follow redirects.
                EXPECT_EQ(e.status(), c.status);
                EXPECT_FALSE(e.message().isEmpty());
            } catch (const HttpError&) {
                EXPECT_EQ(c.kind, Other) << c.url.toStdString();
            }
            // an error answer's body never lands in the target
            EXPECT_TRUE(target.data().isEmpty()) << c.url.toStdString();
        }
    }
    // the redirect was not followed
    for (const auto& r : server.requests())
        EXPECT_NE(r.path, "/target.txt");
}

// Each case gives a range, whether get must return, the status it must report, and the exact bytes
// the target must hold afterwards; refused cases must leave the target empty.
TEST(HttpClient, WritesOnlyTheRequestedPartOfTheFile) {
    const QByteArray file = patternBytes(100000);
    HttpTestServer server;
    server.setFile("/good.bin", file);
    ServedFile ignoring{file};
    ignoring.honourRange = false;
    server.setFile("/ignoring.bin", ignoring);
    // a server that answers every range with the same wrong piece
    server.setHandler("/wrong.bin", [file](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 10-19/100000");
        res.set_content(file.mid(10, 10).toStdString(), "application/octet-stream");
    });
    struct Case {
        const char* name;
        const char* range;
        bool ok;
        int status;
        QByteArray written;
    } cases[] = {
        {"good.bin", "100-199", true, 206, file.mid(100, 100)},
        {"good.bin", "99000-", true, 206, file.mid(99000)},
        {"good.bin", "0-", true, 206, file},
        // the whole file for a range from byte 0 is the file itself
        {"ignoring.bin", "0-999", true, 200, file},
        {"ignoring.bin", "1000-1999", false, 0, {}},
        {"wrong.bin", "0-9", false, 0, {}},
        {"wrong.bin", "10-", true, 206, file.mid(10, 10)},
        {"wrong.bin", "10-29", false, 0, {}},
    };
    HttpClient http;
    for (const Case& c : cases) {
        const HttpRequestOptions request{.range = c.range};
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        const QString url = server.baseUrl() + c.name;
        if (c.ok) {
            const HttpResponse r = http.get(url, target, request);
            EXPECT_EQ(r.status, c.status) << c.name << " " << c.range;
        } else {
            // A refused range must be a plain HttpError: a status or socket error here would tell
            // the caller the wrong reason.
            try {
                http.get(url, target, request);
                ADD_FAILURE() << c.name << " " << c.range;
            } catch (const HttpStatusError&) {
                ADD_FAILURE() << "status error for " << c.name << " " << c.range;
            } catch (const HttpSocketError&) {
                ADD_FAILURE() << "socket error for " << c.name << " " << c.range;
            } catch (const HttpError& e) {
                EXPECT_FALSE(e.message().isEmpty());
            }
        }
        // Checked for every case, so a refused answer that wrote part of its body fails here.
        EXPECT_EQ(target.data(), c.written) << c.name << " " << c.range;
    }
}

// A partial answer that starts where asked and ends early is told as short, not as another part
// of the file; nothing of it is written.
TEST(HttpClient, AShortPartialAnswerIsToldAsShort) {
    const QByteArray file = patternBytes(100000);
    HttpTestServer server;
    server.setHandler("/short.bin", [file](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        // The answer starts at byte 100 as asked but ends at 149 instead of 199: 50 bytes where
        // 100 were wanted.
        res.set_header("Content-Range", "bytes 100-149/100000");
        res.set_content(file.mid(100, 50).toStdString(), "application/octet-stream");
    });
    HttpClient http;
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    try {
        http.get(server.baseUrl() + "short.bin", target, {.range = "100-199"});
        ADD_FAILURE() << "a short piece was taken";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Der Server schickte weniger als verlangt (Bereich "
                                              "100-199, Antwort \"100-149\", 50 Bytes)"));
    }
    // The 50 bytes that did arrive are not in the target.
    EXPECT_TRUE(target.data().isEmpty());
}

TEST(HttpClient, ReportsTheWholeLengthOfAPartialAnswer) {
    HttpTestServer server;
    server.setFile("/f.bin", patternBytes(300000));
    HttpClient http;
    HttpResponse r;
    // From byte 262144 in a 300000-byte file, the part is 300000 - 262144 = 37856 bytes long.
    EXPECT_EQ(getBytes(http, server.baseUrl() + "f.bin", {.range = "262144-"}, &r),
              patternBytes(300000).mid(262144));
    EXPECT_EQ(r.status, 206);
    // contentLength is the length of the part sent, while completeLength is the whole file's
    // length taken from the partial answer.
    EXPECT_EQ(r.contentLength, 300000 - 262144);
    EXPECT_EQ(r.completeLength, 300000);
}

TEST(HttpClient, ACutConnectionIsASocketErrorAndTheNextRequestWorks) {
    const QByteArray file = patternBytes(200000);
    HttpTestServer server;
    ServedFile cut{file};
    // The server drops the connection once 70000 of the 200000 bytes have been sent.
    cut.dropAtOffset = 70000;
    server.setFile("/cut.bin", cut);
    server.setFile("/fine.bin", file);
    HttpClient http;
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    EXPECT_THROW(http.get(server.baseUrl() + "cut.bin", target), HttpSocketError);
    // what arrived before the cut is written, nothing more
    EXPECT_EQ(target.data(), file.left(target.data().size()));
    EXPECT_LE(target.data().size(), 70000);
    // The same client must serve the next request in full, so a cut connection must not leave the
    // client broken.
    EXPECT_EQ(getBytes(http, server.baseUrl() + "fine.bin"), file);
}

TEST(HttpClient, ASilentOrStalledServerEndsAsASocketError) {
    SilentServer silent;
    HttpTestServer server;
    // headers and the first part, then nothing for longer than the stall limit
    server.setHandler("/stalls.bin", [](const httplib::Request&, httplib::Response& res) {
        // After the first ten bytes the provider sleeps 1500 ms, five times the 300 ms stall limit
        // set below, and then ends the answer.
        res.set_content_provider(100000, "application/octet-stream",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset > 0) {
                                         std::this_thread::sleep_for(1500ms);
                                         return false;
                                     }
                                     return sink.write("0123456789", 10);
                                 });
    });
    HttpClient http;
    http.setStallTimeout(300ms);
    // The silent server takes the connection but never sends a header, which must end as a socket
    // error once the stall limit passes.
    EXPECT_THROW(http.head(QStringLiteral("http://127.0.0.1:%1/x").arg(silent.port())),
                 HttpSocketError);
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    EXPECT_THROW(http.get(server.baseUrl() + "stalls.bin", target), HttpSocketError);
    // The ten bytes received before the stall stay in the target, unlike a short partial answer,
    // which writes nothing.
    EXPECT_EQ(target.data(), QByteArray("0123456789"));
}

TEST(HttpClient, CallsTheProgressHookWhileARequestRuns) {
    HttpTestServer server;
    ServedFile slow{patternBytes(160000)};
    slow.pauseMsPerPart = 40; // ten parts: about 0.4 s
    server.setFile("/slow.bin", slow);
    HttpClient http;
    int calls = 0;
    // With a 20 ms hook interval over about 0.4 s of download, at least 5 calls leaves a wide
    // margin below the roughly 20 expected.
    http.setProgressHook([&] { ++calls; }, 20ms);
    EXPECT_EQ(getBytes(http, server.baseUrl() + "slow.bin"), slow.bytes);
    EXPECT_GE(calls, 5);
    // a request started from inside the hook is refused instead of corrupting the one under way
    bool refused = false;
    // The hook now calls head on the same client; that nested request must fail with HttpError,
    // and the outer GET must still deliver every byte.
    http.setProgressHook([&] {
        try {
            http.head(server.baseUrl() + "slow.bin");
        } catch (const HttpError&) {
            refused = true;
        }
    });
    EXPECT_EQ(getBytes(http, server.baseUrl() + "slow.bin"), slow.bytes);
    EXPECT_TRUE(refused);
}

TEST(HttpClient, HttpsChecksTheCertificate) {
    QTemporaryDir dir;
    const QString cert = dir.filePath("cert.pem");
    const QString key = dir.filePath("key.pem");
    QProcess openssl;
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                              "-keyout", key, "-out", cert});
    // RSA key generation can take a while, hence the 60 s wait.
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().toStdString();

    // Given a certificate and key, the test server serves https, which the next assertion
    // confirms.
    HttpTestServer server(cert.toStdString(), key.toStdString());
    server.setFile("/v.txt", QByteArray("secure"));
    const QString url = server.baseUrl() + "v.txt";
    ASSERT_TRUE(url.startsWith("https://"));

    HttpClient untrusting;
    // A client with no CA bundle set must reject the unknown certificate as a plain HttpError,
    // neither a socket nor a status failure.
    try {
        untrusting.head(url);
        ADD_FAILURE() << "an unknown certificate was accepted";
    } catch (const HttpSocketError&) {
        ADD_FAILURE() << "certificate failure reported as a socket error";
    } catch (const HttpStatusError&) {
        ADD_FAILURE() << "certificate failure reported as an error status";
    } catch (const HttpError&) {
    }

    HttpClient trusting;
    // Trusting exactly this certificate makes the same URL work: the length is 6, the size of
    // "secure".
    trusting.setCaBundle(cert);
    EXPECT_EQ(trusting.head(url).contentLength, 6);
    EXPECT_EQ(getBytes(trusting, url), QByteArray("secure"));
}

// A proxy-shaped server: it asks for basic credentials and records what each request carried.
TEST(HttpClient, SendsProxyCredentialsOnlyWhenTheProxyAsks) {
    HttpTestServer proxy;
    // The "*" handler answers every path, including the absolute URLs a client sends to a proxy.
    proxy.setHandler("*", [](const httplib::Request& req, httplib::Response& res) {
        // "Basic " + base64("user:pass")
        if (req.get_header_value("Proxy-Authorization") != "Basic dXNlcjpwYXNz") {
            res.status = 407;
            res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
            res.set_content("denied", "text/plain");
            return;
        }
        res.set_content("through", "text/plain");
    });
    HttpClient http;
    http.setProxy({"127.0.0.1", proxy.port(), "user", "pass"});
    // The host download.example is never looked up by the test, because the client sends the
    // request to the proxy.
    EXPECT_EQ(getBytes(http, "http://download.example/dir/file.txt"), QByteArray("through"));
    const auto seen = proxy.requests();
    // Two requests: the first goes without credentials and draws a 407, and only the retry carries
    // them.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].has("Proxy-Authorization"));
    EXPECT_EQ(seen[1].header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
    // Through a proxy, the request line holds the absolute URL instead of a path.
    EXPECT_EQ(seen[1].path, "http://download.example/dir/file.txt");

    // wrong credentials: the proxy's refusal is an error status and its body is dropped
    HttpClient wrong;
    wrong.setProxy({"127.0.0.1", proxy.port(), "user", "wrong"});
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    try {
        wrong.get("http://download.example/dir/file.txt", target);
        ADD_FAILURE() << "wrong proxy credentials accepted";
    } catch (const HttpStatusError& e) {
        EXPECT_EQ(e.status(), 407);
    }
    // The proxy's "denied" body is not written to the target.
    EXPECT_TRUE(target.data().isEmpty());
}

TEST(HttpClient, WorksThroughARealAuthenticatingProxy) {
    HttpTestServer server;
    server.setFile("/f.bin", patternBytes(600000));
    ruz::test::TinyProxy proxy("user", "pass");
    const QString url = server.baseUrl() + "f.bin";

    HttpClient http;
    http.setProxy({proxy.host(), proxy.port(), "user", "pass"});
    EXPECT_EQ(http.head(url).contentLength, 600000);
    // An inclusive range from 262144 to 524287 is 262144 bytes.
    EXPECT_EQ(getBytes(http, url, {.range = "262144-524287"}),
              patternBytes(600000).mid(262144, 262144));
    // The HEAD and the ranged GET are the only requests that reached the server through the proxy.
    EXPECT_EQ(server.requests().size(), 2u);

    struct Case {
        const char* user;
        const char* password;
    } refused[] = {{"user", "wrong"}, {"", ""}};
    for (const Case& c : refused) {
        HttpClient other;
        other.setProxy({proxy.host(), proxy.port(), c.user, c.password});
        try {
            other.head(url);
            ADD_FAILURE() << "proxy let " << c.user << " through";
        } catch (const HttpStatusError& e) {
            // this proxy answers a wrong password with 401 and a missing one with 407
            EXPECT_TRUE(e.status() == 407 || e.status() == 401) << e.status();
        }
    }
    // Still two: no request with refused credentials got past the proxy to the server.
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(HttpClient, AsksAgainOnAFreshConnectionWhenAKeptAliveOneDiesUnanswered) {
    // A server (or proxy) that keeps each connection open after its answer but drops it
    // unanswered at the next request, as a proxy closing idle connections does. It does so many
    // times over, more often than libcurl will ask again on its own over the life of a handle.
    constexpr int Rounds = 9;
    const auto [listener, port] = ruz::test::listenOnLoopback(4);
    // The answer claims 42 bytes but carries no body, which suits the HEAD requests this test
    // sends.
    const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 42\r\n\r\n";
    int connections = 0;
    std::thread server([&] {
        char buf[4096];
        for (int round = 0; round < Rounds; ++round) {
            // Each round takes one connection, answers one request, and then waits for the next
            // request on that same connection.
            const int connection = ::accept(listener, nullptr, nullptr);
            if (connection < 0)
                break;
            ++connections;
            (void)::recv(connection, buf, sizeof buf, 0);
            (void)::send(connection, answer, sizeof answer - 1, MSG_NOSIGNAL);
            if (round + 1 < Rounds) {
                (void)::recv(connection, buf, sizeof buf, 0); // the next request: reset unanswered
                // SO_LINGER set to on with a zero timeout makes close reset the connection instead
                // of closing it in order, so the client's second request gets no answer.
                const linger reset{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            ::close(connection);
        }
    });
    {
        HttpClient client;
        const QString url = QString("http://127.0.0.1:%1/RUZivoduvServer.txt").arg(port);
        // Every one of the nine requests must succeed: each goes out on the connection left from
        // the last one, is reset, and must be sent again on a fresh connection.
        for (int request = 0; request < Rounds; ++request) {
            try {
                EXPECT_EQ(client.head(url).contentLength, 42) << "request " << request;
            } catch (const std::exception& e) {
                ADD_FAILURE() << "request " << request << ": " << e.what();
            }
        }
    } // the client's connections close, so a server left waiting for a request stops waiting
    ::shutdown(listener, SHUT_RDWR); // and one left waiting for a connection too
    server.join();
    ::close(listener);
    // One connection per round proves each reset led to exactly one new connection.
    EXPECT_EQ(connections, Rounds);
}

namespace {

using ruz::test::RawHttpServer;

// The request line's method of a raw request ("GET", "HEAD").
std::string methodOf(const std::string& request) {
    // With no space in the request, find returns npos and the whole string comes back.
    return request.substr(0, request.find(' '));
}

// An answer's header block followed by an endless body, cut only when the client leaves.
RawHttpServer::Script endlessAnswer(std::string head, bool chunked = false) {
    return [head, chunked](const std::string& request, int fd, const std::atomic<bool>& stopping) {
        // A HEAD gets only the header block; stopping there keeps the script from sending a body
        // the client does not expect.
        if (!RawHttpServer::sendAll(fd, head) || methodOf(request) == "HEAD")
            return;
        const std::string block =
            chunked ? "10000\r\n" + std::string(65536, 'x') + "\r\n" : std::string(65536, 'x');
        // The loop ends only when the server is stopping or a send fails because the client has
        // closed the connection.
        while (!stopping && RawHttpServer::sendAll(fd, block)) {
        }
    };
}

// One byte every `gap` after the header block, for as long as the client listens.
RawHttpServer::Script trickle(std::chrono::milliseconds gap) {
    return [gap](const std::string&, int fd, const std::atomic<bool>& stopping) {
        // The declared 100000 bytes are never reached at one byte per gap, so the answer cannot
        // finish within any of the test's limits.
        if (!RawHttpServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"))
            return;
        while (!stopping && RawHttpServer::sendAll(fd, "x"))
            std::this_thread::sleep_for(gap);
    };
}

} // namespace

// What a hostile or broken server may send, and what reaches the target of it.
TEST(HttpClient, LimitsWhatAnAnswerMayWrite) {
    // Each of the four servers sends without end, and they differ only in how the body length is
    // declared: chunked, to the connection's end, an oversized Content-Length, or an open
    // Content-Range.
    RawHttpServer endlessChunked(
        endlessAnswer("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", true));
    RawHttpServer endlessClose(endlessAnswer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"));
    RawHttpServer lyingLength(endlessAnswer("HTTP/1.1 200 OK\r\nContent-Length: 5000000\r\n\r\n"));
    RawHttpServer openRange(endlessAnswer(
        "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999999/1000000000\r\n\r\n"));
    struct Case {
        const char* what;
        const RawHttpServer& server;
        const char* range;
    } cases[] = {
        {"endless chunked body", endlessChunked, ""},
        {"endless body to the connection's end", endlessClose, ""},
        {"Content-Length above the limit", lyingLength, ""},
        {"open range far beyond the limit", openRange, "0-"},
    };
    for (const Case& c : cases) {
        HttpClient http;
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        try {
            http.get(c.server.baseUrl() + "RUZivoduvServer.txt", target,
                     {.range = c.range, .bodyLimit = 100000});
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const HttpSocketError& e) {
            ADD_FAILURE() << c.what << ": socket error " << e.what();
        } catch (const HttpError& e) {
            EXPECT_TRUE(e.message().contains("mehr Daten")) << c.what << ": " << e.what();
        }
        // Whatever was written before the refusal stays within the limit.
        EXPECT_LE(target.data().size(), 100000) << c.what;
    }
}

TEST(HttpClient, APartialAnswerCutBeforeItsRangeEndsIsABrokenConnection) {
    // no Content-Length: only the missing bytes show the cut
    RawHttpServer cut([](const std::string&, int fd, const std::atomic<bool>&) {
        // The partial answer promises bytes 0-999 but sends 500 and closes; with no
        // Content-Length, only the range shows the body is incomplete.
        RawHttpServer::sendAll(fd, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes "
                                   "0-999/5000\r\nConnection: close\r\n\r\n" +
                                       std::string(500, 'x'));
    });
    HttpClient http;
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    EXPECT_THROW(http.get(cut.baseUrl() + "patch.zip", target, {.range = "0-999"}),
                 HttpSocketError);
    // Unlike a partial answer whose own Content-Range is short, a cut one keeps the 500 bytes that
    // arrived, as a broken connection does.
    EXPECT_EQ(target.data(), QByteArray(500, 'x'));
}

TEST(HttpClient, RefusesAnAnswerWithEndlessHeaders) {
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n";
    // Each filler line is about 1000 bytes, so roughly 200 of them push the header block past
    // 200000 bytes, followed by a valid five-byte body.
    while (headers.size() < 200000)
        headers += "X-Filler: " + std::string(990, 'h') + "\r\n";
    headers += "\r\nhello";
    RawHttpServer bloated([headers](const std::string&, int fd, const std::atomic<bool>&) {
        RawHttpServer::sendAll(fd, headers);
    });
    HttpClient http;
    for (bool head : {true, false}) {
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        try {
            if (head)
                http.head(bloated.baseUrl() + "v.txt");
            else
                http.get(bloated.baseUrl() + "v.txt", target);
            // The answer is otherwise valid, so success would mean the header size went unchecked;
            // the failure must be an HttpError other than a socket error.
            ADD_FAILURE() << "200 kB of headers accepted";
        } catch (const HttpSocketError& e) {
            ADD_FAILURE() << "reported as a socket error: " << e.what();
        } catch (const HttpError&) {
        }
        EXPECT_TRUE(target.data().isEmpty());
    }
}

TEST(HttpClient, ASlowOrEndlessAnswerRunsIntoTheTimeLimits) {
    // The slow and steady servers differ only in the gap between bytes; both use the same endless
    // trickle script.
    RawHttpServer slow(trickle(200ms)); // 5 bytes a second
    RawHttpServer steady(trickle(1ms)); // fast enough, but never done
    SilentServer silent;
    struct Case {
        const char* what;
        QString url;
        HttpLimits limits;
    } cases[] = {
        {"a trickle below the low-speed limit",
         slow.baseUrl() + "p.zip",
         {30000ms, 60000ms, 1024, 1000ms, 600000ms}},
        {"an answer beyond the request's deadline",
         steady.baseUrl() + "p.zip",
         {30000ms, 60000ms, 10, 1000ms, 1500ms}},
        {"a server that accepts and never answers",
         QString("http://127.0.0.1:%1/p.zip").arg(silent.port()),
         {30000ms, 60000ms, 1024, 1000ms, 600000ms}},
    };
    for (const Case& c : cases) {
        HttpClient http;
        // The cases differ in the third and fifth HttpLimits values; each must end as a socket
        // error.
        http.setLimits(c.limits);
        QBuffer target;
        target.open(QIODevice::ReadWrite);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_THROW(http.get(c.url, target), HttpSocketError) << c.what;
        // The 20 s bound makes a client that waits out the larger limit values fail this test.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 20s) << c.what;
    }
}

TEST(HttpClient, ReportsValidatorsAndSendsIfRange) {
    HttpTestServer server;
    ServedFile file{patternBytes(1000)};
    file.etag = "\"v1\"";
    server.setFile("/p.zip", file);
    HttpClient http;
    // HEAD reports the ETag exactly as the server sent it, quotes included.
    EXPECT_EQ(http.head(server.baseUrl() + "p.zip").etag, "\"v1\"");

    // An If-Range that matches the current ETag still yields the part from byte 500.
    EXPECT_EQ(getBytes(http, server.baseUrl() + "p.zip", {.range = "500-", .ifRange = "\"v1\""}),
              file.bytes.mid(500));
    // the server has another file now: the whole file comes back, and none of it is written
    QBuffer target;
    target.open(QIODevice::ReadWrite);
    // A stale If-Range makes the server send the whole file; the client raises HttpChangedError
    // instead of writing a whole file where a part was asked for.
    EXPECT_THROW(
        http.get(server.baseUrl() + "p.zip", target, {.range = "500-", .ifRange = "\"v0\""}),
        HttpChangedError);
    EXPECT_TRUE(target.data().isEmpty());
    const auto seen = server.requests();
    // One HEAD and two GETs: If-Range is sent only when the options carry it.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].has("If-Range"));
    EXPECT_EQ(seen[1].header("If-Range"), "\"v1\"");
    EXPECT_EQ(seen[2].header("If-Range"), "\"v0\"");
}

// A download server that keeps every connection open, even when the proxy asks it to close:
// the proxy then relays the connection raw, and whatever a later request on it carries would
// reach the server.
TEST(HttpClient, ProxyCredentialsNeverReachAServerThatKeepsConnectionsOpen) {
    // The script is copied into the server by value, so the record of requests and its mutex are
    // shared through pointers that the test thread reads afterwards.
    auto seen = std::make_shared<std::vector<std::string>>();
    auto seenMutex = std::make_shared<std::mutex>();
    const QByteArray file = patternBytes(20000);
    RawHttpServer origin([=](const std::string& first, int fd, const std::atomic<bool>& stopping) {
        std::string request = first;
        std::string buffer;
        // Up to 100 requests are served on one connection, and each request line and header block
        // is recorded before it is answered.
        for (int served = 0; served < 100 && !stopping; ++served) {
            {
                std::lock_guard lock(*seenMutex);
                seen->push_back(request);
            }
            const bool head = methodOf(request) == "HEAD";
            RawHttpServer::sendAll(
                fd, "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nETag: \"k\"\r\n\r\n" +
                        (head ? std::string() : file.toStdString()));
            // the next request on the same connection, until the peer leaves
            std::string::size_type end;
            // Reads until a blank line ends the next request's headers; the 50 ms poll lets the
            // loop check stopping while the peer stays quiet.
            while ((end = buffer.find("\r\n\r\n")) == std::string::npos && !stopping) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                char chunk[4096];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                // The peer closed the connection or failed, so this connection is done.
                if (n <= 0)
                    return;
                buffer.append(chunk, static_cast<size_t>(n));
            }
            if (end == std::string::npos)
                return;
            // Only the header block becomes the next request; any bytes after it stay in the
            // buffer for the request that follows.
            request = buffer.substr(0, end + 4);
            buffer.erase(0, end + 4);
        }
    });
    ruz::test::TinyProxy proxy("spieler", "geheim");
    HttpClient http;
    http.setProxy({proxy.host(), proxy.port(), "spieler", "geheim"});
    const QString url = origin.baseUrl() + "f.bin";
    http.head(url);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(getBytes(http, url), file) << i;
    std::lock_guard lock(*seenMutex);
    // One HEAD plus twenty GETs: each request reached the origin exactly once.
    EXPECT_EQ(seen->size(), 21u);
    for (const std::string& request : *seen) {
        EXPECT_EQ(request.find("Proxy-Authorization"), std::string::npos) << request;
        // Searching for "Authorization" also matches inside "Proxy-Authorization", so this one
        // check covers both headers.
        EXPECT_EQ(request.find("Authorization"), std::string::npos) << request;
    }
}
