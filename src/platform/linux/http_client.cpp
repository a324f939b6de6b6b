/*
 * Implements the HTTP client on a libcurl easy handle driven through a multi handle, one request
 * at a time per client. head and get both call Impl::perform, which checks the range, resets
 * per-request state, applies settings and runs the transfer. During the transfer libcurl calls
 * onHeader for each header line and onBody for each body chunk; these record the answer and write
 * accepted bytes to the target. A callback that finds a problem stores it in failure and returns 0
 * to abort. perform then turns the first stored failure, the proxy's code, the curl result or a
 * non-2xx status into the matching exception, while run's polling loop enforces the stall,
 * low-speed and total-time limits.
 */
#include "platform/http_client.h"

#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace ruz::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* UserAgent = "Mozilla/3.0 (compatible; Indy Library)";
constexpr const char* AcceptHeader = "Accept: text/html, */*";
// Large reads keep the number of write calls (and wake-ups) low on fast links.
constexpr long ReceiveBufferSize = 1024 * 1024;

// call_once runs curl_global_init once per process, before the first handle is made, however many
// clients are built.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct ListDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Header lines arrive from libcurl with their CRLF still attached. This strips leading blanks and
// tabs, and trailing blanks, tabs, CR and LF.
QByteArrayView trimmed(QByteArrayView v) {
    while (!v.isEmpty() && (v.front() == ' ' || v.front() == '\t'))
        v = v.sliced(1);
    while (!v.isEmpty() &&
           (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
        v.chop(1);
    return v;
}

// Accepts only decimal digits after trimming, and at most 18 of them, so n * 10 cannot overflow
// qint64. Empty text, signs or inner spaces give nullopt.
std::optional<qint64> parseCount(QByteArrayView v) {
    v = trimmed(v);
    if (v.isEmpty() || v.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (char c : v) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// "bytes a-b/total" or "bytes a-b/*".
struct ContentRange {
    // Each field is -1 until parsed; total stays -1 for "*".
    qint64 first = -1;
    qint64 last = -1;
    qint64 total = -1;
};

std::optional<ContentRange> parseContentRange(QByteArrayView v) {
    v = trimmed(v);
    if (!v.startsWith("bytes "))
        return std::nullopt;
    v = trimmed(v.sliced(6));
    const qsizetype dash = v.indexOf('-');
    const qsizetype slash = v.indexOf('/');
    if (dash < 0 || slash < dash)
        return std::nullopt;
    const auto first = parseCount(v.first(dash));
    const auto last = parseCount(v.sliced(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first)
        return std::nullopt;
    ContentRange r{*first, *last, -1};
    const QByteArrayView total = trimmed(v.sliced(slash + 1));
    if (total != "*") {
        const auto t = parseCount(total);
        if (!t || *t <= *last)
            return std::nullopt;
        r.total = *t;
    }
    return r;
}

// These codes become HttpSocketError rather than HttpError.
bool isSocketFailure(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return true;
    default:
        return false;
    }
}

// Selects which exception a stored failure becomes: HttpSocketError, HttpChangedError or
// HttpError.
enum class FailureKind { Socket, Changed, Other };

} // namespace

// Holds the curl handles and the settings kept across requests, plus per-request state that
// perform and startResponse reset. Both callbacks reach it through the HEADERDATA and WRITEDATA
// pointers.
struct HttpClient::Impl {
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<CURLM, MultiDeleter> multi;
    std::unique_ptr<curl_slist, ListDeleter> requestHeaders;
    // libcurl writes its message for a failed transfer here. perform clears the first byte before
    // each run, so a message from an earlier transfer is never reported.
    char errorBuffer[CURL_ERROR_SIZE] = {};

    HttpProxy proxy;
    HttpLimits limits;
    // Set by forgetConnection and reset to false by the next applySettings.
    bool freshConnection = false;
    std::function<void()> progressHook;
    std::chrono::milliseconds hookInterval{50};
    QByteArray caBundle;
    // Stops a second perform from starting while one runs, for example from the progress hook.
    bool busy = false;

    // Per request.
    QString range;
    QString ifRange;
    qint64 callerBodyLimit = -1;
    // Receives the accepted body; it is null for HEAD.
    QIODevice* target = nullptr;
    qint64 rangeFirst = -1; // -1: no range
    qint64 rangeLast = -1;  // -1: open end
    int status = 0;
    QByteArray statusLine;
    qint64 contentLength = -1;
    std::optional<ContentRange> contentRange;
    QByteArray etag;
    QByteArray lastModified;
    // Counts the header bytes of the current answer only and restarts at each status line.
    qint64 headerBytes = 0;
    bool bodyWanted = false;
    qint64 bodyLimit = -1;     // bytes the answer may still write, -1 unlimited
    bool rangeLimited = false; // bodyLimit comes from the answer's Content-Range
    qint64 bodyExpected = -1;  // bytes a 206 answer announced
    qint64 bodyWritten = 0;
    qint64 received = 0; // header and body bytes of the request so far
    Clock::time_point lastActivity;
    // Only the first failure is kept (see fail).
    std::optional<std::pair<FailureKind, QString>> failure;

    void fail(FailureKind kind, const QString& message) {
        if (!failure)
            failure = std::make_pair(kind, message);
    }

    // Runs for every status line, interim answers included, so each answer is judged on its own
    // headers. "HTTP/1.1 206 Partial Content" gives status 206; an empty line leaves status 0.
    void startResponse(QByteArrayView line) {
        statusLine = trimmed(line).toByteArray();
        status = 0;
        const qsizetype space = statusLine.indexOf(' ');
        if (space > 0)
            status = statusLine.mid(space + 1, 3).toInt();
        contentLength = -1;
        contentRange.reset();
        etag.clear();
        lastModified.clear();
        headerBytes = 0;
        bodyWanted = false;
        bodyLimit = -1;
        rangeLimited = false;
        bodyExpected = -1;
        bodyWritten = 0;
    }

    // The caller's limit on top of what the answer itself allows; an answer that announces more
    // is refused before a byte of it is written.
    bool acceptBody(qint64 fromRange) {
        bodyWanted = true;
        bodyLimit = fromRange;
        rangeLimited = fromRange >= 0;
        // With a range limit of 100 and a caller limit of 50, the limit becomes 50, and
        // overflowing it is reported as tooMuch rather than as a range excess.
        if (callerBodyLimit >= 0 && (bodyLimit < 0 || callerBodyLimit < bodyLimit)) {
            bodyLimit = callerBodyLimit;
            rangeLimited = false;
        }
        // A missing Content-Length (-1) never trips this check; the limit is then enforced chunk
        // by chunk in onBody.
        if (bodyLimit >= 0 && contentLength > bodyLimit) {
            fail(FailureKind::Other, tooMuch());
            return false;
        }
        return true;
    }

    QString tooMuch() const {
        return QStringLiteral("Der Server schickte mehr Daten als angekündigt (Bereich %1)")
            .arg(range.isEmpty() ? QStringLiteral("ganze Datei") : range);
    }

    // The whole header block of one answer has arrived: decide whether its body goes to the
    // target. Returns false to abort the transfer.
    bool endOfHeaders() {
        if (status / 100 != 2 || target == nullptr)
            return true; // an error answer or an answer to be retried: its body is dropped
        // Without a range the whole body is accepted, bounded only by the caller's limit.
        if (rangeFirst < 0)
            return acceptBody(-1);
        // Asking "100-199" and getting "bytes 100-199/1000" with Content-Length 100 fits. "bytes
        // 100-149/1000" counts as shorter, and "bytes 0-99/1000" as another part of the file.
        if (status == 206) {
            const bool fits = contentRange && contentRange->first == rangeFirst &&
                              (rangeLast < 0 || contentRange->last == rangeLast) &&
                              (contentLength < 0 ||
                               contentLength == contentRange->last - contentRange->first + 1);
            // The range asked for starts where it should and ends early: a short piece, not
            // another part of the file.
            const bool shorter = contentRange && contentRange->first == rangeFirst &&
                                 ((rangeLast >= 0 && contentRange->last < rangeLast) ||
                                  (contentLength >= 0 &&
                                   contentLength < contentRange->last - contentRange->first + 1));
            if (!fits && shorter) {
                fail(FailureKind::Other,
                     QStringLiteral("Der Server schickte weniger als verlangt (Bereich %1, "
                                    "Antwort \"%2-%3\", %4 Bytes)")
                         .arg(range)
                         .arg(contentRange->first)
                         .arg(contentRange->last)
                         .arg(contentLength));
                return false;
            }
            if (!fits) {
                fail(FailureKind::Other,
                     QStringLiteral("Der Server schickte einen anderen Teil der Datei als "
                                    "verlangt (Bereich %1, Antwort \"%2\")")
                         .arg(range, contentRange ? QStringLiteral("%1-%2")
                                                        .arg(contentRange->first)
                                                        .arg(contentRange->last)
                                                  : QStringLiteral("ohne Content-Range")));
                return false;
            }
            // The announced size both bounds the body and is checked after the transfer, where
            // fewer written bytes mean the answer was cut off.
            bodyExpected = contentRange->last - contentRange->first + 1;
            return acceptBody(bodyExpected);
        }
        // The server ignored the range and sends the whole file: that is only the requested
        // data when the range starts at the beginning.
        if (rangeFirst == 0)
            return acceptBody(-1);
        // With If-Range, a full answer means the validator no longer matched, so the caller gets
        // HttpChangedError.
        if (!ifRange.isEmpty()) {
            fail(FailureKind::Changed,
                 QStringLiteral("Die Datei hat sich auf dem Server geändert (Antwort \"%1\" auf "
                                "If-Range)")
                     .arg(QString::fromLatin1(statusLine)));
            return false;
        }
        fail(FailureKind::Other,
             QStringLiteral("Der Server beachtet die Bereichsanfrage nicht (Bereich %1, Antwort "
                            "\"%2\")")
                 .arg(range, QString::fromLatin1(statusLine)));
        return false;
    }

    // libcurl calls this once per header line, status lines included. Returning anything other
    // than n aborts the transfer, and 0 is returned only after fail has stored the reason.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastActivity = Clock::now();
        self->received += static_cast<qint64>(n);
        const QByteArrayView line(data, static_cast<qsizetype>(n));
        // A status line starts a new answer: after an interim answer or an authentication
        // challenge another may follow, and its headers replace the earlier ones.
        if (line.startsWith("HTTP/")) {
            self->startResponse(line);
            self->headerBytes = static_cast<qint64>(n);
            return n;
        }
        self->headerBytes += static_cast<qint64>(n);
        // The limit covers one answer's header block, so a long chain of interim answers does not
        // add up against it.
        if (self->headerBytes > MaxHeaderBytes) {
            self->fail(FailureKind::Other,
                       QStringLiteral("Der Server schickte mehr als %1 Bytes Kopfzeilen")
                           .arg(MaxHeaderBytes));
            return 0;
        }
        // The blank line ends the block. Only final answers (200 and up) are judged; 1xx blocks
        // simply pass.
        if (trimmed(line).isEmpty()) {
            if (self->status >= 200 && !self->endOfHeaders())
                return 0;
            return n;
        }
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon, or with one at the very start, are skipped.
        if (colon <= 0)
            return n;
        // Header names compare case-insensitively, hence the lowercase copy.
        const QByteArray name = line.first(colon).toByteArray().toLower();
        const QByteArrayView value = line.sliced(colon + 1);
        if (name == "content-length") {
            const auto len = parseCount(value);
            // An unreadable Content-Length counts as none.
            self->contentLength = len ? *len : -1;
        } else if (name == "content-range") {
            self->contentRange = parseContentRange(value);
        } else if (name == "etag") {
            self->etag = trimmed(value).toByteArray();
        } else if (name == "last-modified") {
            self->lastModified = trimmed(value).toByteArray();
        }
        return n;
    }

    // libcurl calls this for each body chunk of every answer, error answers included; bytes not
    // wanted are counted and dropped. At most bodyLimit bytes are written: a limit of 10 and a
    // 25-byte chunk write 10, then the transfer fails because the answer carried more.
    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<Impl*>(user);
        const size_t n = size * count;
        self->lastActivity = Clock::now();
        self->received += static_cast<qint64>(n);
        // A failure stored earlier aborts the transfer at the next chunk.
        if (self->failure)
            return 0;
        if (!self->bodyWanted)
            return n;
        qint64 toWrite = static_cast<qint64>(n);
        if (self->bodyLimit >= 0 && toWrite > self->bodyLimit)
            toWrite = self->bodyLimit;
        const char* p = data;
        qint64 left = toWrite;
        // QIODevice::write may take fewer bytes than given, so the loop writes the rest. A return
        // of 0 or -1 ends it as a failure.
        while (left > 0) {
            const qint64 written = self->target->write(p, left);
            if (written <= 0) {
                self->fail(FailureKind::Other,
                           QStringLiteral("Die heruntergeladene Datei kann nicht geschrieben "
                                          "werden: %1")
                               .arg(self->target->errorString()));
                return 0;
            }
            p += written;
            left -= written;
        }
        self->bodyWritten += toWrite;
        if (self->bodyLimit >= 0) {
            self->bodyLimit -= toWrite;
            // A cut chunk means the answer went past its limit, and rangeLimited tells whether the
            // range or the caller's limit was exceeded. A chunk arriving after the limit reached 0
            // writes nothing and fails the same way.
            if (toWrite < static_cast<qint64>(n)) {
                self->fail(FailureKind::Other,
                           self->rangeLimited
                               ? QStringLiteral("Der Server schickte mehr Daten als verlangt "
                                                "(Bereich %1)")
                                     .arg(self->range)
                               : self->tooMuch());
                return 0;
            }
        }
        return n;
    }

    // Sets every option that may differ between requests, because the easy handle keeps options
    // from one request to the next.
    void applySettings(bool headOnly) {
        CURL* h = easy.get();
        if (headOnly) {
            curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        } else {
            curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
            // HTTPGET switches back from a HEAD set on an earlier request.
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        }
        const QByteArray rangeText = range.toLatin1();
        // A null range clears one left from the previous request.
        curl_easy_setopt(h, CURLOPT_RANGE, range.isEmpty() ? nullptr : rangeText.constData());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
        // The header list is rebuilt for each request, and If-Range is added only together with a
        // range.
        requestHeaders.reset(curl_slist_append(nullptr, AcceptHeader));
        if (!ifRange.isEmpty() && !range.isEmpty())
            requestHeaders.reset(curl_slist_append(
                requestHeaders.release(), ("If-Range: " + ifRange.toLatin1()).constData()));
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, requestHeaders.get());
        // Through a proxy every request has a connection of its own, closed after the answer.
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, proxy.host.isEmpty() ? 0L : 1L);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT,
                         freshConnection || !proxy.host.isEmpty() ? 1L : 0L);
        // forgetConnection applies to one request only.
        freshConnection = false;

        // An empty proxy string also keeps libcurl from taking one from the environment.
        const QByteArray host = proxy.host.toUtf8();
        curl_easy_setopt(h, CURLOPT_PROXY, host.constData());
        curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(proxy.port));
        const QByteArray user = proxy.user.toUtf8();
        const QByteArray password = proxy.password.toUtf8();
        // Credentials are set only with both a proxy and a user name; the nulls clear credentials
        // from an earlier request.
        if (!proxy.host.isEmpty() && !proxy.user.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, password.constData());
        } else {
            curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, nullptr);
            curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, nullptr);
        }
        // More than one allowed scheme makes libcurl wait for the proxy's challenge instead of
        // sending basic credentials with the first request.
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
        // CURLOPT_CAINFO would replace the system's bundle; the blob holds it and the extra ones.
        if (!caBundle.isEmpty()) {
            // CURL_BLOB_NOCOPY makes libcurl use caBundle's bytes in place, so caBundle must stay
            // unchanged while a transfer runs.
            curl_blob blob{caBundle.data(), static_cast<size_t>(caBundle.size()), CURL_BLOB_NOCOPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }
    }

    // Runs the transfer through the multi interface so that the progress hook runs at its
    // interval even while no data arrives.
    CURLcode run() {
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK)
            throw HttpError(QStringLiteral("Die HTTP-Anfrage kann nicht gestartet werden"));
        // Detach removes the easy handle from the multi handle on every exit, throws included, so
        // the next request can add it again.
        struct Detach {
            CURLM* m;
            CURL* e;
            ~Detach() { curl_multi_remove_handle(m, e); }
        } detach{multi.get(), easy.get()};

        const auto started = Clock::now();
        lastActivity = started;
        auto lastHook = started;
        // Stays false while connecting; the stall and low-speed checks start only once it turns
        // true.
        bool requestSent = false;
        auto windowStart = started;
        qint64 windowReceived = 0;
        for (;;) {
            int running = 0;
            // Drives the transfer and fires the callbacks. running becomes 0 once the transfer has
            // ended, with or without success.
            const CURLMcode mc = curl_multi_perform(multi.get(), &running);
            if (mc != CURLM_OK)
                throw HttpError(QStringLiteral("HTTP-Fehler: %1")
                                    .arg(QString::fromUtf8(curl_multi_strerror(mc))));
            if (running == 0)
                break;
            const auto now = Clock::now();
            // Connecting has its own time limit; the stall limit counts once the request is on
            // its way.
            if (!requestSent) {
                curl_off_t pretransfer = 0;
                curl_easy_getinfo(easy.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
                // Pretransfer time turns non-zero once the connection is ready for the request.
                // Passing the connect limit also starts the checks.
                if (pretransfer > 0 || now - started > limits.connect) {
                    requestSent = true;
                    // Header bytes may already have set lastActivity, so the later of the two
                    // counts, and connecting time is never charged to the stall limit.
                    lastActivity = std::max(lastActivity, now);
                    windowStart = now;
                    windowReceived = received;
                }
            }
            if (requestSent && now - lastActivity > limits.stall)
                throw HttpSocketError(
                    QStringLiteral("Zeitüberschreitung: der Server schickt seit %1 ms keine Daten")
                        .arg(limits.stall.count()));
            // Checked per window. With a 10000 ms window and lowSpeedBytes 1000, fewer than 1000
            // bytes in those 10 s fail the request; otherwise a new window starts now.
            if (requestSent && now - windowStart >= limits.lowSpeedWindow) {
                if (received - windowReceived < limits.lowSpeedBytes)
                    throw HttpSocketError(
                        QStringLiteral("Zeitüberschreitung: der Server schickte in %1 ms nur %2 "
                                       "Bytes")
                            .arg(limits.lowSpeedWindow.count())
                            .arg(received - windowReceived));
                windowStart = now;
                windowReceived = received;
            }
            // The deadline counts from the start, connecting included.
            if (now - started > limits.deadline)
                throw HttpSocketError(
                    QStringLiteral("Zeitüberschreitung: die Anfrage dauert länger als %1 ms")
                        .arg(limits.deadline.count()));
            if (progressHook && now - lastHook >= hookInterval) {
                lastHook = now;
                progressHook();
            }
            // The wait is the hook interval (1 s without a hook), capped at 1 s, and at most a
            // quarter of the shorter of the stall limit and low-speed window, but never under 10
            // ms. For example, hook 50 ms, stall 30 s and window 10 s give min(50, 1000, 2500) =
            // 50 ms.
            auto wait = progressHook ? hookInterval : std::chrono::milliseconds(1000);
            wait = std::min({wait, std::chrono::milliseconds(1000),
                             std::max(std::min(limits.stall, limits.lowSpeedWindow) / 4,
                                      std::chrono::milliseconds(10))});
            curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
        int queued = 0;
        // The result is read from the multi handle's message queue; without a message the transfer
        // counts as having got nothing.
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy.get())
                return msg->data.result;
        }
        return CURLE_GOT_NOTHING;
    }

    // Nothing at all came back, on a connection kept from an earlier request.
    bool diedUnansweredOnKeptAliveConnection(CURLcode rc) {
        // A failure stored by a callback, or any other error code, is not a silent drop.
        if (failure ||
            (rc != CURLE_SEND_ERROR && rc != CURLE_RECV_ERROR && rc != CURLE_GOT_NOTHING))
            return false;
        long headerSize = 0;
        long newConnections = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_HEADER_SIZE, &headerSize);
        curl_easy_getinfo(easy.get(), CURLINFO_NUM_CONNECTS, &newConnections);
        // No header bytes, no new connection opened (so a kept one was used), and no status line
        // seen.
        return headerSize == 0 && newConnections == 0 && statusLine.isEmpty();
    }

    HttpResponse perform(const QString& url, QIODevice* into, const HttpRequestOptions& options) {
        if (busy)
            throw HttpError(QStringLiteral("Es läuft bereits eine HTTP-Anfrage"));
        busy = true;
        // On every exit, throws included, busy is cleared and the target forgotten.
        struct Unbusy {
            Impl* d;
            ~Unbusy() {
                d->busy = false;
                d->target = nullptr;
            }
        } unbusy{this};

        target = into;
        range = options.range;
        ifRange = options.ifRange;
        callerBodyLimit = options.bodyLimit;
        rangeFirst = rangeLast = -1;
        if (!range.isEmpty()) {
            // The range text must be "first-last" or "first-", such as "100-199" or "100-". A
            // suffix such as "-500" has an empty first part and is refused, as is text without a
            // dash.
            const QStringList parts = range.split(u'-');
            bool okFirst = false;
            if (parts.size() == 2)
                rangeFirst = parts[0].toLongLong(&okFirst);
            if (!okFirst || rangeFirst < 0)
                throw HttpError(QStringLiteral("Ungültiger Bereich \"%1\"").arg(range));
            if (!parts[1].isEmpty()) {
                bool okLast = false;
                rangeLast = parts[1].toLongLong(&okLast);
                if (!okLast || rangeLast < rangeFirst)
                    throw HttpError(QStringLiteral("Ungültiger Bereich \"%1\"").arg(range));
            }
        }
        // Clears the previous request's answer state before the handle runs, so none of it is read
        // as this request's.
        startResponse({});
        statusLine.clear();
        received = 0;
        failure.reset();
        errorBuffer[0] = '\0';

        const QByteArray urlText = url.toUtf8();
        curl_easy_setopt(easy.get(), CURLOPT_URL, urlText.constData());
        // The request is HEAD exactly when there is no target.
        applySettings(into == nullptr);

        CURLcode rc = run();
        if (diedUnansweredOnKeptAliveConnection(rc)) {
            // libcurl asks again by itself when a kept-alive connection turns out closed, but
            // it counts those repeats over the whole life of the handle and gives up after five,
            // so a proxy that closes every connection after its answer would fail the sixth
            // time. HEAD and GET may be asked again: once more, on a new connection.
            curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 1L);
            errorBuffer[0] = '\0';
            rc = run();
            curl_easy_setopt(easy.get(), CURLOPT_FRESH_CONNECT, 0L);
        }
        // A callback's failure takes precedence over the curl code it caused, since aborting from
        // a callback yields only a generic write error.
        if (failure) {
            if (failure->first == FailureKind::Socket)
                throw HttpSocketError(failure->second);
            if (failure->first == FailureKind::Changed)
                throw HttpChangedError(failure->second);
            throw HttpError(failure->second);
        }
        long connectCode = 0;
        // CONNECT answers never reach onHeader because of SUPPRESS_CONNECT_HEADERS, so a proxy's
        // refusal is read from here.
        curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &connectCode);
        if (connectCode >= 300)
            throw HttpStatusError(
                static_cast<int>(connectCode),
                QStringLiteral("Der Proxy lehnte die Verbindung ab: %1").arg(connectCode));
        if (rc != CURLE_OK) {
            const QString detail =
                QString::fromUtf8(errorBuffer[0] != '\0' ? errorBuffer : curl_easy_strerror(rc));
            const QString message = QStringLiteral("Verbindungsfehler bei %1: %2").arg(url, detail);
            if (isSocketFailure(rc))
                throw HttpSocketError(message);
            throw HttpError(message);
        }
        long code = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &code);
        if (code / 100 != 2)
            throw HttpStatusError(
                static_cast<int>(code),
                QStringLiteral("%1 (%2)").arg(QString::fromLatin1(statusLine), url));
        // Without a Content-Length the end of the connection ends the body: a 206 answer cut
        // there is short of its range.
        if (into != nullptr && bodyExpected >= 0 && bodyWritten < bodyExpected)
            throw HttpSocketError(
                QStringLiteral("Die Verbindung endete nach %1 von %2 Bytes des Bereichs %3")
                    .arg(bodyWritten)
                    .arg(bodyExpected)
                    .arg(range));
        HttpResponse r;
        r.status = static_cast<int>(code);
        r.contentLength = contentLength;
        r.etag = QString::fromLatin1(etag);
        r.lastModified = QString::fromLatin1(lastModified);
        // Only a 206 answer's Content-Range gives the full size; a "*" total passes -1.
        if (code == 206 && contentRange)
            r.completeLength = contentRange->total;
        return r;
    }
};

