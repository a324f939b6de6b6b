// One server's share of a download from several servers: a thread of its own with an HTTP client of
// its own fetches one piece (a closed byte range) at a time into memory, asks again after the
// retry pauses when the line breaks, and hands each piece, or why it could not be had, to the
// answer box the downloading thread waits on. Nothing here touches a file: the downloading thread
// writes the pieces, so the only state shared between threads is the job slot and the answer box,
// both behind their locks.
//
// Lifetime: the fetcher's destructor calls off the piece under way (within a few hundredths of a
// second) and joins its thread; the answer box must outlive every fetcher that answers into it.
#pragma once

#include "core/download/retry_policy.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ruz {

// Bytes first to last (both included) of the file at `url`, which must be `fileSize` bytes long:
// a partial answer for exactly that range. A server that answers with another file, a whole file
// or a page of its own does not fit (ruz::Error); a connection that ends early is a break
// (platform::HttpSocketError).
QByteArray fetchRange(platform::HttpClient& http, const QString& url, qint64 fileSize, qint64 first,
                      qint64 last);

struct PieceAnswer {
    int server = 0;
    qint64 piece = 0;
    QByteArray bytes;
    // Why the server could not give the piece, after its retries; empty when it did.
    QString fault;
};

class PieceAnswers {
public:
    void put(PieceAnswer answer);
    // The next answer, waiting at most `wait` for one.
    std::optional<PieceAnswer> take(std::chrono::milliseconds wait);

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<PieceAnswer> answers_;
};

class PieceFetcher {
public:
    // Pieces come from `url` of a file that is `fileSize` bytes long; `server` names the fetcher
    // in its answers. The client is the fetcher's alone from now on.
    PieceFetcher(int server, std::unique_ptr<platform::HttpClient> http, QString url,
                 qint64 fileSize, RetryPolicy retry, PieceAnswers& answers);
    ~PieceFetcher();
    PieceFetcher(const PieceFetcher&) = delete;
    PieceFetcher& operator=(const PieceFetcher&) = delete;

    // Starts fetching the piece, bytes first to last (both included). The fetcher must be idle:
    // its last piece answered.
    void fetch(qint64 piece, qint64 first, qint64 last);

    // Why the piece under way broke last, while the fetcher waits to ask again; empty when it
    // has not broken. A server that loses a race while it waits so is failing, not slow.
    QString pendingFault() const;

private:
    struct Job {
        qint64 piece = 0;
        qint64 first = 0;
        qint64 last = 0;
    };
    void run();
    PieceAnswer fetchWithRetries(const Job& job);
    QByteArray fetchOnce(const Job& job);
    void pause(std::chrono::milliseconds length);

    const int server_;
    std::unique_ptr<platform::HttpClient> http_;
    const QString url_;
    const qint64 fileSize_;
    const RetryPolicy retry_;
    PieceAnswers& answers_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    QString pendingFault_;
    std::optional<Job> job_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace ruz
