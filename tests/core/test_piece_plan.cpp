// The pieces of one server's download (each request's Range, the bar after it); the piece plan
// for several servers: who fetches which 256 KiB piece next, servers dropped on the way, every
// live server at once; and a whole download played through it.
#include "core/download/piece_plan.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace ruz;

namespace {

PieceServer idle() {
    return {};
}
PieceServer fetching(qint64 piece) {
    return {false, piece};
}
PieceServer dropped(qint64 piece = -1) {
    return {true, piece};
}

// "server:piece" for each assignment, separated by blanks.
std::string describe(const PiecePlan& plan) {
    QStringList out;
    for (const PieceAssignment& a : plan.next)
        out.append(QStringLiteral("%1:%2").arg(a.server).arg(a.piece));
    return out.join(u' ').toStdString();
}

} // namespace

TEST(PiecePlan, OneServersRangesAndBarReadings) {
    struct Case {
        qint64 position;
        qint64 size;
        const char* range;
        int wert;
    } cases[] = {
        {0, 1000000, "0-262143", 0},
        {262144, 1000000, "262144-524287", 26},
        {524288, 1000000, "524288-786431", 52},
        {786432, 1000000, "786432-", 78},
        {0, 262144, "0-", 0},
        {0, 262145, "0-262143", 0},
        {262144, 262145, "262144-", 99},
        {0, -1, "0-", 0},
        {0, 0, "0-", 0},
        // positions beyond 32 bits stay exact
        {4294967296LL, 2147483647LL * 4, "4294967296-4295229439", 50},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pieceRange(c.position, c.size), QString::fromLatin1(c.range)) << c.position;
        EXPECT_EQ(pieceProgress(c.position, c.size), c.wert) << c.position;
    }
}

TEST(PiecePlan, CountsPiecesAndGivesEachItsByteRange) {
    EXPECT_EQ(pieceCount(0), 0);
    EXPECT_EQ(pieceCount(1), 1);
    EXPECT_EQ(pieceCount(PieceSize), 1);
    EXPECT_EQ(pieceCount(PieceSize + 1), 2);

    const qint64 size = 2 * PieceSize + 100;
    const PiecePlan plan = planPieces(size, {}, {idle(), idle(), idle()});
    ASSERT_EQ(plan.next.size(), 3u);
    EXPECT_EQ(plan.next[0].first, 0);
    EXPECT_EQ(plan.next[0].last, PieceSize - 1);
    EXPECT_EQ(plan.next[2].first, 2 * PieceSize);
    EXPECT_EQ(plan.next[2].last, size - 1);
}

TEST(PiecePlan, WhoFetchesWhatNext) {
    const qint64 five = 5 * PieceSize;
    struct Case {
        const char* what;
        qint64 size;
        std::vector<bool> onDisk;
        std::vector<PieceServer> servers;
        std::string expected;
        bool complete = false;
        bool stranded = false;
    };
    const Case cases[] = {
        {"one server, nothing on disk", five, {}, {idle()}, "0:0"},
        {"three servers start on the first three pieces",
         five,
         {},
         {idle(), idle(), idle()},
         "0:0 1:1 2:2"},
        {"five servers all start at once",
         five,
         {},
         {idle(), idle(), idle(), idle(), idle()},
         "0:0 1:1 2:2 3:3 4:4"},
        {"a fourth joins while three are busy",
         five,
         {},
         {fetching(0), fetching(1), fetching(2), idle()},
         "3:3"},
        {"more servers than pieces: the rest stay idle",
         2 * PieceSize,
         {},
         {idle(), idle(), idle(), idle()},
         "0:0 1:1"},
        {"pieces on disk (a resumed download) are skipped",
         five,
         {true, true, false, true},
         {idle(), idle()},
         "0:2 1:4"},
        {"a busy server keeps its piece; the idle one takes the next",
         five,
         {true},
         {fetching(1), idle()},
         "1:2"},
        {"a dropped server's piece goes to the others",
         five,
         {true, true},
         {dropped(2), fetching(3), idle()},
         "2:2"},
        {"a dropped server gets nothing", five, {}, {dropped(), idle()}, "1:0"},
        {"the last piece missing, both idle: one fetches it",
         five,
         {true, true, true, true, false},
         {idle(), idle()},
         "0:4"},
        {"all on disk", five, {true, true, true, true, true}, {idle()}, "", true},
        {"an empty file is complete", 0, {}, {idle()}, "", true},
        {"every server dropped with pieces missing",
         five,
         {true},
         {dropped(1), dropped()},
         "",
         false,
         true},
        {"no servers at all", five, {}, {}, "", false, true},
    };
    for (const Case& c : cases) {
        const PiecePlan plan = planPieces(c.size, c.onDisk, c.servers);
        EXPECT_EQ(describe(plan), c.expected) << c.what;
        EXPECT_EQ(plan.complete, c.complete) << c.what;
        EXPECT_EQ(plan.stranded, c.stranded) << c.what;
    }
}

// A whole download played through the plan: three servers finishing pieces in a shuffled order,
// one dropped halfway with its piece in hand. Every piece arrives exactly once, apart from the
// one the dropped server held, and every live server is busy while a piece is owed to nobody.
TEST(PiecePlan, ADownloadFinishesWhenAServerIsDroppedHalfway) {
    const qint64 size = 40 * PieceSize + 7;
    const qint64 count = pieceCount(size);
    std::mt19937 random(12345);
    std::vector<bool> onDisk(std::size_t(count), false);
    std::vector<PieceServer> servers(3);
    std::vector<int> fetches(std::size_t(count), 0);
    int finished = 0;
    for (int round = 0; round < 1000; ++round) {
        const PiecePlan plan = planPieces(size, onDisk, servers);
        if (plan.complete)
            break;
        ASSERT_FALSE(plan.stranded);
        for (const PieceAssignment& a : plan.next) {
            servers[std::size_t(a.server)].fetching = a.piece;
            ++fetches[std::size_t(a.piece)];
        }
        int busy = 0;
        int live = 0;
        std::vector<bool> owed(onDisk.size(), false);
        for (std::size_t p = 0; p < onDisk.size(); ++p)
            owed[p] = !onDisk[p];
        for (const PieceServer& s : servers) {
            live += s.dropped ? 0 : 1;
            busy += !s.dropped && s.fetching >= 0;
            if (!s.dropped && s.fetching >= 0)
                owed[std::size_t(s.fetching)] = false;
        }
        if (std::find(owed.begin(), owed.end(), true) != owed.end()) {
            ASSERT_EQ(busy, live);
        }
        // One busy server finishes its piece.
        std::vector<int> candidates;
        for (int i = 0; i < 3; ++i)
            if (!servers[std::size_t(i)].dropped && servers[std::size_t(i)].fetching >= 0)
                candidates.push_back(i);
        ASSERT_FALSE(candidates.empty());
        PieceServer& s = servers[std::size_t(candidates[std::uniform_int_distribution<std::size_t>(
            0, candidates.size() - 1)(random)])];
        ++finished;
        if (finished >= count / 2 && &s != &servers[1] && !servers[1].dropped &&
            servers[1].fetching >= 0)
            servers[1].dropped = true; // cut off with its piece unfinished
        onDisk[std::size_t(s.fetching)] = true;
        s.fetching = -1;
    }
    EXPECT_TRUE(planPieces(size, onDisk, servers).complete);
    EXPECT_TRUE(servers[1].dropped);
    int twice = 0;
    for (int n : fetches) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 2);
        twice += n == 2;
    }
    EXPECT_EQ(twice, 1);
}
