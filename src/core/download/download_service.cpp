#include "core/download/download_service.h"

#include "core/download/hashing_writer.h"
#include "core/url_passwords.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pump.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>

namespace ruz {

namespace {

constexpr std::chrono::milliseconds ProcessMessagesInterval{10};

using platform::HttpChangedError;
using platform::HttpError;
using platform::HttpSocketError;
using platform::HttpStatusError;

// A file larger than the caller allows, or than a size can describe.
struct TooLarge : Error {
    using Error::Error;
};

// Content-Length as a 32-bit size: -1 when absent. Larger files cannot be described
// by it and are refused instead of being given a wrapped size.
qint32 toRemoteSize(qint64 contentLength, const QString& url) {
    if (contentLength > std::numeric_limits<qint32>::max())
        throw TooLarge(
            QStringLiteral("Die Datei %1 ist zu groß (%2 Bytes)").arg(url).arg(contentLength));
    return contentLength < 0 ? -1 : static_cast<qint32>(contentLength);
}

QString messageOf(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

namespace text {

QString failedLog(const QString& name, const QString& detail) {
    return QStringLiteral("Laden von %1 abgebrochen: %2").arg(name, detail);
}

// The last answer for a file that could not be had, before the stage's own line: the file, where
// it was asked for (without a password in the URL) and the status or connection error.
QString answerLog(const QString& name, const QString& url, QString detail) {
    const QString shown = shownUrl(url);
    return QStringLiteral("Laden von %1 von %2 fehlgeschlagen: %3")
        .arg(name, shown, withoutUrlPasswords(detail.replace(url, shown)));
}

} // namespace text

// A weak ETag is no use for If-Range; Last-Modified is the fallback.
QString validatorOf(const platform::HttpResponse& head) {
    if (!head.etag.isEmpty() && !head.etag.startsWith(QStringLiteral("W/")))
        return head.etag;
    return head.lastModified;
}

} // namespace

DownloadService::DownloadService(platform::HttpClient& http, QString baseUrl,
                                 LauncherFolder launcher, UpdateReport& report,
                                 Checkpoint checkpoint)
    : http_(http), baseUrl_(std::move(baseUrl)), launcher_(std::move(launcher)), report_(report),
      checkpoint_(std::move(checkpoint)) {
    // Often enough that the window answers within a few hundredths of a second on a slow line.
    http_.setProgressHook(
        [this] {
            if (arriving_)
                report_.showProgress({Progress::BarUnchanged, arriving_->pos(), arrivingTotal_});
            checkpoint_();
        },
        ProcessMessagesInterval);
}

void DownloadService::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    retry_ = RetryPolicy(std::move(pauses));
}

void DownloadService::log(const QString& line) {
    // The proxy's password never reaches the log book, whatever a message quotes.
    QString safe = line;
    const QString& password = http_.proxy().password;
    if (password.size() >= 3)
        safe.replace(password, QStringLiteral("***"));
    // Nor does a password written into the download URL.
    const QString urlPassword = QUrl(baseUrl_).password();
    if (urlPassword.size() >= 3)
        safe.replace(urlPassword, QStringLiteral("***"));
    report_.logBook(safe);
}

void DownloadService::waitBeforeRetry(std::chrono::milliseconds pause) {
    platform::pauseAnswering(pause, checkpoint_);
}

// Runs the request; a broken one is logged and, while attempts are left, asked again on a new
// connection after its pause. The last failure (or a final one) is thrown.
template <class Request>
auto DownloadService::withRetries(const QString& name, Request request) -> decltype(request()) {
    std::optional<QString> shownBefore;
    for (int attempt = 1;; ++attempt) {
        try {
            auto result = request();
            if (shownBefore)
                report_.showStatus(*shownBefore);
            return result;
        } catch (const std::exception& e) {
            const RetryPolicy::Decision next = retry_.afterFailure(attempt, e);
            if (!next.broken)
                throw;
            log(retry_.brokenLogLine(name, attempt, messageOf(e)));
            if (!next.pause)
                throw;
            if (!shownBefore)
                shownBefore = report_.shownStatus();
            report_.showStatus(retry_.retryingText(attempt + 1));
            waitBeforeRetry(*next.pause);
            http_.forgetConnection();
        }
    }
}

RemoteSize DownloadService::sizeQuery(const QString& name, SizeQuestion question) {
    const QString url = baseUrl_ + name;
    const bool logged = question == SizeQuestion::Logged;
    auto logIf = [&](const QString& line) {
        if (logged)
            log(line);
    };
    platform::HttpResponse response;
    answered_.reset();
    try {
        response = logged ? withRetries(name, [&] { return http_.head(url); }) : http_.head(url);
    } catch (const HttpSocketError& e) {
        logIf(text::answerLog(name, url, e.message()));
        return {RemoteSize::Kind::NoAnswer, 0, true, e.message()};
    } catch (const HttpStatusError& e) {
        logIf(text::answerLog(name, url, e.message()));
        return {RemoteSize::Kind::Missing, 0, isBroken(e), e.message()};
    } catch (const Error& e) {
        logIf(text::failedLog(name, e.message()));
        return {RemoteSize::Kind::NoAnswer, 0, false, e.message()};
    }
    if (response.contentLength <= 0)
        return {RemoteSize::Kind::Unknown, 0, false, {}};
    try {
        const RemoteSize known{
            RemoteSize::Kind::Known, toRemoteSize(response.contentLength, url), false, {}};
        answered_ = Answered{name, response};
        return known;
    } catch (const Error& e) {
        logIf(text::failedLog(name, e.message()));
        return {RemoteSize::Kind::NoAnswer, 0, false, e.message()};
    }
}

DownloadEnd DownloadService::download(const QString& name, const QString& localPath,
                                      qint64 maxSize) {
    lastFailure_.clear();
    try {
        fetch(name, localPath, maxSize, true);
        return DownloadEnd::Complete;
    } catch (const TooLarge& e) {
        lastFailure_ = e.message();
        log(text::failedLog(name, e.message()));
        return DownloadEnd::TooLarge;
    } catch (const std::exception& e) {
        lastFailure_ = messageOf(e);
        // Every broken attempt is in the log book already; the last answer ends the account.
        if (isBroken(e))
            log(text::answerLog(name, baseUrl_ + name, messageOf(e)));
        else
            log(text::failedLog(name, messageOf(e)));
        return DownloadEnd::Broken;
    }
}

void DownloadService::fetch(const QString& name, const QString& localPath, qint64 maxSize,
                            bool mayRestart) {
    const QString url = baseUrl_ + name;
    finished_.erase(localPath);
    // The size query just before, for this file, has asked the server already.
    std::optional<Answered> answered;
    answered.swap(answered_);
    const platform::HttpResponse head = answered && answered->name == name
                                            ? answered->head
                                            : withRetries(name, [&] { return http_.head(url); });
    const qint64 remoteSize = toRemoteSize(head.contentLength, url);
    if (maxSize >= 0 && remoteSize > maxSize)
        throw TooLarge(QStringLiteral("Die Datei ist mit %1 Bytes größer als erlaubt (%2 Bytes)")
                           .arg(remoteSize)
                           .arg(maxSize));
    // Never more than the size query announced; without an announced size, the caller's cap.
    const qint64 bodyLimit = remoteSize >= 0 ? remoteSize : maxSize;

    // A fresh file: whatever stood at the name (a planted link too) goes, never what it points to.
    const QString targetPath = platform::resolveCase(localPath);
    QFile target(targetPath);
    platform::openOnDescriptor(target, platform::createFreshFile(targetPath));
    // An incomplete file never stays under the target's name, where it would pass for the whole
    // one (what is worth keeping is in the partial folder).
    bool complete = false;
    struct RemoveUnlessComplete {
        QFile& target;
        const QString& path;
        const bool& complete;
        ~RemoveUnlessComplete() {
            if (!complete) {
                target.close();
                platform::removePath(path);
            }
        }
    } removeUnlessComplete{target, targetPath, complete};

    // A file of more than one piece goes to its partial copy, which outlives this run.
    const PartialDownloadStore store(launcher_);
    const QString validator = validatorOf(head);
    const bool keep = remoteSize > PieceSize && !validator.isEmpty() && store.canKeep(name);
    const QString partialPath = keep ? store.copyPath(name) : QString();
    QFile partial(partialPath); // named for the messages; opened on a descriptor below
    qint64 position = 0;
    if (keep) {
        target.close();
        const PartialDownload wanted{baseUrl_, name, remoteSize, validator};
        const bool same = store.mayResume(wanted);
        // A link or file planted in place of the folder goes; the files go into a real folder.
        store.makeFolder();
        if (!same)
            store.startAnew(wanted, checkpoint_);
        // Only a plain file of ours is resumed; a link or another file's second name starts anew.
        const int own = same ? platform::openOwnFile(partialPath) : -1;
        platform::openOnDescriptor(partial,
                                   own >= 0 ? own : platform::createFreshFile(partialPath));
        position = own >= 0 ? resumePosition(partial.size(), remoteSize) : 0;
    }
    QFile& file = keep ? partial : target;
    // The hash of the bytes before `position`, and of the piece under way.
    StreamedHash hashed;
    hashed.on = streamedDigests_;
    if (position > 0 && hashed.on)
        hashKept(partial, position, hashed);
    StreamedHash piece = hashed;
    HashingWriter writer(file, piece);

    // However the pieces end: what arrived stays on disk and the bar is full.
    struct CleanUp {
        QFile& file;
        UpdateReport& report;
        qint64 total;
        const QFile*& arriving;
        ~CleanUp() {
            arriving = nullptr;
            file.close();
            report.showProgress({100, total, total});
        }
    } cleanUp{file, report_, remoteSize, arriving_};
    arriving_ = &file;
    arrivingTotal_ = remoteSize;

    platform::HttpRequestOptions request;
    request.ifRange = keep ? validator : QString();
    try {
        do {
            checkpoint_();
            request.range = pieceRange(position, remoteSize);
            request.bodyLimit = bodyLimit < 0 ? -1 : bodyLimit - position;
            const platform::HttpResponse answer = withRetries(name, [&] {
                // A broken attempt may have written and hashed part of the piece: it comes
                // again whole. A file cut to no length and written anew is written out to the
                // disk when it is closed, so the file is cut only when it is longer.
                if ((file.size() != position && !file.resize(position)) || !file.seek(position))
                    throw Error(QStringLiteral("Datei \"%1\" kann nicht geschrieben werden: %2")
                                    .arg(file.fileName(), file.errorString()));
                piece = hashed;
                const platform::HttpResponse r = http_.get(url, writer, request);
                // The body must end where the piece (or, for a whole-file answer, the file)
                // does; an answer without Content-Length shows a cut only here.
                const qint64 got = file.pos() - position;
                qint64 want = -1;
                if (remoteSize >= 0)
                    want =
                        r.status == 206 ? std::min(PieceSize, remoteSize - position) : remoteSize;
                if (want >= 0 && got < want)
                    throw HttpSocketError(
                        QStringLiteral("Die Verbindung endete nach %1 von %2 Bytes")
                            .arg(got)
                            .arg(want));
                return r;
            });
            hashed = piece;
            report_.showProgress({Progress::BarUnchanged, file.pos(), remoteSize});
            report_.showProgress({pieceProgress(position, remoteSize), file.pos(), remoteSize});
            // The client takes a whole-file answer only for the piece that starts at byte 0:
            // then the file is complete.
            if (answer.status != 206)
                break;
            if (remoteSize >= 0 && answer.completeLength >= 0 &&
                answer.completeLength != remoteSize)
                throw HttpChangedError(
                    QStringLiteral("Die Datei %1 hat sich auf dem Server während "
                                   "des Herunterladens geändert (%2 statt %3 "
                                   "Bytes)")
                        .arg(url)
                        .arg(answer.completeLength)
                        .arg(remoteSize));
            position += PieceSize;
        } while (remoteSize > position);
    } catch (const HttpChangedError& e) {
        // What is kept belongs to another state of the file: it goes, and the file starts anew.
        if (keep) {
            partial.close();
            store.removeCopy(name);
            store.removeIdentity(name);
        }
        if (!mayRestart)
            throw;
        log(text::failedLog(name, e.message()));
        complete = true; // the new attempt answers for the target
        fetch(name, localPath, maxSize, false);
        return;
    }

    if (keep) {
        partial.close();
        // A rename over a file may wait until the disk has the renamed file's blocks (the file
        // system writes them out first), many megabytes for a large file: beside the event loop.
        // Once the file is in place it is complete, even when the checkpoint ends the wait.
        const bool moved = platform::runWaiting(
            [&] {
                if (!platform::moveOver(partialPath, targetPath))
                    return false;
                complete = true;
                store.removeIdentity(name);
                return true;
            },
            checkpoint_);
        if (!moved)
            throw Error(QStringLiteral("Datei \"%1\" kann nicht angelegt werden").arg(targetPath));
    }
    complete = true;
    if (hashed.on)
        finished_[localPath] = {
            name, {hashed.size, hashed.hash.hexDigest()}, QFileInfo(targetPath).lastModified()};
}

std::optional<FileDigest> DownloadService::finishedDigest(const QString& name,
                                                          const QString& localPath) const {
    const auto it = finished_.find(localPath);
    if (it == finished_.end() || it->second.name != name)
        return std::nullopt;
    const QFileInfo now(platform::resolveCase(localPath));
    if (!now.exists() || now.size() != it->second.digest.size ||
        now.lastModified() != it->second.modified)
        return std::nullopt;
    return it->second.digest;
}

} // namespace ruz
