#include "core/download/mirror_downloads.h"

#include "core/download/files_ahead.h"
#include "core/download/partial_download_store.h"
#include "core/download/piece_copy.h"
#include "core/download/piece_fetcher.h"
#include "core/download/piece_plan.h"
#include "core/download_folder.h"
#include "core/url_passwords.h"
#include "platform/files.h"
#include "platform/paths.h"

#include <QDateTime>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace ruz {

namespace {

// How long the downloading thread waits for a piece before it lets the window answer.
constexpr std::chrono::milliseconds AnswerWait{10};

namespace text {

// A server no longer used, for the log book: the download folder or a mirror, and why.
QString serverDropped(bool mirror, const QString& url, const QString& reason) {
    const QString shown = shownUrl(url);
    // The reason may name the URL again, as the HTTP client words its failures.
    return (mirror ? QStringLiteral("Spiegel ") : QStringLiteral("Downloadserver ")) + shown +
           QStringLiteral(" nicht mehr benutzt: ") + withoutUrlPasswords(reason);
}

QString wrongBytes(const QString& name) {
    return QStringLiteral("lieferte falsche Daten für ") + name;
}

QString tooSlow() {
    return QStringLiteral("zu langsam, ein anderer Server lieferte dasselbe Teil viel schneller");
}

// "vom Spiegel <url>", "vom Downloadserver <url>".
QString fromServer(bool mirror, const QString& url) {
    return (mirror ? QStringLiteral("vom Spiegel ") : QStringLiteral("vom Downloadserver ")) +
           shownUrl(url);
}

const QString FromEarlierRun = QStringLiteral("aus einem früheren Lauf");

// Piece numbers from 1, runs joined: "1-3, 7".
QString pieceNumbers(const std::vector<qint64>& pieces) {
    QStringList parts;
    for (std::size_t i = 0; i < pieces.size();) {
        std::size_t j = i;
        while (j + 1 < pieces.size() && pieces[j + 1] == pieces[j] + 1)
            ++j;
        parts << (j == i ? QString::number(pieces[i] + 1)
                         : QStringLiteral("%1-%2").arg(pieces[i] + 1).arg(pieces[j] + 1));
        i = j + 1;
    }
    return parts.join(QStringLiteral(", "));
}

QString failed(const QString& name, const QString& detail) {
    return QStringLiteral("Laden von %1 abgebrochen: %2").arg(name, detail);
}

QString noServerLeft(const QString& name) {
    return failed(name, QStringLiteral("kein Server liefert die fehlenden Teile mehr"));
}

} // namespace text

} // namespace

// A mirror's service reports as the update does, but holds its log-book lines back until the
// mirror's answer is known: a mirror that fails is named in one line instead of one per attempt.
class MirrorDownloads::HeldReport : public UpdateReport {
public:
    explicit HeldReport(UpdateReport& report) : report_(report) {}

    void showStatus(const QString& text) override { report_.showStatus(text); }
    void showAlarm(const QString& text) override { report_.showAlarm(text); }
    QString shownStatus() const override { return report_.shownStatus(); }
    void showHeading(const QString& text) override { report_.showHeading(text); }
    void showToolOutput(const QStringList& lines) override { report_.showToolOutput(lines); }
    void showProgress(const Progress& progress) override { report_.showProgress(progress); }
    void logBook(const QString& entry) override { held_ << entry; }

    // The lines held since the last call.
    QStringList take() { return std::exchange(held_, {}); }

private:
    UpdateReport& report_;
    QStringList held_;
};

// One download in pieces: the servers (the download folder first, then the mirrors), their
// fetchers and what each piece's bytes came from.
struct MirrorDownloads::PieceRun {
    QString name;
    qint64 size = 0;
    std::vector<QString> urls;
    std::vector<bool> isMirror;
    std::vector<PieceServer> servers;
    // Declared before the fetchers, which answer into it: they are ended first.
    PieceAnswers answers;
    std::vector<std::unique_ptr<PieceFetcher>> fetchers;
    std::unique_ptr<PieceCopy> copy;
    // The server each piece on disk came from; -1 for one kept from an earlier run.
    std::vector<int> deliveredBy;
};

