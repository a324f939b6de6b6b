#include "core/download_service.h"

#include "platform/paths.h"
#include "platform/pump.h"

#include <QFile>

#include <limits>

namespace ruz {

namespace {

// Content-Length as the 32-bit RemoteSize: -1 when absent. Larger files cannot be described
// by it and are refused instead of being given a wrapped size.
qint32 toRemoteSize(qint64 contentLength, const QString& url) {
    if (contentLength > std::numeric_limits<qint32>::max())
        throw Error(
            QStringLiteral("Die Datei %1 ist zu groß (%2 Bytes)").arg(url).arg(contentLength));
    return contentLength < 0 ? -1 : static_cast<qint32>(contentLength);
}

} // namespace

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

DownloadService::DownloadService(platform::HttpClient& http, SharedState& state,
                                 std::function<void(int)> setWert)
    : http_(http), state_(state), setWert_(std::move(setWert)) {
    http_.setProgressHook(&platform::processMessages);
}

qint32 DownloadService::Ermittledownload(const QString& name) {
    const QString url = state_.DownloadBase + name;
    platform::HttpResponse response;
    try {
        response = http_.head(url);
    } catch (const platform::HttpSocketError&) {
        return 0;
    } catch (const platform::HttpStatusError&) {
        return -1;
    }
    if (response.contentLength <= 0)
        return 0;
    return toRemoteSize(response.contentLength, url);
}

bool DownloadService::HTTPDownloadFile(const QString& name, const QString& localPath) {
    const QString url = state_.DownloadBase + name;
    platform::HttpResponse head;
    try {
        head = http_.head(url);
    } catch (const platform::HttpSocketError&) {
        return false;
    }
    state_.RemoteSize = toRemoteSize(head.contentLength, url);
    const qint64 remoteSize = state_.RemoteSize;

    QFile file(platform::resolveCase(localPath));
    if (!file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered))
        throw Error(QStringLiteral("Datei \"%1\" kann nicht angelegt werden: %2")
                        .arg(localPath, file.errorString()));

    // However the pieces end: what arrived stays on disk, later requests carry no Range, and
    // the bar is full.
    struct CleanUp {
        QFile& file;
        platform::HttpClient& http;
        const std::function<void(int)>& setWert;
        ~CleanUp() {
            file.close();
            http.setRange(QString());
            if (setWert)
                setWert(100);
        }
    } cleanUp{file, http_, setWert_};

    qint64 position = 0;
    do {
        platform::processMessages();
        http_.setRange(pieceRange(position, remoteSize));
        const platform::HttpResponse piece = http_.get(url, file);
        if (setWert_)
            setWert_(pieceProgress(position, remoteSize));
        // The client takes a whole-file answer only for the piece that starts at byte 0: then
        // the file is complete.
        if (piece.status != 206)
            break;
        if (remoteSize >= 0 && piece.completeLength >= 0 && piece.completeLength != remoteSize)
            throw Error(QStringLiteral("Die Datei %1 hat sich auf dem Server während des "
                                       "Herunterladens geändert (%2 statt %3 Bytes)")
                            .arg(url)
                            .arg(piece.completeLength)
                            .arg(remoteSize));
        position += DownloadChunkSize;
    } while (remoteSize > position);
    return true;
}

} // namespace ruz
