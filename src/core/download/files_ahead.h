// Small files of the file store fetched ahead, several at once, from every server in use (the
// download folder and its mirrors). A stored file of one piece or less gains nothing from being cut
// into pieces, and fetched one after another from one server it would leave the others idle: here
// each server in use has a thread of its own with an HTTP client of its own that takes the next
// file not yet fetched (the lowest in the caller's order) as soon as it is free, so the servers
// share the files as they share a large file's pieces (mirror_downloads.h).
//
// The downloading thread takes each file's bytes in its own order (take) and writes them itself:
// nothing here touches a file. At most a window of files is held in memory ahead of the file the
// downloading thread waits for.
//
// The limits of a download in pieces hold here too. A server that fails a file after its retries
// is no longer used; the file goes to the others. Once every server is busy, a file that a server
// has been fetching for four times as long as a file takes on average, and at least two seconds,
// is asked of the next free server as well; the server that loses that race by so much is too
// slow and no longer used. takeDropped tells the caller which servers were given up and why, for
// its log book. A server whose bytes did not check out is the caller's to stop (stopServer).
//
// Lifetime: the destructor calls off the requests under way (within a few hundredths of a second)
// and joins the threads.
#pragma once

#include "core/download/retry_policy.h"
#include "core/update_report.h"
#include "platform/http_client.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ruz {

class FilesAhead {
public:
    using NewClient = std::function<std::unique_ptr<platform::HttpClient>()>;
    struct File {
        QString name; // below each server's base URL
        qint64 size = 0;
    };
    struct Server {
        QString url; // the base URL, with its separator
        bool inUse = true;
    };
    // The files held in memory ahead of the one awaited.
    static constexpr int Window = 24;

    // Fetches `files`, in their order, from the servers in use (each file asked of one server at
    // a time unless it is raced).
    FilesAhead(std::vector<Server> servers, const NewClient& newClient, const RetryPolicy& retry,
               std::vector<File> files);
    ~FilesAhead();
    FilesAhead(const FilesAhead&) = delete;
    FilesAhead& operator=(const FilesAhead&) = delete;

    // Whether `name` is one of the files, of this size, and not yet taken.
    bool holds(const QString& name, qint64 size) const;

    struct Taken {
        bool arrived = false; // false: no server in use is left to send it
        int server = -1;      // the index of the server that sent it
        QByteArray bytes;
    };
    // Waits for one of the files held, calling `checkpoint` at least every 10 ms (it may throw to
    // end the wait). A file is taken once.
    Taken take(const QString& name, const Checkpoint& checkpoint);

    // A server no longer used: the file it is fetching goes to the others.
    void stopServer(int server);

    struct Dropped {
        int server = -1;
        QString reason;
        bool slow = false; // lost a race, rather than failed
    };
    // The servers this stopped using since the last call, with why.
    std::vector<Dropped> takeDropped();

private:
    enum class State { Queued, Fetching, Done, Taken };
    struct Job {
        File file;
        State state = State::Queued;
        std::vector<int> holders; // the servers fetching it
        bool raced = false;
        int sentBy = -1;
        QByteArray bytes;
    };
    struct Worker {
        Server server;
        std::unique_ptr<platform::HttpClient> http;
        bool stopped = false; // under mutex_; set by the worker itself or stopServer
        int job = -1;         // under mutex_
        QString pendingFault; // under mutex_: why the job under way broke, while it waits
        std::chrono::steady_clock::time_point started;
        bool abandon = false; // under mutex_: the job was won by another server
        std::thread thread;
    };
    struct Stopping {};
    struct Abandoned {};

    void run(int index);
    int nextJob(int worker) const;
    QByteArray fetchWithRetries(int worker, const File& file);
    void pause(int worker, std::chrono::milliseconds length);
    void checkCalledOff(int worker);
    void give(int worker, int jobIndex);
    void finish(int worker, int jobIndex, QByteArray bytes);
    void fail(int worker, int jobIndex, const QString& fault);
    void stopLocked(int worker, const QString& reason, bool slow);
    bool anyServerLeft() const;

    const RetryPolicy retry_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job> jobs_;
    QHash<QString, int> byName_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::vector<Dropped> dropped_;
    int awaited_ = 0;  // the job the downloading thread waits for (or waits for next)
    int inMemory_ = 0; // jobs fetching or done and not yet taken
    std::chrono::steady_clock::duration timeSpent_{};
    int filesTimed_ = 0;
    bool stopping_ = false;
};

} // namespace ruz