MirrorDownloads::MirrorDownloads(DownloadService& main, QString downloadBase,
                                 LauncherFolder launcher, UpdateReport& report,
                                 Checkpoint checkpoint, NewClient newClient, ListedDigest listed)
    : main_(main), downloadBase_(std::move(downloadBase)), launcher_(std::move(launcher)),
      report_(report), checkpoint_(std::move(checkpoint)), newClient_(std::move(newClient)),
      listed_(std::move(listed)), signed_(bool(listed_)) {}

MirrorDownloads::~MirrorDownloads() = default;

// Only where more than one server is in use: one alone sends the files one after another anyway.
void MirrorDownloads::expectFiles(const std::vector<FileToCome>& files) {
    ahead_.reset();
    if (files.empty() || mirrorServices_.empty() || folderOnly_)
        return;
    std::vector<FilesAhead::File> small;
    for (const FileToCome& file : files)
        if (file.size > 0 && file.size <= PieceSize &&
            file.name.startsWith(DownloadFolder::StoreFolder + u'/'))
            small.push_back({file.name, file.size});
    std::vector<FilesAhead::Server> servers{
        {downloadBase_, !mainDown_ && !dropped_.count(downloadBase_)}};
    for (const Mirror& m : mirrorServices_)
        servers.push_back({m.url, !down_.count(m.url) && !dropped_.count(m.url)});
    const auto inUse = std::count_if(servers.begin(), servers.end(),
                                     [](const FilesAhead::Server& s) { return s.inUse; });
    if (small.size() < 2 || inUse < 2)
        return;
    ahead_ = std::make_unique<FilesAhead>(std::move(servers), newClient_, RetryPolicy(retryPauses_),
                                          std::move(small));
}

void MirrorDownloads::setMirrors(const QStringList& mirrors) {
    mirrorUrls_ = mirrors;
    mirrorServices_.clear();
    for (const QString& url : mirrors) {
        Mirror m{url, newClient_(), std::make_unique<HeldReport>(report_), nullptr};
        m.service =
            std::make_unique<DownloadService>(*m.http, url, launcher_, *m.report, checkpoint_);
        m.service->setStreamedDigests(main_.streamedDigests());
        m.service->setRetryPauses(retryPauses_);
        mirrorServices_.push_back(std::move(m));
    }
}

void MirrorDownloads::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    retryPauses_ = pauses;
    main_.setRetryPauses(pauses);
    for (Mirror& m : mirrorServices_)
        m.service->setRetryPauses(pauses);
}

// Through the download folder's service, which keeps the passwords out of the log book.
void MirrorDownloads::log(const QString& line) const {
    main_.log(line);
}

void MirrorDownloads::showProgress(const Progress& progress) const {
    report_.showProgress(progress);
}

// The small files of an update have the small-file cap; a stored file may have it too.
bool MirrorDownloads::isSmallFile(const QString& name, qint64 maxSize) {
    return maxSize == SmallFileLimit && !name.startsWith(DownloadFolder::StoreFolder + u'/');
}

// Whether a mirror may still be asked for a file in this run: not when it failed, as a server or
// in pieces (one dropped only for being slow still serves whole files).
bool MirrorDownloads::mayAsk(const Mirror& mirror) const {
    return !down_.count(mirror.url) && (!dropped_.count(mirror.url) || slow_.count(mirror.url));
}

MirrorDownloads::Mirror* MirrorDownloads::mirrorOf(const DownloadService* service) {
    for (Mirror& m : mirrorServices_)
        if (m.service.get() == service)
            return &m;
    return nullptr;
}

