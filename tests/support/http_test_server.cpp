#include "support/http_test_server.h"

#include "support/proxy_fixture.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ruz::test {

std::string RecordedRequest::header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

QByteArray patternBytes(qint64 length) {
    QByteArray bytes(length, '\0');
    // xorshift32 from a fixed seed, so every call with the same length gives the same bytes, and a
    // prefix of a longer pattern equals a shorter pattern.
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < length; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

// Part offsets are absolute file offsets, so the part at 0 passes and every later part, including
// the first part of a range that starts past 0, waits until letGo().
ServedFile HeldAnswer::file(QByteArray bytes) {
    ServedFile f(std::move(bytes));
    f.beforePart = [this](qint64 offset) {
        if (offset > 0) {
            holding_ = true;
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return letGo_; });
        }
        return true;
    };
    return f;
}

// The flag is set under the lock before the notify, and it stays set, so a part that starts
// waiting after letGo() passes at once.
void HeldAnswer::letGo() {
    {
        const std::lock_guard lock(mutex_);
        letGo_ = true;
    }
    released_.notify_all();
}

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {
    start();
}

HttpTestServer::HttpTestServer(int port)
    : server_(std::make_unique<httplib::Server>()), port_(port) {
    start();
}

HttpTestServer::HttpTestServer(const std::string& certFile, const std::string& keyFile)
    : server_(std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str())), tls_(true) {
    // An SSLServer whose certificate or key cannot be loaded reports itself invalid; start() would
    // otherwise listen with no usable TLS.
    if (!server_->is_valid())
        throw std::runtime_error("test HTTPS server: certificate or key not usable");
    start();
}

void HttpTestServer::start() {
    server_->set_keep_alive_max_count(100000);
    server_->set_keep_alive_timeout(30);
    // Every GET on any path goes to dispatch(), which picks the handler itself, so handlers can be
    // added or replaced while the server runs.
    server_->Get(
        ".*", [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); });
    // A fixed port that cannot be bound becomes -1 and throws below, rather than falling back to
    // some other port.
    if (port_ > 0)
        port_ = server_->bind_to_port("127.0.0.1", port_) ? port_ : -1;
    else
        port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0)
        throw std::runtime_error("test HTTP server: cannot bind 127.0.0.1");
    // The worker threads start here, on the caller's thread, before start() returns. Left to the
    // server, they would start on its listening thread after it reports running, while the test
    // may already be starting a child process: ThreadSanitizer's runtime does not survive a fork
    // in the middle of a thread's creation. The server owns the pool once it listens.
    auto* workers = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    server_->new_task_queue = [workers] { return workers; };
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Waiting until the server is running means a request made right after construction finds a
    // listener.
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() {
    // stop() ends listen_after_bind() on the listening thread, and only then can the join return.
    server_->stop();
    thread_.join();
}

QString HttpTestServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2/")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port_);
}

void HttpTestServer::setFile(const std::string& path, ServedFile file) {
    // The file is shared and const, so the handler can be copied freely, and a response in
    // progress keeps its bytes through its provider even if the path is given a new handler
    // meanwhile.
    auto shared = std::make_shared<const ServedFile>(std::move(file));
    setHandler(path, [shared](const httplib::Request& req, httplib::Response& res) {
        serve(req, res, shared);
    });
}

void HttpTestServer::setHandler(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    // A path already registered keeps its place in the list and only gets the new handler.
    for (auto& entry : handlers_) {
        if (entry.first == path) {
            entry.second = std::move(handler);
            return;
        }
    }
    handlers_.emplace_back(path, std::move(handler));
}

std::vector<RecordedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    // Returns a copy taken under the lock, since requests keep arriving on the server's threads.
    return requests_;
}

void HttpTestServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

void HttpTestServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    // Handlers answer ranges themselves; the library must not cut their answers again.
    const_cast<httplib::Request&>(req).ranges.clear();
    Handler handler;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back({req.method, req.path, req.headers, req.remote_port});
        // An exact path wins in either order: with ("*", A) before ("/x", B), A is taken and then
        // B replaces it; with B first, the "*" entry is skipped because a handler is already set.
        for (const auto& entry : handlers_) {
            if (entry.first == req.path || (entry.first == "*" && !handler))
                handler = entry.second;
        }
    }
    // Requests are still recorded while down.
    if (down_) {
        res.status = 503;
        res.set_content("down", "text/plain");
        return;
    }
    if (!handler) {
        res.status = 404;
        res.set_content("not found", "text/plain");
        return;
    }
    handler(req, res);
}

namespace {

// "bytes=a-b" or "bytes=a-" of one range; false for anything else.
bool parseRange(const std::string& value, qint64& first, qint64& last) {
    const std::string prefix = "bytes=";
    // Only a single range is accepted; "bytes=0-9,20-29" is rejected.
    if (value.rfind(prefix, 0) != 0 || value.find(',') != std::string::npos)
        return false;
    const std::string spec = value.substr(prefix.size());
    const auto dash = spec.find('-');
    // A suffix range such as "bytes=-500" has its dash at 0 and is rejected, so serve() sends the
    // whole file with 200.
    if (dash == std::string::npos || dash == 0)
        return false;
    try {
        first = std::stoll(spec.substr(0, dash));
        last = dash + 1 < spec.size() ? std::stoll(spec.substr(dash + 1)) : -1;
    } catch (const std::exception&) {
        return false;
    }
    // "bytes=5-" gives first 5 and last -1 (to the end); "bytes=7-3" is rejected.
    return last < 0 || last >= first;
}

} // namespace