// Options set here stay for the handle's life; those that change per request are set in
// applySettings. Redirects are not followed, only http and https are allowed, and NOSIGNAL keeps
// libcurl from using signals for timeouts.
HttpClient::HttpClient() : d(std::make_unique<Impl>()) {
    initCurlOnce();
    d->easy.reset(curl_easy_init());
    d->multi.reset(curl_multi_init());
    if (!d->easy || !d->multi)
        throw HttpError(QStringLiteral("Der HTTP-Client kann nicht angelegt werden"));
    CURL* h = d->easy.get();
    curl_easy_setopt(h, CURLOPT_USERAGENT, UserAgent);
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, ReceiveBufferSize);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, d->errorBuffer);
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    // The callbacks get the Impl, which is heap-allocated and owned by d, so its address stays the
    // same while the client lives.
    curl_easy_setopt(h, CURLOPT_HEADERDATA, d.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, d.get());
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
}

HttpClient::~HttpClient() = default;

void HttpClient::setProxy(const HttpProxy& proxy) {
    d->proxy = proxy;
}
const HttpProxy& HttpClient::proxy() const {
    return d->proxy;
}

void HttpClient::setConnectTimeout(std::chrono::milliseconds timeout) {
    d->limits.connect = timeout;
}
void HttpClient::setStallTimeout(std::chrono::milliseconds timeout) {
    d->limits.stall = timeout;
}
void HttpClient::setLimits(const HttpLimits& limits) {
    d->limits = limits;
}
const HttpLimits& HttpClient::limits() const {
    return d->limits;
}

