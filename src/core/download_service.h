// The download service of the main window: Ermittledownload (the size query) and
// HTTPDownloadFile (a file fetched in ranged pieces of DownloadChunkSize bytes while the LED bar
// moves). Both address files as DownloadBase + name over the window's one HTTP client. Runs on
// the user-interface thread; the window's messages are processed before every piece and, through
// the client's progress hook, every 50 ms while a request is under way.
//
// A request that breaks (no connection, a reset, a time-out, an answer cut short, a 5xx status)
// is asked again on a new connection after growing pauses (1, 2 and 4 s), the window's messages
// processed meanwhile; the status area says which attempt follows and the log book gets a line
// per broken attempt. A 4xx (or any other final) answer ends at once.
//
// A file of more than one piece is written to a partial copy in PartialDownloadFolder beside the
// launcher, with what identifies it (base URL, name, size, the server's ETag or Last-Modified).
// A download that stopped for any reason goes on from the last complete piece on the next call,
// with If-Range; a file that changed on the server starts again at 0. The finished copy moves to
// the target path.
//
// Each file is hashed (SHA-256) as its bytes are written: the bytes kept from an earlier run are
// read once when the download goes on, a piece that comes again is hashed once, a new start at 0
// starts the hash anew. The release check takes the finished file's digest from here instead of
// reading the file a second time.
//
// Errors: Ermittledownload turns a socket error (and any other failure) into 0 and an error
// status into -1; HTTPDownloadFile returns false when the file could not be fetched, after the
// retries, and logs why. Only the log book's own failure is thrown.
#pragma once

#include "core/shared_state.h"
#include "core/signing.h"
#include "core/stage_roles.h"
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

inline constexpr qint64 DownloadChunkSize = 262144;

// The Range value of the piece that starts at `position` of a file of `remoteSize` bytes:
// "first-last" while more than a piece is left, else "first-" (open to the end). A size of
// -1 (not reported) gives one open piece.
QString pieceRange(qint64 position, qint64 remoteSize);

// BProgress1's reading after the piece that started at `position`: its share of the whole in
// percent, rounded down; 0 when the size is 0 or not known.
int pieceProgress(qint64 position, qint64 remoteSize);

// The folder beside the launcher that keeps the partial downloads between runs, by name. The
// clean-up of the temporary files leaves it alone, and no patch archive may write into it.
inline const QString PartialDownloadFolderName = QStringLiteral("Teildownloads");

// That folder's path, with the separator. (Inline: the stages' ready state uses it.)
inline QString partialDownloadFolder(const QString& starterDir) {
    return starterDir + PartialDownloadFolderName + u'/';
}

// Removes every partial download (at the ready state nothing of them is needed any more).
inline void removePartialDownloads(const QString& starterDir) {
    if (!starterDir.isEmpty())
        platform::removePath(partialDownloadFolder(starterDir)); // a link goes, not its target
}

// Whether bytes of the file `name` kept from an earlier run lie in the partial folder, and their
// removal (with what identifies them), so that the next download starts at byte 0.
bool hasPartialDownload(const QString& starterDir, const QString& name);
void removePartialDownload(const QString& starterDir, const QString& name);

// Where a partial download of a file stands: what identifies it and how many bytes are kept.
struct PartialDownload {
    QString baseUrl;
    QString name;
    qint64 size = -1;
    QString validator; // ETag, else Last-Modified
};

// The position a download resumes at when `kept` bytes of a file of `size` bytes are on disk:
// the start of the last complete piece, never the end of the file.
qint64 resumePosition(qint64 kept, qint64 size);

class DownloadService : public Downloads {
public:
    // `setWert` sets BProgress1's value (0..100). Installs the message pump as the client's
    // progress hook. All three must outlive the service.
    DownloadService(platform::HttpClient& http, SharedState& state,
                    std::function<void(int)> setWert);

    // Length of DownloadBase + name as the server reports it to a HEAD request; 0 when the
    // server cannot be reached or reports no or a zero length; -1 when it answers with an error
    // status. Does not touch RemoteSize.
    qint32 Ermittledownload(const QString& name) override;

    // Fetches DownloadBase + name into localPath, replacing that file; sets RemoteSize from the
    // HEAD answer. The bar ends at 100 and the client's Range is cleared however the pieces end;
    // a download that fails once it has begun leaves no file at localPath (a file of more than
    // one piece keeps what arrived in the partial folder). A file larger than maxSize
    // (NoSizeLimit: none) is refused; never more bytes are written than the size query
    // announced (or maxSize when it announced none).
    bool HTTPDownloadFile(const QString& name, const QString& localPath,
                          qint64 maxSize = NoSizeLimit) override;

    // The status area (read and set) and the log book; without them nothing is shown or logged.
    void setStatusHooks(std::function<QString()> current, std::function<void(const QString&)> set);
    void setLogHook(std::function<void(const QString&)> logbuch);
    // The bytes of the file under way and its size (-1: not reported), after each piece and,
    // while a piece arrives, as often as the window's messages are processed.
    void setByteHook(std::function<void(qint64 done, qint64 total)> hook);
    // The pauses before the second, third, ... attempt (1, 2 and 4 s unless changed); their
    // count is the number of retries.
    void setRetryPauses(std::vector<std::chrono::milliseconds> pauses);

    // The SHA-256 and size of the file that HTTPDownloadFile last fetched completely from `name`
    // into `localPath`, hashed as it arrived; nothing when that download failed or never was, or
    // the file has been changed since (its size or time of change differ).
    std::optional<FileDigest> finishedDigest(const QString& name, const QString& localPath) const;

private:
    template <class Request>
    auto withRetries(const QString& name, Request request) -> decltype(request());
    void waitBeforeRetry(std::chrono::milliseconds pause);
    void log(const QString& line);
    bool fetch(const QString& name, const QString& localPath, qint64 maxSize, bool mayRestart);

    // A finished download's digest with the file's state when it was written.
    struct Finished {
        QString name;
        FileDigest digest;
        QDateTime modified;
    };
    std::map<QString, Finished> finished_; // by local path

    platform::HttpClient& http_;
    SharedState& state_;
    std::function<void(int)> setWert_;
    std::function<QString()> statusText_;
    std::function<void(const QString&)> setStatusText_;
    std::function<void(const QString&)> logbuch_;
    std::function<void(qint64, qint64)> byteHook_;
    // The file being written and its size, for the byte hook while a piece arrives.
    const QFile* arriving_ = nullptr;
    qint64 arrivingTotal_ = -1;
    std::vector<std::chrono::milliseconds> retryPauses_{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
};

} // namespace ruz
