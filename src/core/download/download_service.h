// The download service of an update: sizeQuery (the size query) and download (a file fetched in
// ranged pieces of PieceSize bytes while the progress moves). Both address files as the
// download base URL + name over the update's one HTTP client. Runs on the user-interface thread;
// it tells what it does through the update's report (status, progress, log book) and calls the
// update's checkpoint before every piece, during every pause and, through the client's progress
// hook, every 10 ms while a request is under way.
//
// A request that breaks is asked again on a new connection as the retry policy says
// (retry_policy.h), the checkpoint running during the pause; the status area says which
// attempt follows and the log book gets a line per broken attempt.
//
// A file of more than one piece is written to a partial copy in the launcher's partial-download
// store (partial_download_store.h). A download that stopped for any reason goes on from the last
// complete piece on the next call, with If-Range; a file that changed on the server starts again
// at 0. The finished copy moves to the target path.
//
// Each file is hashed (SHA-256) as its bytes are written (hashing_writer.h): the bytes kept from
// an earlier run are read once when the download goes on, a piece that comes again is hashed
// once, a new start at 0 starts the hash anew. The release check takes the finished file's digest
// from here instead of reading the file a second time.
//
// Errors: sizeQuery answers every failure in its typed result; download says how it ended when
// the file could not be fetched, after the retries, and logs why. Only the log book's own
// failure, and whatever the checkpoint throws, are thrown.
#pragma once

#include "core/download/downloads.h"
#include "core/download/partial_download_store.h"
#include "core/download/piece_plan.h"
#include "core/download/retry_policy.h"
#include "core/folders.h"
#include "core/signing.h"
#include "core/update_report.h"
#include "platform/files.h"
#include "platform/http_client.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <QDateTime>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ruz {

class DownloadService : public Downloads {
public:
    // Files are addressed as baseUrl + name; the partial downloads lie in the launcher folder
    // (none are kept when its path is empty). The progress is reported after every piece and,
    // while a piece arrives, its bytes as often as the checkpoint runs. Installs the checkpoint
    // as the client's progress hook. The client and the report must outlive the service.
    DownloadService(platform::HttpClient& http, QString baseUrl, LauncherFolder launcher,
                    UpdateReport& report, Checkpoint checkpoint);

    // Length of baseUrl + name as the server reports it to a HEAD request.
    RemoteSize sizeQuery(const QString& name,
                         SizeQuestion question = SizeQuestion::Logged) override;

    // Fetches baseUrl + name into localPath, replacing that file. The progress ends at 100 and
    // the client's Range is cleared however the pieces end; a download that fails once it has
    // begun leaves no file at localPath (a file of more than one piece keeps what arrived in the
    // partial folder). A file larger than maxSize (NoSizeLimit: none) is refused; never more
    // bytes are written than the size query announced (or maxSize when it announced none).
    DownloadEnd download(const QString& name, const QString& localPath,
                         qint64 maxSize = NoSizeLimit) override;

    // The pauses before the second, third, ... attempt (1, 2 and 4 s unless changed); their
    // count is the number of retries.
    void setRetryPauses(std::vector<std::chrono::milliseconds> pauses);

    // The SHA-256 and size of the file that download last fetched completely from `name`
    // into `localPath`, hashed as it arrived; nothing when that download failed or never was, or
    // the file has been changed since (its size or time of change differ).
    std::optional<FileDigest> finishedDigest(const QString& name,
                                             const QString& localPath) const override;

    // Whether each download's SHA-256 is taken as its bytes arrive, for finishedDigest: on unless
    // turned off where no release list will ask for it (a shard that does not sign).
    void setStreamedDigests(bool on) { streamedDigests_ = on; }
    bool streamedDigests() const { return streamedDigests_; }

    // Why the last download that did not complete ended (the server's status or the connection's
    // error, as its last log line quotes it); empty after a complete one.
    const QString& lastFailure() const { return lastFailure_; }

    // Appends a line to the log book, without the proxy's password or one written into the
    // download URL, whatever the line quotes.
    void log(const QString& line);

private:
    template <class Request>
    auto withRetries(const QString& name, Request request) -> decltype(request());
    void waitBeforeRetry(std::chrono::milliseconds pause);
    void fetch(const QString& name, const QString& localPath, qint64 maxSize, bool mayRestart);

    // A finished download's digest with the file's state when it was written.
    struct Finished {
        QString name;
        FileDigest digest;
        QDateTime modified;
    };
    std::map<QString, Finished> finished_; // by local path
    // The answer to the last size query that told a length, taken by the next download instead of
    // asking the same question again, if it is of the same file; any other request drops it.
    struct Answered {
        QString name;
        platform::HttpResponse head;
    };
    std::optional<Answered> answered_;

    platform::HttpClient& http_;
    QString baseUrl_;
    LauncherFolder launcher_;
    UpdateReport& report_;
    Checkpoint checkpoint_;
    // The file being written and its size, for the bytes reported while a piece arrives.
    const QFile* arriving_ = nullptr;
    qint64 arrivingTotal_ = -1;
    RetryPolicy retry_;
    QString lastFailure_;
    bool streamedDigests_ = true;
};

} // namespace ruz
