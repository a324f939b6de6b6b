// The launcher's one HTTP client (the main window's IdHTTP1): HEAD and GET of plain or https URLs
// with fixed request headers, an optional byte range and an optional authenticating proxy.
//
// Error convention: every request either returns a success (a 2xx answer) or throws one of three
// kinds, all derived from ruz::Error, which the download service keeps apart:
//   HttpSocketError  the host cannot be resolved or reached, the connection fails or stalls;
//   HttpStatusError  the server (or the proxy) answered with a status that is not 2xx, 3xx
//                    included (redirects are never followed);
//   HttpError        anything else (a bad URL, a certificate that fails its check, an answer
//                    that does not fit the requested range, the target that cannot be written).
//
// One connection is kept open between requests to the same server. All calls run on the calling
// (user-interface) thread and block until the request has finished; the progress hook runs on
// that thread in between.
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
};

class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void setProxy(const HttpProxy& proxy);
    const HttpProxy& proxy() const;

    // The value of the Range header without "bytes=" ("0-262143", "786432-"); empty: no header.
    // It stays set for all following requests until it is cleared.
    void setRange(const QString& range);
    const QString& range() const;

    // Time allowed for connecting, and the longest stretch without a single byte arriving
    // before a request fails as a socket error (60 s unless changed).
    void setConnectTimeout(std::chrono::milliseconds timeout);
    void setStallTimeout(std::chrono::milliseconds timeout);

    // Called every `interval` while a request is under way, so the window can process its
    // messages. It must not start another request of this client. Empty: none.
    void setProgressHook(std::function<void()> hook,
                         std::chrono::milliseconds interval = std::chrono::milliseconds(50));

    // Extra CA certificates to trust besides the system's (for servers with their own CA): the
    // PEM file is read now. Throws HttpError when it cannot be read.
    void setCaBundle(const QString& pemFile);

    HttpResponse head(const QString& url);

    // Writes the body at the target's current position. Nothing of an error answer's body is
    // written. With a range set, only a 206 answer whose Content-Range starts where the range
    // starts (and, for a closed range, ends where it ends) is written, and never more bytes than
    // it announced; a 2xx answer with the whole file is accepted only for a range that starts
    // at 0 (the caller sees status 200 then). Anything else throws HttpError before writing.
    HttpResponse get(const QString& url, QIODevice& target);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace ruz::platform
