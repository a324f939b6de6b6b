#include "core/download/files_ahead.h"

#include "core/download/piece_fetcher.h"
#include "platform/error.h"

#include <algorithm>

namespace ruz {

namespace {

using Clock = std::chrono::steady_clock;

// How long the downloading thread waits for a file before it lets the window answer.
constexpr std::chrono::milliseconds FileWait{10};

// A file no server sent after its retries, and why.
struct Failed {
    QString fault;
};

void removeFrom(std::vector<int>& list, int value) {
    list.erase(std::remove(list.begin(), list.end(), value), list.end());
}

} // namespace

FilesAhead::FilesAhead(std::vector<Server> servers, const NewClient& newClient,
                       const RetryPolicy& retry, std::vector<File> files)
    : retry_(retry) {
    for (File& file : files) {
        byName_.insert(file.name, int(jobs_.size()));
        jobs_.push_back({std::move(file), State::Queued, {}, false, -1, {}});
    }
    for (Server& server : servers) {
        auto worker = std::make_unique<Worker>();
        worker->server = std::move(server);
        worker->stopped = !worker->server.inUse;
        workers_.push_back(std::move(worker));
    }
    for (std::size_t i = 0; i < workers_.size(); ++i) {
        Worker& worker = *workers_[i];
        if (worker.stopped)
            continue;
        worker.http = newClient();
        // Runs on the worker's thread between the request's steps.
        worker.http->setProgressHook([this, i] { checkCalledOff(int(i)); },
                                     std::chrono::milliseconds(10));
        worker.thread = std::thread([this, i] { run(int(i)); });
    }
}

FilesAhead::~FilesAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (const auto& worker : workers_)
        if (worker->thread.joinable())
            worker->thread.join();
}

bool FilesAhead::holds(const QString& name, qint64 size) const {
    const auto it = byName_.constFind(name);
    if (it == byName_.constEnd())
        return false;
    const std::lock_guard lock(mutex_);
    const Job& job = jobs_[std::size_t(*it)];
    return job.file.size == size && job.state != State::Taken;
}

FilesAhead::Taken FilesAhead::take(const QString& name, const Checkpoint& checkpoint) {
    const auto it = byName_.constFind(name);
    if (it == byName_.constEnd())
        return {};
    const int index = *it;
    {
        const std::lock_guard lock(mutex_);
        // Files before this one that were never asked for are not kept in memory.
        for (int k = awaited_; k < index; ++k) {
            Job& skipped = jobs_[std::size_t(k)];
            if (skipped.state == State::Fetching || skipped.state == State::Done)
                --inMemory_;
            for (const int holder : skipped.holders) {
                workers_[std::size_t(holder)]->abandon = true;
                workers_[std::size_t(holder)]->job = -1;
            }
            skipped.holders.clear();
            skipped.bytes.clear();
            skipped.state = State::Taken;
        }
        awaited_ = std::max(awaited_, index);
    }
    changed_.notify_all();
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            Job& job = jobs_[std::size_t(index)];
            if (job.state == State::Done) {
                Taken taken{true, job.sentBy, std::exchange(job.bytes, {})};
                job.state = State::Taken;
                --inMemory_;
                awaited_ = std::max(awaited_, index + 1);
                lock.unlock();
                changed_.notify_all();
                return taken;
            }
            if (job.state == State::Taken || !anyServerLeft()) {
                if (job.state == State::Fetching)
                    --inMemory_;
                job.state = State::Taken;
                return {};
            }
            // A file that takes one server far longer than files take on average is asked of the
            // next free server as well.
            if (job.state == State::Fetching && !job.raced && job.holders.size() == 1 &&
                filesTimed_ > 0) {
                const auto limit = std::max<Clock::duration>(4 * (timeSpent_ / filesTimed_),
                                                             std::chrono::seconds(2));
                if (Clock::now() - workers_[std::size_t(job.holders.front())]->started > limit) {
                    job.raced = true;
                    changed_.notify_all();
                }
            }
            changed_.wait_for(lock, FileWait);
        }
        checkpoint();
    }
}

void FilesAhead::stopServer(int server) {
    {
        const std::lock_guard lock(mutex_);
        Worker& worker = *workers_[std::size_t(server)];
        if (worker.stopped)
            return;
        stopLocked(server, {}, false);
        dropped_.pop_back(); // the caller knows why
    }
    changed_.notify_all();
}

std::vector<FilesAhead::Dropped> FilesAhead::takeDropped() {
    const std::lock_guard lock(mutex_);
    return std::exchange(dropped_, {});
}

void FilesAhead::run(int index) {
    Worker& worker = *workers_[std::size_t(index)];
    for (;;) {
        int jobIndex = -1;
        File file;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || worker.stopped || nextJob(index) >= 0; });
            if (stopping_ || worker.stopped)
                return;
            jobIndex = nextJob(index);
            give(index, jobIndex);
            file = jobs_[std::size_t(jobIndex)].file;
        }
        try {
            QByteArray bytes = fetchWithRetries(index, file);
            finish(index, jobIndex, std::move(bytes));
        } catch (const Stopping&) {
            return;
        } catch (const Abandoned&) {
            const std::lock_guard lock(mutex_);
            worker.abandon = false;
        } catch (const Failed& failed) {
            fail(index, jobIndex, failed.fault);
            return;
        }
    }
}

