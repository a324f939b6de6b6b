#include "patch/crc32.h"

#include "crc_files.h"
#include "platform/error.h"
#include "support/test_support.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruz::patch;
using ruz::test::writeBytes;
using ruz::test::zlibCrc;

namespace {

QByteArray randomBytes(qsizetype size, unsigned seed) {
    std::mt19937 gen(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(gen() & 0xFF);
    return bytes;
}

class FileCrc : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
};

} // namespace

TEST(UpdateCrc, CheckValueWithCallerComplements) {
    const char digits[] = "123456789";
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, digits, 9), 0xCBF43926u);
    // running values chain: the same result in two calls
    const quint32 half = UpdateCRC32(0xFFFFFFFFu, digits, 4);
    EXPECT_EQ(~UpdateCRC32(half, digits + 4, 5), 0xCBF43926u);
}

TEST(UpdateCrc, CountZeroReturnsItsInput) {
    const char byte = 'x';
    for (quint32 crc : {0u, 1u, 0xFFFFFFFFu, 0xCBF43926u, 0x12345678u}) {
        EXPECT_EQ(UpdateCRC32(crc, &byte, 0), crc);
        EXPECT_EQ(UpdateCRC32(crc, nullptr, 0), crc);
    }
}

TEST(UpdateCrc, LargestCountAndEveryEngineAgreeWithZlib) {
    const QByteArray data = randomBytes(65535, 7);
    EXPECT_EQ(~UpdateCRC32(0xFFFFFFFFu, data.constData(), 65535), zlibCrc(data));
}

// The fold against zlib over every length up to a few of its widest blocks and a few larger ones,
// starting at many offsets of a cache line.
TEST(CrcFold, MatchesZlibForManyLengthsAndAlignments) {
    const QByteArray pool = randomBytes(70000, 11);
    std::vector<qsizetype> lengths;
    for (qsizetype n = 0; n <= 1100; ++n)
        lengths.push_back(n);
    for (qsizetype n : {4095, 4096, 4097, 32767, 32768, 32769, 65535, 65536, 69000})
        lengths.push_back(n);
    for (qsizetype n : lengths) {
        for (int offset : {0, 1, 3, 7, 8, 15, 16, 31, 33, 63}) {
            if (offset + n > pool.size())
                continue;
            const QByteArray slice = pool.mid(offset, n);
            const quint32 got =
                ~crc::update(0xFFFFFFFFu, pool.constData() + offset, static_cast<std::size_t>(n));
            ASSERT_EQ(got, zlibCrc(slice)) << "length " << n << " offset " << offset;
        }
    }
}

TEST(CrcFold, AnyCuttingIntoPiecesGivesTheSameValue) {
    const QByteArray data = randomBytes(200000, 13);
    const quint32 expected = zlibCrc(data);
    std::mt19937 gen(5);
    for (int round = 0; round < 20; ++round) {
        // pieces from 0 bytes to a few KiB, so that short and long pieces follow each other
        const int maxPiece = round < 10 ? 300 : 9000;
        quint32 running = 0xFFFFFFFFu;
        Crc32 streaming;
        qsizetype at = 0;
        while (at < data.size()) {
            const qsizetype piece =
                std::min<qsizetype>(static_cast<qsizetype>(gen() % maxPiece), data.size() - at);
            running = crc::update(running, data.constData() + at, static_cast<std::size_t>(piece));
            streaming.update(data.constData() + at, static_cast<std::size_t>(piece));
            at += piece;
        }
        ASSERT_EQ(~running, expected);
        ASSERT_EQ(streaming.value(), expected);
    }
}

// Joining the values of two pieces gives the value of the whole, for empty pieces and lengths
// past 4 GiB too (checked against zlib's own joining).
TEST(CrcCombine, JoinedPiecesGiveTheValueOfTheWhole) {
    const QByteArray data = randomBytes(300000, 41);
    for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(15), qsizetype(4096),
                          qsizetype(262144), qsizetype(299999), qsizetype(300000)}) {
        const QByteArray first = data.left(cut), second = data.mid(cut);
        EXPECT_EQ(crc::combine(zlibCrc(first), zlibCrc(second), quint64(second.size())),
                  zlibCrc(data))
            << "cut at " << cut;
    }
    for (quint64 length : {quint64(1) << 32, (quint64(5) << 30) + 12345, ~quint64(0) >> 1})
        EXPECT_EQ(crc::combine(0xCBF43926u, 0x12345678u, length),
                  static_cast<quint32>(
                      crc32_combine64(0xCBF43926u, 0x12345678u, static_cast<z_off64_t>(length))))
            << "length " << length;
}

TEST_F(FileCrc, CheckValueFileAndEmptyFile) {
    EXPECT_EQ(FileCRC32(file("digits.txt", "123456789")), 3421780262u);
    EXPECT_EQ(FileCRC32(ruz::test::dataPath("patch/check.txt")), 0xCBF43926u);
    EXPECT_EQ(FileCRC32(file("empty.mul", QByteArray())), 0u);
}

