// A real HTTP/1.1 server on 127.0.0.1 (a free port chosen at start) for tests that download:
// it serves byte arrays as files (HEAD, GET, single byte ranges), takes custom handlers per
// path, and records every request it saw with its headers and the client's port (the same port
// on two requests means one kept-alive connection). It runs on threads of its own; all methods
// may be called from the test's thread at any time.
#pragma once

#include <QByteArray>
#include <QString>

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ruz::test {

struct RecordedRequest {
    std::string method;
    std::string path;
    httplib::Headers headers;
    int remotePort = 0;

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    // "" when absent.
    std::string header(const std::string& name) const;
};

struct ServedFile {
    ServedFile(QByteArray content = {}) : bytes(std::move(content)) {} // NOLINT: implicit

    QByteArray bytes;
    bool honourRange = true;   // false: every GET gets 200 and the whole file
    bool contentLength = true; // false: chunked answers without Content-Length
    qint64 dropAtOffset = -1;  // the connection is cut when the body reaches this file offset
    int pauseMsPerPart = 0;    // pause before each 16 KiB part of a body
    std::string etag;          // sent as ETag when set; an If-Range that differs gets 200
    // Counts the body bytes sent, when set (shared with the test).
    std::shared_ptr<std::atomic<qint64>> sent;
    // Asked before each part of a body with the file offset it starts at, when set: may wait (a
    // server that stalls there), and false cuts the connection at that point.
    std::function<bool(qint64 offset)> beforePart;
};

// A file whose answers stop after their first part until the test lets them go: a file that is
// arriving when the test kills its program. Declared after the server that serves it, so that it
// lets its answers go (on destruction) before the server stops.
class HeldAnswer {
public:
    HeldAnswer() = default;
    HeldAnswer(const HeldAnswer&) = delete;
    HeldAnswer& operator=(const HeldAnswer&) = delete;
    ~HeldAnswer() { letGo(); }

    ServedFile file(QByteArray bytes);
    // True once an answer is held.
    bool holding() const { return holding_; }
    void letGo();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool letGo_ = false;
    std::atomic<bool> holding_{false};
};

class HttpTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpTestServer();
    // On the given port of 127.0.0.1 (a server coming back where an earlier one was).
    explicit HttpTestServer(int port);
    // An https server with the given PEM certificate and key.
    HttpTestServer(const std::string& certFile, const std::string& keyFile);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>/" (https for the TLS server): file names are appended directly.
    QString baseUrl() const;

    // path starts with '/'; "*" answers every path that has no handler of its own (the
    // absolute URLs a client sends to a proxy included).
    void setFile(const std::string& path, ServedFile file);
    void setFile(const std::string& path, const QByteArray& bytes) {
        setFile(path, ServedFile{bytes});
    }
    void setHandler(const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

    // While down, every request is answered with 503 Service Unavailable.
    void setDown(bool down) { down_ = down; }

    // Answers as a static file server does (used for setFile; handlers may call it too).
    static void serve(const httplib::Request& req, httplib::Response& res,
                      std::shared_ptr<const ServedFile> file);

private:
    void dispatch(const httplib::Request& req, httplib::Response& res);

    void start();

    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::pair<std::string, Handler>> handlers_;
    std::atomic<bool> down_{false};
};

// A server played by hand on 127.0.0.1, for the faults a real server never shows: each
// connection's request (its header block) goes to the script, which writes whatever answer it
// likes to the socket and returns; then the connection is closed. Connections are taken one at
// a time on a thread of the server's own; the script must end soon once `stopping` is set.
class RawHttpServer {
public:
    using Script =
        std::function<void(const std::string& request, int fd, const std::atomic<bool>& stopping)>;

    explicit RawHttpServer(Script script);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return port_; }
    QString baseUrl() const;
    // The header blocks of the requests seen so far.
    std::vector<std::string> requests() const;

    // Writes all of data unless the peer is gone; false then.
    static bool sendAll(int fd, std::string_view data);

private:
    Script script_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A deterministic byte pattern of the given length (not periodic at 256 KiB, so a piece written
// at the wrong offset shows).
QByteArray patternBytes(qint64 length);

} // namespace ruz::test
