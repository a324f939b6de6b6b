/*
 * Each fetcher runs its own thread. The thread waits for a job in job_ (or for stopping_), fetches
 * it with retries, and puts a PieceAnswer into the shared PieceAnswers box, which the downloading
 * thread empties with take. Ending goes through the Stopping exception, thrown from the HTTP
 * progress hook or from a retry pause once stopping_ is set, which unwinds out of run.
 * pendingFault_ holds the last break while a retry waits; a new job or a success clears it.
 */
#include "core/download/piece_fetcher.h"

#include <QBuffer>

namespace ruz {

namespace {

using platform::HttpSocketError;

// The fetcher is being ended: the request under way breaks off.
struct Stopping {};

} // namespace

void PieceAnswers::put(PieceAnswer answer) {
    {
        const std::lock_guard lock(mutex_);
        // The lock is released before the notify, so a woken taker does not block on it at once.
        answers_.push_back(std::move(answer));
    }
    arrived_.notify_one();
}

std::optional<PieceAnswer> PieceAnswers::take(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    // Answers come out in the order they were put. An empty box after `wait` gives nothing.
    if (!arrived_.wait_for(lock, wait, [this] { return !answers_.empty(); }))
        return std::nullopt;
    PieceAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

PieceFetcher::PieceFetcher(int server, std::unique_ptr<platform::HttpClient> http, QString url,
                           qint64 fileSize, RetryPolicy retry, PieceAnswers& answers)
    : server_(server), http_(std::move(http)), url_(std::move(url)), fileSize_(fileSize),
      retry_(std::move(retry)), answers_(answers) {
    // Runs on the fetcher's thread between the request's steps: it ends the request once the
    // fetcher is being ended.
    http_->setProgressHook(
        [this] {
            // Stopping is not an Error, so the retry loop does not catch it; it reaches run's
            // catch.
            if (stopping_)
                throw Stopping{};
        },
        std::chrono::milliseconds(10));
    // thread_ is the last member, so run only starts once every other member is set up.
    thread_ = std::thread([this] { run(); });
}

PieceFetcher::~PieceFetcher() {
    {
        const std::lock_guard lock(mutex_);
        // Setting the flag under the mutex means the waiting thread cannot miss the notify between
        // checking its predicate and sleeping.
        stopping_ = true;
    }
    wake_.notify_one();
    // The join comes before the members are destroyed, because the thread and the progress hook
    // use this.
    thread_.join();
}

void PieceFetcher::fetch(qint64 piece, qint64 first, qint64 last) {
    {
        const std::lock_guard lock(mutex_);
        // Any job not yet taken is overwritten. The fault of the previous piece is cleared so it
        // is not reported for this one.
        job_ = Job{piece, first, last};
        pendingFault_.clear();
    }
    wake_.notify_one();
}

void PieceFetcher::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // stopping_ is checked first, so a job still waiting is dropped at shutdown.
            wake_.wait(lock, [this] { return stopping_ || job_; });
            if (stopping_)
                return;
            // The job is copied out and the slot is emptied before the lock is released, so the
            // network request runs without the lock.
            job = *job_;
            job_.reset();
        }
        try {
            answers_.put(fetchWithRetries(job));
        } catch (const Stopping&) {
            return;
        }
    }
}

PieceAnswer PieceFetcher::fetchWithRetries(const Job& job) {
    PieceAnswer answer{server_, job.piece, {}, {}};
    for (int attempt = 1;; ++attempt) {
        try {
            answer.bytes = fetchOnce(job);
            // The lock is taken only after the fetch, so pendingFault() never waits on the
            // network.
            const std::lock_guard lock(mutex_);
            pendingFault_.clear();
            return answer;
        } catch (const Error& e) {
            // The policy decides: with the default pauses, breaks on attempts 1 to 3 pause 1, 2
            // and 4 s, and a fourth failure or any final answer becomes the fault.
            const RetryPolicy::Decision next = retry_.afterFailure(attempt, e);
            if (!next.pause) {
                answer.fault = e.message();
                return answer;
            }
            {
                const std::lock_guard lock(mutex_);
                // The fault is visible through pendingFault() while the pause lasts.
                pendingFault_ = e.message();
            }
            http_->forgetConnection();
            pause(*next.pause);
        }
    }
}

QByteArray fetchRange(platform::HttpClient& http, const QString& url, qint64 fileSize, qint64 first,
                      qint64 last) {
    // Both ends are included: first 262144 and last 524287 give 262144 bytes.
    const qint64 length = last - first + 1;
    QByteArray bytes;
    bytes.reserve(length);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    platform::HttpRequestOptions request;
    request.range = QStringLiteral("%1-%2").arg(first).arg(last);
    // The body is capped at the range's length.
    request.bodyLimit = length;
    const platform::HttpResponse answer = http.get(url, buffer, request);
    // A 200 whole-file answer, or a range of a file of another length, is a mismatch that is not
    // retried as a break.
    if (answer.status != 206 || answer.completeLength != fileSize)
        throw Error(QStringLiteral("das Stück ab Byte %1 passt nicht zur Datei (Status %2, "
                                   "Länge %3 statt %4 Bytes)")
                        .arg(first)
                        .arg(answer.status)
                        .arg(answer.completeLength)
                        .arg(fileSize));
    // A short body is raised as a socket error, so the retry policy treats it as a break.
    if (bytes.size() != length)
        throw HttpSocketError(QStringLiteral("Die Verbindung endete nach %1 von %2 Bytes")
                                  .arg(bytes.size())
                                  .arg(length));
    return bytes;
}

QByteArray PieceFetcher::fetchOnce(const Job& job) {
    return fetchRange(*http_, url_, fileSize_, job.first, job.last);
}

QString PieceFetcher::pendingFault() const {
    const std::lock_guard lock(mutex_);
    return pendingFault_;
}

void PieceFetcher::pause(std::chrono::milliseconds length) {
    std::unique_lock lock(mutex_);
    // The predicate ignores the wakes sent by fetch; only stopping_ ends the pause early, and then
    // the fetch is abandoned.
    if (wake_.wait_for(lock, length, [this] { return bool(stopping_); }))
        throw Stopping{};
}

} // namespace ruz
