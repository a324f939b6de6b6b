#include "core/download_service.h"

#include "core/file_store_folder.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/pump.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <thread>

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

// A request that broke on the way and may be asked again: no connection, a reset, a time-out,
// an answer cut short, or a server error of the moment.
bool isBroken(const std::exception& e) {
    if (dynamic_cast<const HttpSocketError*>(&e))
        return true;
    const auto* status = dynamic_cast<const HttpStatusError*>(&e);
    return status && status->status() >= 500 && status->status() <= 599;
}

QString messageOf(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

namespace text {

QString retrying(int next, int attempts) {
    return QStringLiteral("Die Verbindung zum Server wurde unterbrochen...neuer Versuch %1 von "
                          "%2. Bitte warten.")
        .arg(next)
        .arg(attempts);
}

QString brokenLog(const QString& name, int attempt, int attempts, const QString& detail) {
    return QStringLiteral("Verbindung beim Laden von %1 unterbrochen (Versuch %2 von %3): %4")
        .arg(name)
        .arg(attempt)
        .arg(attempts)
        .arg(detail);
}

QString failedLog(const QString& name, const QString& detail) {
    return QStringLiteral("Laden von %1 abgebrochen: %2").arg(name, detail);
}

// The last answer for a file that could not be had, before the stage's own line: the file, where
// it was asked for (without a password in the URL) and the status or connection error.
QString answerLog(const QString& name, const QString& url, QString detail) {
    const QString shown = QUrl(url).toDisplayString(QUrl::RemovePassword);
    return QStringLiteral("Laden von %1 von %2 fehlgeschlagen: %3")
        .arg(name, shown, detail.replace(url, shown));
}

} // namespace text

// A file of the file store keeps its partial copy beside the others, its '/' written as "%2F"
// (a plain name that reads the same is told apart by the name its .info keeps).
QString partialName(const QString& name) {
    return QString(name).replace(u'/', QStringLiteral("%2F"));
}

// The partial copy of a file and the lines that identify it: base URL, name, size, validator.
QString partialDataPath(const QString& starterDir, const QString& name) {
    return partialDownloadFolder(starterDir) + partialName(name) + QStringLiteral(".teil");
}
QString partialInfoPath(const QString& starterDir, const QString& name) {
    return partialDownloadFolder(starterDir) + partialName(name) + QStringLiteral(".info");
}

std::optional<PartialDownload> readPartialInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.size() < 4)
        return std::nullopt;
    bool ok = false;
    PartialDownload p{lines[0], lines[1], lines[2].toLongLong(&ok), lines[3]};
    if (!ok)
        return std::nullopt;
    return p;
}

// Written under a fresh name and renamed, so a link planted at the name is replaced, not followed.
void writePartialInfo(const QString& path, const PartialDownload& p) {
    platform::writeFileAtomically(path, QStringLiteral("%1\n%2\n%3\n%4\n")
                                            .arg(p.baseUrl, p.name)
                                            .arg(p.size)
                                            .arg(p.validator)
                                            .toUtf8());
}

// A weak ETag is no use for If-Range; Last-Modified is the fallback.
QString validatorOf(const platform::HttpResponse& head) {
    if (!head.etag.isEmpty() && !head.etag.startsWith(QStringLiteral("W/")))
        return head.etag;
    return head.lastModified;
}

// Names that can become a file name in the partial folder: plain names, and a stored file's path
// below the file store's folder.
bool keepableName(const QString& name) {
    const QString storePrefix = FileStoreFolder + u'/';
    const QString plain = name.startsWith(storePrefix) ? name.mid(storePrefix.size()) : name;
    return !plain.isEmpty() && !plain.contains(u'/') && !plain.contains(u'\\') &&
           !plain.contains(QStringLiteral("..")) && !plain.contains(u'\n');
}

// The SHA-256 of a download's bytes so far and their count.
struct StreamedHash {
    Sha256 hash;
    qint64 size = 0;
    void add(const char* data, qint64 n) {
        hash.update(data, n);
        size += n;
    }
};

// Hands what the client receives to the file and to the hash, as it arrives.
class HashingWriter : public QIODevice {
public:
    HashingWriter(QFile& file, StreamedHash& hash) : file_(file), hash_(hash) {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override {
        const qint64 written = file_.write(data, size);
        if (written < 0) // a full disk is told as such, with its folder
            setErrorString(errno == ENOSPC ? platform::writeFailure(file_.fileName(), errno)
                                           : file_.errorString());
        else
            hash_.add(data, written);
        return written;
    }

private:
    QFile& file_;
    StreamedHash& hash_;
};

// Feeds the first `size` bytes of a partial copy kept from an earlier run into the hash.
void hashKept(QFile& partial, qint64 size, StreamedHash& hash) {
    if (!partial.seek(0))
        throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                        .arg(partial.fileName(), partial.errorString()));
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (hash.size < size) {
        const qint64 n =
            partial.read(buffer.data(), std::min<qint64>(buffer.size(), size - hash.size));
        if (n <= 0)
            throw Error(QStringLiteral("Datei \"%1\" kann nicht gelesen werden: %2")
                            .arg(partial.fileName(), partial.errorString()));
        hash.add(buffer.constData(), n);
    }
}

} // namespace