// After a mirror was asked: one that failed is named once and not asked again in this run;
// otherwise the lines its service wrote go to the log book as they are.
void MirrorDownloads::settle(Mirror& mirror, bool failed, const QString& reason) {
    const QStringList lines = mirror.report->take();
    if (!failed) {
        for (const QString& line : lines)
            report_.logBook(line);
        return;
    }
    down_.insert(mirror.url);
    log(text::serverDropped(true, mirror.url, reason));
}

// A size query does not know the file's cap: only a signed shard, or a stored file, asks the
// mirrors when the download folder does not answer. Once it has not answered in this run, the
// mirrors are asked first, so that each file does not wait out its retries again.
RemoteSize MirrorDownloads::sizeQuery(const QString& name, SizeQuestion question) {
    asked_.erase(name);
    if (folderOnly_)
        return main_.sizeQuery(name, question);
    const bool mirrorsMay = !mirrorServices_.empty() &&
                            (signed_ || name.startsWith(DownloadFolder::StoreFolder + u'/'));
    auto askMirrors = [&]() -> std::optional<RemoteSize> {
        for (Mirror& m : mirrorServices_) {
            if (!mayAsk(m))
                continue;
            const RemoteSize mirrorSize = m.service->sizeQuery(name, question);
            settle(m, mirrorSize.serverDown, mirrorSize.failure);
            if (mirrorSize.known()) {
                asked_[name] = {mirrorSize.bytes, m.service.get()};
                return mirrorSize;
            }
        }
        return std::nullopt;
    };
    if (mirrorsMay && mainDown_)
        if (const auto size = askMirrors())
            return *size;
    const RemoteSize size = main_.sizeQuery(name, question);
    asked_[name] = {size.bytes, &main_};
    mainDown_ = size.serverDown;
    if (!mainDown_ || !mirrorsMay)
        return size;
    // No mirror that has it either: the download folder's answer stands, as without mirrors.
    const auto mirrorSize = askMirrors();
    return mirrorSize ? *mirrorSize : size;
}

DownloadEnd MirrorDownloads::download(const QString& name, const QString& localPath,
                                      qint64 maxSize) {
    fetchedBy_.erase(localPath);
    piecesDigest_.erase(localPath);
    sentBy_.erase(localPath);
    if (mirrorServices_.empty() || folderOnly_)
        return main_.download(name, localPath, maxSize);
    const bool small = isSmallFile(name, maxSize);
    const auto asked = asked_.find(name);
    const qint64 size = asked == asked_.end() ? 0 : asked->second.first;
    if (ahead_ && !small && (maxSize < 0 || size <= maxSize) && ahead_->holds(name, size))
        if (const std::optional<DownloadEnd> end = takeFetchedAhead(name, localPath, size))
            return *end;
    if (small || size <= PieceSize || (maxSize >= 0 && size > maxSize) ||
        !PartialDownloadStore(launcher_).canKeep(name))
        return fetchWhole(name, localPath, maxSize, !small || signed_);
    try {
        return fetchInPieces(name, localPath, size);
    } catch (const Error& e) {
        // The partial copy could not be written or moved; its pieces stay for the next start.
        log(text::failed(name, e.message()));
        return DownloadEnd::Broken;
    }
}

// The file in one go from the server that answered its size query; when it breaks, from the
// others in turn where they may serve it.
DownloadEnd MirrorDownloads::fetchWhole(const QString& name, const QString& localPath,
                                        qint64 maxSize, bool mirrorsToo) {
    const auto asked = asked_.find(name);
    DownloadService* first = asked == asked_.end() ? &main_ : asked->second.second;
    std::vector<DownloadService*> order{first};
    if (mirrorsToo) {
        // A download folder that did not answer this file's size query is not waited out again.
        if (first != &main_ && !mainDown_)
            order.push_back(&main_);
        for (Mirror& m : mirrorServices_)
            if (m.service.get() != first && !dropped_.count(m.url) && !down_.count(m.url))
                order.push_back(m.service.get());
    }
    DownloadEnd end = DownloadEnd::Broken;
    for (DownloadService* service : order) {
        Mirror* mirror = mirrorOf(service);
        if (mirror && down_.count(mirror->url))
            continue;
        end = service->download(name, localPath, maxSize);
        if (mirror)
            settle(*mirror, end == DownloadEnd::Broken, service->lastFailure());
        if (end == DownloadEnd::Complete) {
            fetchedBy_[localPath] = service;
            if (mirror)
                sentBy_[localPath] =
                    QStringLiteral("die ganze Datei ") + text::fromServer(true, mirror->url);
        }
        if (end != DownloadEnd::Broken)
            break;
    }
    return end;
}

