// Which server fetches which piece of a large file next, when several servers (the download
// folder and its mirrors) hold the same file. A pure decision over the pieces already on disk and
// the servers' states; the caller fetches, records what landed and asks again.
//
// Each server is given one piece at a time, the lowest one still owed to nobody, so the file
// fills from its start and a fast server simply comes back more often. Every server still in use
// fetches at once. A dropped server (it refused, failed, sent too slowly or sent bytes that did not
// check out) gets nothing more, and the piece it held goes to the next idle server.
//
// A download from one server asks for the same pieces one after another: pieceRange and
// pieceProgress give each request's Range and the bar's reading after it.
#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

namespace ruz {

// The download service's piece: 256 KiB per ranged request.
inline constexpr qint64 PieceSize = 262144;
// The same piece under the name the download service's callers know.
inline constexpr qint64 DownloadChunkSize = PieceSize;

struct PieceServer {
    bool dropped = false;
    // The piece it is fetching now, -1 when it is idle.
    qint64 fetching = -1;
};

struct PieceAssignment {
    int server = 0;
    qint64 piece = 0;
    // The piece's bytes, both ends included (the Range header "first-last").
    qint64 first = 0;
    qint64 last = 0;
};

struct PiecePlan {
    // New work for idle servers, in server order (servers listed first are preferred).
    std::vector<PieceAssignment> next;
    // Every piece is on disk.
    bool complete = false;
    // Pieces are missing, yet no server is left that could fetch them.
    bool stranded = false;
};

// The Range value of the piece that starts at `position` of a file of `remoteSize` bytes:
// "first-last" while more than a piece is left, else "first-" (open to the end). A size of
// -1 (not reported) gives one open piece.
QString pieceRange(qint64 position, qint64 remoteSize);

// The progress in percent after the piece that started at `position`: its share of the whole in
// percent, rounded down; 0 when the size is 0 or not known.
int pieceProgress(qint64 position, qint64 remoteSize);

qint64 pieceCount(qint64 fileSize, qint64 pieceSize = PieceSize);

// onDisk holds one flag per piece (pieceCount of the file; a shorter vector counts the rest as
// missing). A piece a live server is fetching is not given to another; one a dropped server was
// fetching is.
PiecePlan planPieces(qint64 fileSize, const std::vector<bool>& onDisk,
                     const std::vector<PieceServer>& servers, qint64 pieceSize = PieceSize);

} // namespace ruz
