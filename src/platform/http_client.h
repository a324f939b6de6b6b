// The launcher's one HTTP client: HEAD and GET of plain or https URLs with fixed request headers,
// an optional byte range per request and an optional authenticating proxy.
//
// Error convention: every request either returns a success (a 2xx answer) or throws one of three
// kinds, all derived from ruz::Error, which the download service keeps apart:
//   HttpSocketError  the host cannot be resolved or reached, the connection fails or stalls;
//   HttpStatusError  the server (or the proxy) answered with a status that is not 2xx, 3xx
//                    included (redirects are never followed);
//   HttpError        anything else (a bad URL, a certificate that fails its check, an answer
//                    that does not fit the requested range or is longer than the body limit,
//                    more header bytes than any real server sends, the target that cannot be
//                    written);
//   HttpChangedError (an HttpError) the server answered a request with If-Range with the whole
//                    file: the file is no longer the one the range belongs to.
// An answer that is too slow (the low-speed limit), takes longer than the request deadline, or
// ends before the bytes its range announced counts as a socket error: the line broke.
//
// One connection is kept open between requests to the same server, but never through a proxy:
// a proxy may relay a kept-alive connection to the server raw, and the proxy credentials of a
// later request would reach the server. All calls run on the calling (user-interface) thread and
// block until the request has finished; the progress hook runs on that thread in between.
#pragma once

#include "platform/error.h"

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

class QIODevice;

namespace ruz::platform {

class HttpError : public ruz::Error {
public:
    using ruz::Error::Error;
};

class HttpSocketError : public HttpError {
public:
    using HttpError::HttpError;
};

class HttpStatusError : public HttpError {
public:
    HttpStatusError(int status, const QString& message) : HttpError(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

class HttpChangedError : public HttpError {
public:
    using HttpError::HttpError;
};

// Empty host: direct connection. The credentials are only sent once the proxy asks for them
// (a 407 answer with its challenge); nothing is sent pre-emptively.
struct HttpProxy {
    QString host;
    int port = 0;
    QString user;
    QString password;
};

struct HttpResponse {
    int status = 0;
    // Content-Length of the answer, -1 when it carries none.
    qint64 contentLength = -1;
    // For a 206 answer: the whole length from Content-Range ("bytes a-b/total"), -1 for "*" or
    // when the answer is not partial.
    qint64 completeLength = -1;
    // The answer's validators as sent ("" when absent).
    QString etag;
    QString lastModified;
};

// What one request asks for; nothing of it outlasts the request.
struct HttpRequestOptions {
    // The value of the Range header without "bytes=" ("0-262143", "786432-"); empty: no header.
    QString range{};
    // The value of an If-Range header (an ETag or a Last-Modified date), sent only with a
    // range; empty: none.
    QString ifRange{};
    // The most body bytes the answer may write, -1 unlimited. An answer that announces or sends
    // more throws HttpError; nothing beyond the limit reaches the target.
    qint64 bodyLimit = -1;
};

// What any one answer may cost before it counts as broken (see setLimits).
struct HttpLimits {
    // Time allowed for connecting.
    std::chrono::milliseconds connect{30000};
    // The longest stretch without a single byte arriving.
    std::chrono::milliseconds stall{60000};
    // Fewer than lowSpeedBytes arriving within any lowSpeedWindow (from the request's start).
    qint64 lowSpeedBytes = 30 * 1024;
    std::chrono::milliseconds lowSpeedWindow{30000};
    // The whole request, from connecting to the body's last byte.
    std::chrono::milliseconds deadline{600000};
};

// Header bytes of one answer above which it is refused.
inline constexpr qint64 MaxHeaderBytes = 64 * 1024;

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setProxy(const HttpProxy& proxy);
    const HttpProxy& proxy() const;

    // Time allowed for connecting, and the longest stretch without a single byte arriving
    // before a request fails as a socket error (60 s unless changed).
    void setConnectTimeout(std::chrono::milliseconds timeout);
    void setStallTimeout(std::chrono::milliseconds timeout);
    // All time and speed limits at once (the defaults: 30 s to connect, 60 s of silence, below
    // 1 KiB/s for 30 s, 10 minutes per request).
    void setLimits(const HttpLimits& limits);
    const HttpLimits& limits() const;

    // The next request opens a new connection instead of using a kept one.
    void forgetConnection();

    // Called every `interval` while a request is under way, so the window can process its
    // messages. It must not start another request of this client. Empty: none.
    void setProgressHook(std::function<void()> hook,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    // Extra CA certificates to trust besides the system's (for servers with their own CA): the
    // PEM file is read now. Throws HttpError when it cannot be read.
    void setCaBundle(const QString& pemFile);

    HttpResponse head(const QString& url, const HttpRequestOptions& options = {});

    // Writes the body at the target's current position. Nothing of an error answer's body is
    // written. With a range, only a 206 answer whose Content-Range starts where the range
    // starts (and, for a closed range, ends where it ends) is written, and never more bytes than
    // it announced; a 2xx answer with the whole file is accepted only for a range that starts
    // at 0 (the caller sees status 200 then); with If-Range, a whole-file answer to a range
    // that does not start at 0 throws HttpChangedError. Anything else throws HttpError before
    // writing. A 206 answer that ends before its range does throws HttpSocketError.
    HttpResponse get(const QString& url, QIODevice& target, const HttpRequestOptions& options = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ruz::platform