// A file fetched ahead, written to localPath once its bytes are here; nothing when no server
// sent it or it could not be written, for the caller to fetch it as any file (and word what
// fails).
std::optional<DownloadEnd>
MirrorDownloads::takeFetchedAhead(const QString& name, const QString& localPath, qint64 size) {
    // The servers given up meanwhile, in pieces or for a file of their own, send nothing more.
    for (std::size_t i = 0; i <= mirrorServices_.size(); ++i) {
        const QString& url = i == 0 ? downloadBase_ : mirrorServices_[i - 1].url;
        if (dropped_.count(url) || down_.count(url) || (i == 0 && mainDown_))
            ahead_->stopServer(int(i));
    }
    FilesAhead::Taken taken = ahead_->take(name, checkpoint_);
    settleFilesAhead();
    if (!taken.arrived)
        return std::nullopt;
    std::optional<FileDigest> digest;
    if (main_.streamedDigests() || signed_) {
        Sha256 hash;
        hash.update(taken.bytes);
        digest = FileDigest{size, hash.hexDigest()};
    }
    // On a signed shard, a mirror that sent other bytes than the release list gives is named and
    // no longer used, as one that sent a wrong piece; the file comes as any file from the others.
    if (taken.server > 0 && signed_) {
        const std::optional<FileDigest> listed = listed_(name);
        if (listed && listed->size == size && listed->sha256 != digest->sha256) {
            const QString url = mirrorServices_[std::size_t(taken.server - 1)].url;
            ahead_->stopServer(taken.server);
            // Named once, however many of the files it sent ahead are wrong.
            if (!down_.count(url)) {
                dropped_.insert(url);
                down_.insert(url);
                log(text::serverDropped(true, url, text::wrongBytes(name)));
            }
            return std::nullopt;
        }
    }
    const QString target = platform::resolveCase(localPath);
    try {
        QFile file(target);
        platform::openOnDescriptor(file, platform::createFreshFile(target));
        if (file.write(taken.bytes) != size || !file.flush())
            throw Error(file.errorString());
    } catch (const Error&) {
        platform::removePath(target);
        return std::nullopt;
    }
    DownloadService* service = &main_;
    if (taken.server > 0) {
        Mirror& mirror = mirrorServices_[std::size_t(taken.server - 1)];
        service = mirror.service.get();
        sentBy_[localPath] =
            QStringLiteral("die ganze Datei ") + text::fromServer(true, mirror.url);
    }
    fetchedBy_[localPath] = service;
    if (main_.streamedDigests())
        piecesDigest_[localPath] = {name, *digest};
    showProgress({100, size, size});
    return DownloadEnd::Complete;
}

// The servers that the files fetched ahead gave up, each named once in the log book and no
// longer used in this run, as after a failure or a lost race in pieces.
void MirrorDownloads::settleFilesAhead() {
    for (const FilesAhead::Dropped& d : ahead_->takeDropped()) {
        const bool mirror = d.server > 0;
        const QString& url =
            mirror ? mirrorServices_[std::size_t(d.server - 1)].url : downloadBase_;
        if (dropped_.count(url) || down_.count(url))
            continue;
        dropped_.insert(url);
        if (d.slow)
            slow_.insert(url);
        else if (mirror)
            down_.insert(url);
        log(text::serverDropped(mirror, url, d.slow ? text::tooSlow() : d.reason));
    }
}