bool hasPartialDownload(const QString& starterDir, const QString& name) {
    return !starterDir.isEmpty() && keepableName(name) &&
           QFileInfo(partialDataPath(starterDir, name)).size() > 0;
}

void removePartialDownload(const QString& starterDir, const QString& name) {
    if (starterDir.isEmpty() || !keepableName(name))
        return;
    platform::removeFile(partialDataPath(starterDir, name));
    platform::removeFile(partialInfoPath(starterDir, name));
}

QString pieceRange(qint64 position, qint64 remoteSize) {
    if (remoteSize - position > DownloadChunkSize)
        return QStringLiteral("%1-%2").arg(position).arg(position + DownloadChunkSize - 1);
    return QStringLiteral("%1-").arg(position);
}

int pieceProgress(qint64 position, qint64 remoteSize) {
    if (remoteSize <= 0)
        return 0;
    return static_cast<int>(position * 100 / remoteSize);
}

qint64 resumePosition(qint64 kept, qint64 size) {
    if (kept <= 0 || size <= 0)
        return 0;
    const qint64 lastPieceStart = (size - 1) / DownloadChunkSize * DownloadChunkSize;
    return std::min(kept / DownloadChunkSize * DownloadChunkSize, lastPieceStart);
}

DownloadService::DownloadService(platform::HttpClient& http, QString baseUrl,
                                 LauncherFolder launcher, ProgressHook progress)
    : http_(http), baseUrl_(std::move(baseUrl)), launcher_(std::move(launcher)),
      progress_(std::move(progress)) {
    setPump(&platform::processMessages);
}

void DownloadService::setPump(std::function<void()> pump) {
    pump_ = std::move(pump);
    // Often enough that the window answers within a few hundredths of a second on a slow line.
    http_.setProgressHook(
        [this] {
            if (byteHook_ && arriving_)
                byteHook_(arriving_->pos(), arrivingTotal_);
            pump_();
        },
        ProcessMessagesInterval);
}

void DownloadService::setByteHook(std::function<void(qint64, qint64)> hook) {
    byteHook_ = std::move(hook);
}

void DownloadService::setStatusHooks(std::function<QString()> current,
                                     std::function<void(const QString&)> set) {
    statusText_ = std::move(current);
    setStatusText_ = std::move(set);
}

void DownloadService::setLogHook(std::function<void(const QString&)> logBook) {
    logBook_ = std::move(logBook);
}

void DownloadService::setRetryPauses(std::vector<std::chrono::milliseconds> pauses) {
    retryPauses_ = std::move(pauses);
}

void DownloadService::log(const QString& line) {
    if (!logBook_)
        return;
    // The proxy's password never reaches the log book, whatever a message quotes.
    QString safe = line;
    const QString& password = http_.proxy().password;
    if (password.size() >= 3)
        safe.replace(password, QStringLiteral("***"));
    // Nor does a password written into the download URL.
    const QString urlPassword = QUrl(baseUrl_).password();
    if (urlPassword.size() >= 3)
        safe.replace(urlPassword, QStringLiteral("***"));
    logBook_(safe);
}

void DownloadService::waitBeforeRetry(std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (std::chrono::steady_clock::now() < until) {
        pump_();
        std::this_thread::sleep_for(std::min(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 until - std::chrono::steady_clock::now()),
                                             std::chrono::milliseconds(20)));
    }
}

// Runs the request; a broken one is logged and, while attempts are left, asked again on a new
// connection after its pause. The last failure (or a final one) is thrown.
template <class Request>
auto DownloadService::withRetries(const QString& name, Request request) -> decltype(request()) {
    const int attempts = static_cast<int>(retryPauses_.size()) + 1;
    std::optional<QString> shownBefore;
    for (int attempt = 1;; ++attempt) {
        try {
            auto result = request();
            if (shownBefore && setStatusText_)
                setStatusText_(*shownBefore);
            return result;
        } catch (const std::exception& e) {
            if (!isBroken(e))
                throw;
            log(text::brokenLog(name, attempt, attempts, messageOf(e)));
            if (attempt == attempts)
                throw;
            if (!shownBefore)
                shownBefore = statusText_ ? statusText_() : QString();
            if (setStatusText_)
                setStatusText_(text::retrying(attempt + 1, attempts));
            waitBeforeRetry(retryPauses_[static_cast<size_t>(attempt - 1)]);
            http_.forgetConnection();
        }
    }
}