// The job a free worker takes next, under the lock: a file being raced that it does not fetch
// already, else the first file nobody fetches, within the window; -1 for none.
int FilesAhead::nextJob(int worker) const {
    for (std::size_t j = std::size_t(awaited_); j < jobs_.size(); ++j) {
        const Job& job = jobs_[j];
        if (job.raced && job.state == State::Fetching && job.holders.size() == 1 &&
            job.holders.front() != worker)
            return int(j);
    }
    for (std::size_t j = std::size_t(awaited_); j < jobs_.size(); ++j) {
        if (jobs_[j].state != State::Queued)
            continue;
        return int(j) <= awaited_ || inMemory_ < Window ? int(j) : -1;
    }
    return -1;
}

void FilesAhead::give(int worker, int jobIndex) {
    Job& job = jobs_[std::size_t(jobIndex)];
    if (job.state == State::Queued) {
        job.state = State::Fetching;
        ++inMemory_;
    }
    job.holders.push_back(worker);
    Worker& w = *workers_[std::size_t(worker)];
    w.job = jobIndex;
    w.started = Clock::now();
    w.abandon = false;
    w.pendingFault.clear();
}

// The whole file from the worker's server, asked again after the retry pauses when the line
// breaks; throws Failed once no attempt is left.
QByteArray FilesAhead::fetchWithRetries(int worker, const File& file) {
    Worker& w = *workers_[std::size_t(worker)];
    const QString url = w.server.url + file.name;
    for (int attempt = 1;; ++attempt) {
        try {
            QByteArray bytes = fetchRange(*w.http, url, file.size, 0, file.size - 1);
            const std::lock_guard lock(mutex_);
            w.pendingFault.clear();
            return bytes;
        } catch (const Error& e) {
            const RetryPolicy::Decision next = retry_.afterFailure(attempt, e);
            if (!next.pause)
                throw Failed{e.message()};
            {
                const std::lock_guard lock(mutex_);
                w.pendingFault = e.message();
            }
            w.http->forgetConnection();
            pause(worker, *next.pause);
        }
    }
}

void FilesAhead::pause(int worker, std::chrono::milliseconds length) {
    Worker& w = *workers_[std::size_t(worker)];
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, length, [&] { return stopping_ || w.stopped || w.abandon; });
    if (stopping_ || w.stopped)
        throw Stopping{};
    if (w.abandon)
        throw Abandoned{};
}

void FilesAhead::checkCalledOff(int worker) {
    const std::lock_guard lock(mutex_);
    const Worker& w = *workers_[std::size_t(worker)];
    if (stopping_ || w.stopped)
        throw Stopping{};
    if (w.abandon)
        throw Abandoned{};
}

// A file has arrived whole. Another server that was asked for it as well stops: when it was asked
// first, it lost the race and is too slow (or failing, when it waits to ask again after a break).
void FilesAhead::finish(int worker, int jobIndex, QByteArray bytes) {
    {
        const std::lock_guard lock(mutex_);
        Worker& w = *workers_[std::size_t(worker)];
        Job& job = jobs_[std::size_t(jobIndex)];
        const bool mine = w.job == jobIndex && !w.stopped;
        w.job = -1;
        if (!mine || job.state != State::Fetching)
            return;
        removeFrom(job.holders, worker);
        for (const int other : std::vector<int>(job.holders)) {
            Worker& o = *workers_[std::size_t(other)];
            if (o.started < w.started) {
                const QString fault = o.pendingFault;
                stopLocked(other, fault, fault.isEmpty());
            } else {
                o.abandon = true;
                o.job = -1;
            }
        }
        job.holders.clear();
        job.state = State::Done;
        job.sentBy = worker;
        job.bytes = std::move(bytes);
        timeSpent_ += Clock::now() - w.started;
        ++filesTimed_;
    }
    changed_.notify_all();
}

void FilesAhead::fail(int worker, int jobIndex, const QString& fault) {
    {
        const std::lock_guard lock(mutex_);
        Worker& w = *workers_[std::size_t(worker)];
        if (w.job != jobIndex)
            w.job = -1; // the job had been taken from it: the server is given up all the same
        stopLocked(worker, fault, false);
    }
    changed_.notify_all();
}

// Under the lock: the server is no longer used, and the file it was fetching goes back to the
// others unless another server fetches it too.
void FilesAhead::stopLocked(int worker, const QString& reason, bool slow) {
    Worker& w = *workers_[std::size_t(worker)];
    if (w.stopped)
        return;
    w.stopped = true;
    dropped_.push_back({worker, reason, slow});
    if (w.job < 0)
        return;
    Job& job = jobs_[std::size_t(w.job)];
    w.job = -1;
    removeFrom(job.holders, worker);
    if (job.state == State::Fetching && job.holders.empty()) {
        job.state = State::Queued;
        job.raced = false;
        --inMemory_;
    }
}

bool FilesAhead::anyServerLeft() const {
    return std::any_of(workers_.begin(), workers_.end(),
                       [](const auto& worker) { return !worker->stopped; });
}

} // namespace ruz
