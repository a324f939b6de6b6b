// The update's downloads when the shard has mirrors (servers holding a copy of the download
// folder). Without mirrors every call goes to the download folder's service unchanged.
//
// With mirrors:
//   - the small files (the version file, the CRC list and CRC files, the release list and its
//     signature, the mirror list) come from the download folder. When it does not answer (no
//     connection, a 5xx status after its retries), a signed shard takes them from a mirror: the
//     release list's signature and sequence number guard them. An unsigned shard does not;
//   - a patch archive or a file of the file store may come from any of them. A file of more than
//     one piece is fetched in pieces from every server in use at once (core/download/piece_plan.h),
//     each on a thread of its own (core/download/piece_fetcher.h), into one partial copy
//     (core/download/piece_copy.h) that a later run goes on with whichever servers it uses;
//   - a server that refuses a piece, fails after its retries, sends too slowly or sends a piece
//     that does not fit the file is no longer used for pieces in this run, with one log-book line
//     naming it; what it owed goes to the others. A mirror that does not answer a size query
//     (no connection, a 5xx status after its retries), or whose download of a whole file breaks
//     after its retries, is likewise not asked again in this run, for any file, with one line
//     naming it instead of a line per attempt; one dropped for a failure in pieces is no longer
//     asked for whole files either;
//   - the small files of the file store (one piece or less) that a stage says will come
//     (expectFiles) are fetched ahead, several at once, one by each server in use
//     (core/download/files_ahead.h), with the same limits on a failing or slow server; each is
//     written and checked when its download is asked for, in the stage's order;
//   - on a signed shard the whole file is checked against the release list's SHA-256. When it is
//     wrong, the servers dropped only for being slow come back, and each server's pieces in turn
//     are fetched again from the download folder (from the others when it is not in use) until
//     the file checks out; the server whose pieces were wrong is named in the log book and no
//     longer used. A file that never checks out is left to the release check, which refuses it
//     as it refuses any wrong file.
//
// Runs on the user-interface thread: it reports through the update's report, and the update's
// checkpoint runs between the pieces' answers (at least every 10 ms) and may throw to break the
// download off; the piece fetchers are then ended before the exception goes on. Errors as the
// download service's (download_service.h).
#pragma once

#include "core/download/download_service.h"
#include "core/download/downloads.h"
#include "core/folders.h"
#include "core/signing.h"
#include "platform/http_client.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace ruz {

class FilesAhead;
class PieceCopy;

class MirrorDownloads : public Downloads {
public:
    // A client for one more server, set up as the update's own (proxy, CA, limits).
    using NewClient = std::function<std::unique_ptr<platform::HttpClient>()>;
    // The size and SHA-256 the shard's accepted release list gives the file; nothing when it
    // lists none or the shard is not signed.
    using ListedDigest = std::function<std::optional<FileDigest>(const QString& name)>;

    // `main` serves the download folder (downloadBase); it and the report must outlive this.
    // The mirrors' services report and stop as `main` does, through the same report and
    // checkpoint. `listed` is given on a signed shard only: small files may then come from
    // mirrors, and large ones are checked as a whole against it.
    MirrorDownloads(DownloadService& main, QString downloadBase, LauncherFolder launcher,
                    UpdateReport& report, Checkpoint checkpoint, NewClient newClient,
                    ListedDigest listed = {});
    ~MirrorDownloads() override;

    // The mirrors from now on, in their list's order (none: the download folder alone).
    void setMirrors(const QStringList& mirrors);
    const QStringList& mirrors() const { return mirrorUrls_; }
    void setRetryPauses(std::vector<std::chrono::milliseconds> pauses);

    RemoteSize sizeQuery(const QString& name,
                         SizeQuestion question = SizeQuestion::Logged) override;
    DownloadEnd download(const QString& name, const QString& localPath,
                         qint64 maxSize = NoSizeLimit) override;

    // As DownloadService::finishedDigest, for whichever server fetched the file.
    std::optional<FileDigest> finishedDigest(const QString& name,
                                             const QString& localPath) const override;
    QString sentBy(const QString& localPath) const override;
    QString mirrorThatSent(const QString& localPath) const override;
    void setDownloadFolderOnly(bool only) override { folderOnly_ = only; }
    void expectFiles(const std::vector<FileToCome>& files) override;

private:
    class HeldReport;
    struct Mirror {
        QString url;
        std::unique_ptr<platform::HttpClient> http;
        std::unique_ptr<HeldReport> report;
        std::unique_ptr<DownloadService> service;
    };
    struct PieceRun;

    static bool isSmallFile(const QString& name, qint64 maxSize);
    bool mayAsk(const Mirror& mirror) const;
    Mirror* mirrorOf(const DownloadService* service);
    void settle(Mirror& mirror, bool failed, const QString& reason);
    DownloadEnd fetchWhole(const QString& name, const QString& localPath, qint64 maxSize,
                           bool mirrorsToo);
    std::optional<DownloadEnd> takeFetchedAhead(const QString& name, const QString& localPath,
                                                qint64 size);
    void settleFilesAhead();
    DownloadEnd fetchInPieces(const QString& name, const QString& localPath, qint64 size);
    bool fetchMissingPieces(PieceRun& run);
    static std::pair<int, qint64>
    straggler(const PieceRun& run,
              const std::vector<std::chrono::steady_clock::time_point>& started,
              std::chrono::steady_clock::duration average);
    bool mendFromOthers(PieceRun& run, const QByteArray& sha256);
    void dropServer(PieceRun& run, int server, const QString& reason);
    static QString piecesSentBy(const PieceRun& run);
    void log(const QString& line) const;
    void showProgress(const Progress& progress) const;

    DownloadService& main_;
    QString downloadBase_;
    LauncherFolder launcher_;
    UpdateReport& report_;
    Checkpoint checkpoint_;
    NewClient newClient_;
    ListedDigest listed_;
    bool signed_;
    std::vector<std::chrono::milliseconds> retryPauses_{
        std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
    QStringList mirrorUrls_;
    std::vector<Mirror> mirrorServices_;
    // The download folder did not answer the last size query asked of it.
    bool mainDown_ = false;
    // Servers no longer used for pieces in this run, by base URL.
    std::set<QString> dropped_;
    // Of those, the servers dropped only for being slow: they come back when a file does not
    // check out, for then speed no longer matters.
    std::set<QString> slow_;
    // Mirrors that did not answer a size query (no connection, a 5xx status after the retries),
    // whose download of a whole file broke, or that were dropped from pieces for a failure: not
    // asked again in this run, so that each file does not wait them out again.
    std::set<QString> down_;
    // The size and the service that answered the last size query of a name.
    std::map<QString, std::pair<qint64, DownloadService*>> asked_;
    // Which service fetched a local file last, and the digests of the files fetched in pieces.
    std::map<QString, DownloadService*> fetchedBy_;
    std::map<QString, std::pair<QString, FileDigest>> piecesDigest_;
    // Which servers sent a local file's pieces, when a mirror or an earlier run sent some.
    std::map<QString, QString> sentBy_;
    bool folderOnly_ = false;
    // The small stored files being fetched ahead; its servers are the download folder, then the
    // mirrors, as in a download in pieces.
    std::unique_ptr<FilesAhead> ahead_;
};

} // namespace ruz