qint32 DownloadService::sizeQuery(const QString& name) {
    const QString url = baseUrl_ + name;
    platform::HttpResponse response;
    lastSizeQueryBroke_ = false;
    try {
        response = withRetries(name, [&] { return http_.head(url); });
    } catch (const HttpSocketError& e) {
        log(text::answerLog(name, url, e.message()));
        lastSizeQueryBroke_ = true;
        return 0;
    } catch (const HttpStatusError& e) {
        log(text::answerLog(name, url, e.message()));
        lastSizeQueryBroke_ = isBroken(e);
        return -1;
    } catch (const Error& e) {
        log(text::failedLog(name, e.message()));
        return 0;
    }
    if (response.contentLength <= 0)
        return 0;
    try {
        return toRemoteSize(response.contentLength, url);
    } catch (const Error& e) {
        log(text::failedLog(name, e.message()));
        return 0;
    }
}

DownloadEnd DownloadService::download(const QString& name, const QString& localPath,
                                      qint64 maxSize) {
    try {
        fetch(name, localPath, maxSize, true);
        return DownloadEnd::Complete;
    } catch (const TooLarge& e) {
        log(text::failedLog(name, e.message()));
        return DownloadEnd::TooLarge;
    } catch (const std::exception& e) {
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
    const platform::HttpResponse head = withRetries(name, [&] { return http_.head(url); });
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
    const QString starterDir = launcher_.path();
    const QString validator = validatorOf(head);
    const bool keep = !starterDir.isEmpty() && remoteSize > DownloadChunkSize &&
                      !validator.isEmpty() && keepableName(name);
    const QString partialPath = keep ? partialDataPath(starterDir, name) : QString();
    QFile partial(partialPath); // named for the messages; opened on a descriptor below
    qint64 position = 0;
    if (keep) {
        target.close();
        const PartialDownload wanted{baseUrl_, name, remoteSize, validator};
        const QString infoPath = partialInfoPath(starterDir, name);
        const auto kept = readPartialInfo(infoPath);
        const bool same = kept && kept->baseUrl == wanted.baseUrl && kept->name == wanted.name &&
                          kept->size == wanted.size && kept->validator == wanted.validator;
        // A link or file planted in place of the folder goes; the files go into a real folder.
        platform::makeRealFolder(partialDownloadFolder(starterDir));
        if (!same) {
            platform::removeFile(partialPath); // the window answers meanwhile
            // Written through to the disk, which may have to write out much before it.
            platform::runWhilePumping([&] { writePartialInfo(infoPath, wanted); });
        }
        // Only a plain file of ours is resumed; a link or another file's second name starts anew.
        const int own = same ? platform::openOwnFile(partialPath) : -1;
        platform::openOnDescriptor(partial,
                                   own >= 0 ? own : platform::createFreshFile(partialPath));
        position = own >= 0 ? resumePosition(partial.size(), remoteSize) : 0;
    }
    QFile& file = keep ? partial : target;
    // The hash of the bytes before `position`, and of the piece under way.
    StreamedHash hashed;
    if (position > 0)
        hashKept(partial, position, hashed);
    StreamedHash piece = hashed;
    HashingWriter writer(file, piece);

    // However the pieces end: what arrived stays on disk and the bar is full.
    struct CleanUp {
        QFile& file;
        const ProgressHook& progress;
        qint64 total;
        const QFile*& arriving;
        ~CleanUp() {
            arriving = nullptr;
            file.close();
            if (progress)
                progress({100, total, total});
        }
    } cleanUp{file, progress_, remoteSize, arriving_};
    arriving_ = &file;
    arrivingTotal_ = remoteSize;

    platform::HttpRequestOptions request;
    request.ifRange = keep ? validator : QString();
    try {
        do {
            pump_();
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
                    want = r.status == 206 ? std::min(DownloadChunkSize, remoteSize - position)
                                           : remoteSize;
                if (want >= 0 && got < want)
                    throw HttpSocketError(
                        QStringLiteral("Die Verbindung endete nach %1 von %2 Bytes")
                            .arg(got)
                            .arg(want));
                return r;
            });
            hashed = piece;
            if (byteHook_)
                byteHook_(file.pos(), remoteSize);
            if (progress_)
                progress_({pieceProgress(position, remoteSize), file.pos(), remoteSize});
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
            position += DownloadChunkSize;
        } while (remoteSize > position);
    } catch (const HttpChangedError& e) {
        // What is kept belongs to another state of the file: it goes, and the file starts anew.
        if (keep) {
            partial.close();
            platform::removeFile(partialPath); // the window answers meanwhile
            platform::removePath(partialInfoPath(starterDir, name));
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
        if (!platform::moveOver(partialPath, targetPath))
            throw Error(QStringLiteral("Datei \"%1\" kann nicht angelegt werden").arg(targetPath));
        platform::removePath(partialInfoPath(starterDir, name));
    }
    complete = true;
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