DownloadEnd MirrorDownloads::fetchInPieces(const QString& name, const QString& localPath,
                                           qint64 size) {
    PieceRun run;
    run.name = name;
    run.size = size;
    run.urls.push_back(downloadBase_);
    run.isMirror.push_back(false);
    for (const QString& url : mirrorUrls_) {
        run.urls.push_back(url);
        run.isMirror.push_back(true);
    }
    for (const QString& url : run.urls)
        run.servers.push_back({dropped_.count(url) > 0 || down_.count(url) > 0, -1});
    // A download folder that did not answer its size query has told the log book so already.
    run.servers.front().dropped = run.servers.front().dropped || mainDown_;
    run.fetchers.resize(run.urls.size());

    std::optional<FileDigest> listed = listed_ ? listed_(name) : std::nullopt;
    if (listed && listed->size != size)
        listed.reset(); // the release check refuses the file whatever arrives
    const QString target = platform::resolveCase(localPath);
    platform::removeFile(target);

    // However the pieces end, the bar is full.
    struct FullBar {
        const MirrorDownloads& downloads;
        qint64 size;
        ~FullBar() { downloads.showProgress({100, size, size}); }
    } fullBar{*this, size};

    run.copy =
        std::make_unique<PieceCopy>(launcher_.path(), name, size,
                                    listed ? listed->sha256 : QByteArray(), PieceSize, checkpoint_);
    run.deliveredBy.assign(run.copy->onDisk().size(), -1);
    if (!fetchMissingPieces(run)) {
        log(text::noServerLeft(name));
        return DownloadEnd::Broken;
    }
    std::optional<FileDigest> digest;
    if (listed) {
        digest = run.copy->digest();
        if (digest->sha256 != listed->sha256 && mendFromOthers(run, listed->sha256))
            digest = run.copy->digest();
    }
    run.fetchers.clear();
    const QString sentBy = piecesSentBy(run);
    run.copy->finishInto(target);
    if (!sentBy.isEmpty())
        sentBy_[localPath] = sentBy;
    if (digest)
        piecesDigest_[localPath] = {name, *digest};
    return DownloadEnd::Complete;
}

// Hands the missing pieces to the servers and writes what they send until every piece is on disk
// (true) or no server is left that could send the rest (false). Once nothing is left to hand out,
// a piece that takes one server far longer than pieces take on average is asked of an idle server
// too; the server that loses that race by so much is too slow and no longer used.
bool MirrorDownloads::fetchMissingPieces(PieceRun& run) {
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> started(run.servers.size());
    Clock::duration timeSpent{};
    int piecesTimed = 0;
    auto give = [&](int server, qint64 piece) {
        auto& fetcher = run.fetchers[std::size_t(server)];
        if (!fetcher)
            fetcher = std::make_unique<PieceFetcher>(
                server, newClient_(), run.urls[std::size_t(server)] + run.name, run.size,
                RetryPolicy(retryPauses_), run.answers);
        const qint64 first = piece * PieceSize;
        fetcher->fetch(piece, first, std::min(first + PieceSize, run.size) - 1);
        run.servers[std::size_t(server)].fetching = piece;
        started[std::size_t(server)] = Clock::now();
    };
    for (;;) {
        checkpoint_();
        const PiecePlan plan = planPieces(run.size, run.copy->onDisk(), run.servers);
        if (plan.complete)
            return true;
        if (plan.stranded)
            return false;
        for (const PieceAssignment& a : plan.next)
            give(a.server, a.piece);
        if (plan.next.empty() && piecesTimed > 0)
            if (const auto [idle, piece] = straggler(run, started, timeSpent / piecesTimed);
                idle >= 0)
                give(idle, piece);

        std::optional<PieceAnswer> answer = run.answers.take(AnswerWait);
        if (!answer)
            continue;
        const std::size_t from = std::size_t(answer->server);
        // An answer for a piece given up (a dropped server's, or the loser's of a race).
        if (run.servers[from].dropped || run.servers[from].fetching != answer->piece)
            continue;
        run.servers[from].fetching = -1;
        if (!answer->fault.isEmpty()) {
            dropServer(run, answer->server, answer->fault);
            continue;
        }
        timeSpent += Clock::now() - started[from];
        ++piecesTimed;
        run.copy->write(answer->piece, answer->bytes);
        run.deliveredBy[std::size_t(answer->piece)] = answer->server;
        // A race for the piece: the server that had it first and lost is too slow; one that was
        // asked as well and lost simply stops.
        for (std::size_t s = 0; s < run.servers.size(); ++s) {
            if (s == from || run.servers[s].dropped || run.servers[s].fetching != answer->piece)
                continue;
            if (started[s] < started[from]) {
                // A server that lost while it waited to ask again after a failure is failing.
                const QString fault = run.fetchers[s] ? run.fetchers[s]->pendingFault() : QString();
                if (!fault.isEmpty()) {
                    dropServer(run, int(s), fault);
                } else {
                    dropServer(run, int(s), text::tooSlow());
                    slow_.insert(run.urls[s]);
                }
            } else {
                run.fetchers[s].reset();
                run.servers[s].fetching = -1;
            }
        }
        const qint64 done = run.copy->bytesOnDisk();
        showProgress({Progress::BarUnchanged, done, run.size});
        showProgress({int(done * 100 / run.size), done, run.size});
    }
}