void HttpTestServer::serve(const httplib::Request& req, httplib::Response& res,
                           std::shared_ptr<const ServedFile> file) {
    const qint64 size = file->bytes.size();
    qint64 first = 0;
    qint64 last = size - 1;
    res.status = 200;
    if (!file->etag.empty())
        res.set_header("ETag", file->etag);
    const std::string range = req.get_header_value("Range");
    const std::string ifRange = req.get_header_value("If-Range");
    // With an If-Range that differs from the ETag, including any If-Range when the file has no
    // ETag, the range is ignored and the whole file is sent with 200.
    const bool rangeValid = ifRange.empty() || ifRange == file->etag;
    if (file->honourRange && !range.empty() && rangeValid) {
        qint64 a = 0;
        qint64 b = 0;
        if (parseRange(range, a, b)) {
            if (a >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            }
            first = a;
            // A last byte past the end is clamped: "bytes=4-99" on a 10-byte file sends bytes 4-9
            // as "bytes 4-9/10".
            last = (b < 0 || b >= size) ? size - 1 : b;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(last) + "/" + std::to_string(size));
        }
    }
    const qint64 length = last - first + 1;
    // An empty file with a content length is answered with an empty body at once; without one, the
    // chunked provider below ends at offset 0.
    if (length == 0 && file->contentLength) {
        res.set_content("", "application/octet-stream");
        return;
    }
    auto provider = [file, first, length](size_t offset, httplib::DataSink& sink) -> bool {
        if (static_cast<qint64>(offset) >= length) {
            sink.done();
            return true;
        }
        // The pause comes before beforePart, so a held part has already slept once before it
        // waits.
        if (file->pauseMsPerPart > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(file->pauseMsPerPart));
        const qint64 at = first + static_cast<qint64>(offset);
        if (file->beforePart && !file->beforePart(at))
            return false; // cuts the connection
        qint64 n = std::min<qint64>(16384, length - static_cast<qint64>(offset));
        // With dropAtOffset 20000 from offset 0, the first 16384 bytes go out whole; the next part
        // is cut to 3616 bytes, written, counted and then the connection is cut.
        if (file->dropAtOffset >= 0 && at + n > file->dropAtOffset) {
            n = file->dropAtOffset - at;
            if (n > 0)
                sink.write(file->bytes.constData() + at, static_cast<size_t>(n));
            if (file->sent)
                *file->sent += std::max<qint64>(n, 0);
            return false; // cuts the connection
        }
        if (file->sent)
            *file->sent += n;
        return sink.write(file->bytes.constData() + at, static_cast<size_t>(n));
    };
    // contentLength chooses between a Content-Length body and a chunked one; both use the same
    // provider and offsets.
    if (file->contentLength) {
        res.set_content_provider(static_cast<size_t>(length), "application/octet-stream",
                                 [provider](size_t offset, size_t, httplib::DataSink& sink) {
                                     return provider(offset, sink);
                                 });
    } else {
        res.set_chunked_content_provider(
            "application/octet-stream",
            [provider](size_t offset, httplib::DataSink& sink) { return provider(offset, sink); });
    }
}

RawHttpServer::RawHttpServer(Script script) : script_(std::move(script)) {
    const LoopbackListener l = listenOnLoopback(16);
    listener_ = l.fd;
    port_ = l.port;
    thread_ = std::thread([this] {
        while (!stopping_) {
            // The 50 ms poll lets the loop see stopping_ at least that often while no client
            // connects.
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            // the request's header block, read with a bounded wait
            std::string request;
            char buf[4096];
            // Reads until the blank line that ends the headers; 100 empty polls of 50 ms, about
            // five seconds of silence, or a closed or failed recv end the wait.
            for (int waited = 0; request.find("\r\n\r\n") == std::string::npos && waited < 100;) {
                pollfd c{fd, POLLIN, 0};
                if (::poll(&c, 1, 50) <= 0) {
                    ++waited;
                    continue;
                }
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                // The request is recorded even when its header block is incomplete, before the
                // script answers.
                requests_.push_back(request);
            }
            // The script gets the socket and the stop flag; the socket is closed here once the
            // script returns, so a script never closes it itself.
            script_(request, fd, stopping_);
            ::close(fd);
        }
    });
}

RawHttpServer::~RawHttpServer() {
    // The thread sees the flag within one 50 ms poll or when the current script returns, and the
    // listener is closed only after the join.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

QString RawHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(port_);
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

bool RawHttpServer::sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL makes a send to a client that has closed fail with an error instead of
        // raising SIGPIPE; a partial send is resumed from where it stopped.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace ruz::test