// Sizes around the read pieces, the old 32 KiB blocks and the segments that two threads fold side
// by side: the value is always the one of a single pass over the bytes.
TEST_F(FileCrc, BlockBoundariesGiveTheSinglePassValue) {
    const QByteArray pool = randomBytes((9 << 20) + 300000, 17);
    for (qsizetype size :
         {qsizetype(1), qsizetype(32767), qsizetype(32768), qsizetype(32769), qsizetype(262143),
          qsizetype(262144), qsizetype(262145), qsizetype((8 << 20) - 1), qsizetype(8 << 20),
          qsizetype((8 << 20) + 1), qsizetype(9 << 20), qsizetype((9 << 20) + 300000)}) {
        const QByteArray bytes = pool.left(size);
        EXPECT_EQ(FileCRC32(file(QStringLiteral("f%1.mul").arg(size), bytes)), zlibCrc(bytes))
            << "size " << size;
    }
}

// A file that has to come from disk, wholly or in parts, is folded by the caller's thread where the
// helper finds nothing cached; the value stays that of a single pass. (Where the file system keeps
// files in memory only, nothing is dropped and the cached path runs.)
TEST_F(FileCrc, FilesPartlyOrNotInThePageCacheGiveTheSinglePassValue) {
    const QByteArray bytes = randomBytes((21 << 20) + 5000, 43);
    const QString path = file("cold.mul", bytes);
    struct Range {
        qint64 from, length; // 0 length: to the end
    };
    const Range dropped[] = {{0, 0}, {6 << 20, 8 << 20}, {(4 << 20) + 4096, 4096}, {20 << 20, 0}};
    for (const Range& r : dropped) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ::fdatasync(fd);
        ::posix_fadvise(fd, r.from, r.length, POSIX_FADV_DONTNEED);
        ::close(fd);
        EXPECT_EQ(FileCRC32(path), zlibCrc(bytes)) << "dropped from " << r.from;
    }
}

TEST_F(FileCrc, NameFoundWhateverItsCase) {
    file("Art.mul", "123456789");
    EXPECT_EQ(FileCRC32(dir.filePath("ART.MUL")), 0xCBF43926u);
}

TEST_F(FileCrc, FilesThatCannotBeReadRaiseErrors) {
    EXPECT_THROW(FileCRC32(dir.filePath("missing.mul")), ruz::Error);
    EXPECT_THROW(FileCRC32(dir.path()), ruz::Error); // a folder has no bytes to read
    if (::geteuid() != 0) {
        const QString locked = file("locked.mul", "abc");
        ::chmod(QFile::encodeName(locked).constData(), 0);
        EXPECT_THROW(FileCRC32(locked), ruz::Error);
    }
    try {
        FileCRC32(dir.filePath("missing.mul"));
    } catch (const ruz::Error& e) {
        EXPECT_TRUE(e.message().contains("missing.mul")) << e.what();
    }
}

TEST_F(FileCrc, ProgressComesInsideLongFilesOnly) {
    const QByteArray bytes = randomBytes(20 << 20, 19);
    const QString big = file("big.mul", bytes);
    std::vector<quint64> calls;
    // Two threads share the file, so how much lies between two calls depends on their pace; but
    // the caller's thread reads the first part itself, calling on the way, and never calls
    // before another interval's worth is done.
    const quint32 value = FileCRC32(
        big, [&](quint64 done) { calls.push_back(done); }, 1 << 20);
    EXPECT_EQ(value, zlibCrc(bytes));
    ASSERT_GE(calls.size(), 3u);
    ASSERT_LE(calls.size(), 20u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_GE(calls[i], (i == 0 ? 0u : calls[i - 1]) + (1u << 20));
        EXPECT_LE(calls[i], quint64(bytes.size()));
    }

    calls.clear();
    FileCRC32(file("small.mul", randomBytes(100000, 3)),
              [&](quint64 done) { calls.push_back(done); });
    EXPECT_TRUE(calls.empty());
}

// The window may run another computation while it processes its messages inside a long file, and
// a handler's exception ends the computation cleanly.
TEST_F(FileCrc, NestedCallsAndAThrowingProgressLeaveNoTrace) {
    const QByteArray bytes = randomBytes(12 << 20, 23);
    const QString big = file("big.mul", bytes);
    const QString other = file("other.mul", randomBytes(10 << 20, 29));
    const QByteArray otherBytes = ruz::test::readBytes(other);
    std::vector<quint32> nested;
    EXPECT_EQ(FileCRC32(
                  big, [&](quint64) { nested.push_back(FileCRC32(other)); }, 4 << 20),
              zlibCrc(bytes));
    ASSERT_FALSE(nested.empty());
    for (quint32 v : nested)
        EXPECT_EQ(v, zlibCrc(otherBytes));

    struct Stop {};
    EXPECT_THROW(FileCRC32(
                     big, [](quint64) { throw Stop(); }, 1 << 20),
                 Stop);
    EXPECT_EQ(FileCRC32(big), zlibCrc(bytes));
}