// An idle server and the piece it should fetch as well: one that a server has been fetching for
// four times as long as a piece takes on average, and at least two seconds; {-1, -1} for none.
std::pair<int, qint64>
MirrorDownloads::straggler(const PieceRun& run,
                           const std::vector<std::chrono::steady_clock::time_point>& started,
                           std::chrono::steady_clock::duration average) {
    int idle = -1;
    std::vector<int> fetching(run.copy->onDisk().size(), 0);
    for (std::size_t s = 0; s < run.servers.size(); ++s) {
        const PieceServer& server = run.servers[s];
        if (server.dropped)
            continue;
        if (server.fetching < 0 && idle < 0)
            idle = int(s);
        else if (server.fetching >= 0)
            ++fetching[std::size_t(server.fetching)];
    }
    if (idle < 0)
        return {-1, -1};
    const auto limit =
        std::max<std::chrono::steady_clock::duration>(4 * average, std::chrono::seconds(2));
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t s = 0; s < run.servers.size(); ++s) {
        const qint64 piece = run.servers[s].fetching;
        if (!run.servers[s].dropped && piece >= 0 && fetching[std::size_t(piece)] == 1 &&
            now - started[s] > limit)
            return {idle, piece};
    }
    return {-1, -1};
}

// The whole file does not check out: one server (or the pieces kept from an earlier run) sent
// wrong bytes. Speed no longer matters: the servers dropped only for being slow come back. Each
// suspect's pieces in turn (the mirrors' first, the download folder's last) come again from the
// download folder alone while it is in use, else from the other servers, until the file checks
// out; that server is then named and no longer used. False when no such server is found.
bool MirrorDownloads::mendFromOthers(PieceRun& run, const QByteArray& sha256) {
    for (std::size_t i = 0; i < run.servers.size(); ++i) {
        if (!slow_.count(run.urls[i]))
            continue;
        slow_.erase(run.urls[i]);
        dropped_.erase(run.urls[i]);
        run.servers[i] = {false, -1};
    }
    std::vector<int> suspects;
    for (const int server : run.deliveredBy)
        if (std::find(suspects.begin(), suspects.end(), server) == suspects.end())
            suspects.push_back(server);
    // The download folder is the shard's own copy: it is suspected last.
    std::stable_partition(suspects.begin(), suspects.end(), [](int s) { return s != 0; });
    for (const int suspect : suspects) {
        const bool fromFolder = suspect != 0 && !run.servers.front().dropped;
        // The servers set aside while the suspect's pieces come again; back afterwards unless
        // they were dropped meanwhile.
        std::vector<std::size_t> setAside;
        for (std::size_t i = 0; i < run.servers.size(); ++i)
            if (!run.servers[i].dropped && (int(i) == suspect || (fromFolder && i != 0)))
                setAside.push_back(i);
        bool othersLeft = false;
        for (std::size_t i = 0; i < run.servers.size(); ++i)
            othersLeft = othersLeft ||
                         (int(i) != suspect && !run.servers[i].dropped && (!fromFolder || i == 0));
        if (!othersLeft)
            continue;
        for (const std::size_t i : setAside)
            run.servers[i].dropped = true;
        for (std::size_t p = 0; p < run.deliveredBy.size(); ++p)
            if (run.deliveredBy[p] == suspect)
                run.copy->forget(qint64(p));
        const bool whole = fetchMissingPieces(run);
        for (const std::size_t i : setAside)
            if (!dropped_.count(run.urls[i]))
                run.servers[i].dropped = false;
        if (whole && run.copy->digest().sha256 == sha256) {
            if (suspect >= 0)
                dropServer(run, suspect, text::wrongBytes(run.name));
            return true;
        }
        if (!whole)
            return false;
    }
    return false;
}