// Only the next request opens a new connection.
void HttpClient::forgetConnection() {
    d->freshConnection = true;
}

void HttpClient::setProgressHook(std::function<void()> hook, std::chrono::milliseconds interval) {
    d->progressHook = std::move(hook);
    // Clamped to 1 ms so that a zero or negative interval cannot turn the poll loop into a busy
    // spin.
    d->hookInterval = std::max(interval, std::chrono::milliseconds(1));
}

// Replaces any earlier bundle. The system bundle is read from libcurl's default CAINFO path; if
// that path is unknown or unreadable, only the extra file is trusted. The newline keeps the two
// PEM texts apart.
void HttpClient::setCaBundle(const QString& pemFile) {
    QFile extra(pemFile);
    if (!extra.open(QIODevice::ReadOnly))
        throw HttpError(QStringLiteral("Die Zertifikatsdatei %1 kann nicht gelesen werden: %2")
                            .arg(pemFile, extra.errorString()));
    QByteArray bundle;
    // libcurl's own default bundle (the system's), so that it keeps being trusted.
    char* systemBundle = nullptr;
    if (curl_easy_getinfo(d->easy.get(), CURLINFO_CAINFO, &systemBundle) == CURLE_OK &&
        systemBundle) {
        QFile system(QString::fromLocal8Bit(systemBundle));
        if (system.open(QIODevice::ReadOnly))
            bundle = system.readAll() + '\n';
    }
    d->caBundle = bundle + extra.readAll();
}

// Options such as range and ifRange still apply, but no body is fetched.
HttpResponse HttpClient::head(const QString& url, const HttpRequestOptions& options) {
    return d->perform(url, nullptr, options);
}

HttpResponse HttpClient::get(const QString& url, QIODevice& target,
                             const HttpRequestOptions& options) {
    return d->perform(url, &target, options);
}

} // namespace ruz::platform
