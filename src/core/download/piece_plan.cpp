/*
 * planPieces first marks the pieces that live servers are fetching as taken. It then counts
 * missing pieces to decide whether the file is complete or stranded, and gives each idle live
 * server, in list order, the lowest piece that is neither on disk nor taken. pieceRange,
 * pieceProgress and pieceCount serve the single-server download and piece sizing.
 */
#include "core/download/piece_plan.h"

#include <algorithm>

namespace ruz {

QString pieceRange(qint64 position, qint64 remoteSize) {
    // Example for 600000 bytes: position 262144 leaves 337856, so the range is "262144-524287";
    // position 524288 gives "524288-". A size of -1 makes the difference negative, so the range is
    // open.
    if (remoteSize - position > PieceSize)
        return QStringLiteral("%1-%2").arg(position).arg(position + PieceSize - 1);
    return QStringLiteral("%1-").arg(position);
}

int pieceProgress(qint64 position, qint64 remoteSize) {
    if (remoteSize <= 0)
        return 0;
    // Example: 262144 × 100 / 600000 = 43 (rounded down).
    return static_cast<int>(position * 100 / remoteSize);
}

qint64 pieceCount(qint64 fileSize, qint64 pieceSize) {
    if (fileSize <= 0 || pieceSize <= 0)
        return 0;
    return (fileSize + pieceSize - 1) / pieceSize;
}

PiecePlan planPieces(qint64 fileSize, const std::vector<bool>& onDisk,
                     const std::vector<PieceServer>& servers, qint64 pieceSize) {
    PiecePlan plan;
    const qint64 count = pieceCount(fileSize, pieceSize);
    auto isOnDisk = [&](qint64 piece) {
        return piece < qint64(onDisk.size()) && onDisk[std::size_t(piece)];
    };

    std::vector<bool> taken(std::size_t(count), false);
    bool anyLive = false;
    for (const PieceServer& s : servers) {
        if (s.dropped)
            continue;
        anyLive = true;
        // A fetching index outside the file's pieces is ignored.
        if (s.fetching >= 0 && s.fetching < count) {
            taken[std::size_t(s.fetching)] = true;
        }
    }

    qint64 missing = 0;
    for (qint64 p = 0; p < count; ++p)
        missing += isOnDisk(p) ? 0 : 1;
    plan.complete = missing == 0;
    // A busy live server also counts, so the plan is stranded only when every server is dropped.
    plan.stranded = !plan.complete && !anyLive;
    if (plan.complete || plan.stranded)
        return plan;

    qint64 candidate = 0;
    for (int i = 0; i < int(servers.size()); ++i) {
        const PieceServer& s = servers[std::size_t(i)];
        if (s.dropped || (s.fetching >= 0 && s.fetching < count))
            continue;
        // candidate only moves forward, so each idle server gets a different piece.
        while (candidate < count && (isOnDisk(candidate) || taken[std::size_t(candidate)]))
            ++candidate;
        if (candidate >= count)
            break;
        taken[std::size_t(candidate)] = true;
        const qint64 first = candidate * pieceSize;
        // The last piece is clipped to the file: for 600000 bytes, piece 2 spans 524288 to 599999.
        plan.next.push_back({i, candidate, first, std::min(first + pieceSize, fileSize) - 1});
    }
    return plan;
}

} // namespace ruz