void MirrorDownloads::dropServer(PieceRun& run, int server, const QString& reason) {
    PieceServer& s = run.servers[std::size_t(server)];
    if (s.dropped)
        return;
    s.dropped = true;
    run.fetchers[std::size_t(server)].reset();
    const QString& url = run.urls[std::size_t(server)];
    dropped_.insert(url);
    log(text::serverDropped(run.isMirror[std::size_t(server)], url, reason));
}

// "Teile 1-3, 7 vom Spiegel <url>; Teil 4 vom Downloadserver <url>"; empty when the download
// folder sent every piece in this run.
QString MirrorDownloads::piecesSentBy(const PieceRun& run) {
    std::map<int, std::vector<qint64>> byServer;
    for (std::size_t p = 0; p < run.deliveredBy.size(); ++p)
        byServer[run.deliveredBy[p]].push_back(qint64(p));
    if (byServer.size() == 1 && byServer.begin()->first == 0)
        return {};
    QStringList parts;
    for (const auto& [server, pieces] : byServer)
        parts << (pieces.size() == 1 ? QStringLiteral("Teil ") : QStringLiteral("Teile ")) +
                     text::pieceNumbers(pieces) + u' ' +
                     (server < 0 ? text::FromEarlierRun
                                 : text::fromServer(run.isMirror[std::size_t(server)],
                                                    run.urls[std::size_t(server)]));
    return parts.join(QStringLiteral("; "));
}

QString MirrorDownloads::sentBy(const QString& localPath) const {
    const auto it = sentBy_.find(localPath);
    return it == sentBy_.end() ? QString() : it->second;
}

QString MirrorDownloads::mirrorThatSent(const QString& localPath) const {
    const auto it = fetchedBy_.find(localPath);
    if (it != fetchedBy_.end())
        for (const Mirror& m : mirrorServices_)
            if (m.service.get() == it->second)
                return m.url;
    return {};
}

std::optional<FileDigest> MirrorDownloads::finishedDigest(const QString& name,
                                                          const QString& localPath) const {
    if (const auto it = piecesDigest_.find(localPath); it != piecesDigest_.end()) {
        const QFileInfo now(platform::resolveCase(localPath));
        if (it->second.first == name && now.exists() && now.size() == it->second.second.size)
            return it->second.second;
        return std::nullopt;
    }
    if (const auto it = fetchedBy_.find(localPath); it != fetchedBy_.end())
        return it->second->finishedDigest(name, localPath);
    return main_.finishedDigest(name, localPath);
}

} // namespace ruz
