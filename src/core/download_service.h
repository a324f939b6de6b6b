// The download service of the main window: Ermittledownload (the size query) and
// HTTPDownloadFile (a file fetched in ranged pieces of DownloadChunkSize bytes while the LED bar
// moves). Both address files as DownloadBase + name over the window's one HTTP client. Runs on
// the user-interface thread; the window's messages are processed before every piece and, through
// the client's progress hook, every 50 ms while a request is under way.
//
// Errors: Ermittledownload turns a socket error into 0 and an error status into -1;
// HTTPDownloadFile returns false only when its first request cannot reach the server. Every
// other failure is thrown (ruz::Error or one of the client's HttpError kinds).
#pragma once

#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "platform/http_client.h"

#include <QString>
#include <QtGlobal>

#include <functional>

namespace ruz {

inline constexpr qint64 DownloadChunkSize = 262144;

// The Range value of the piece that starts at `position` of a file of `remoteSize` bytes:
// "first-last" while more than a piece is left, else "first-" (open to the end). A size of
// -1 (not reported) gives one open piece.
QString pieceRange(qint64 position, qint64 remoteSize);

// BProgress1's reading after the piece that started at `position`: its share of the whole in
// percent, rounded down; 0 when the size is 0 or not known.
int pieceProgress(qint64 position, qint64 remoteSize);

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
    // a file left by a failure keeps what arrived.
    bool HTTPDownloadFile(const QString& name, const QString& localPath) override;

private:
    platform::HttpClient& http_;
    SharedState& state_;
    std::function<void(int)> setWert_;
};

} // namespace ruz
