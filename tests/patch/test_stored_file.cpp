// One game file mended from a downloaded store file: real gzip files (made with zlib), a real game
// folder, and the store answers a hostile or broken server gives.
#include "crc_files.h"
#include "patch/stored_file.h"
#include "store_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::patch;
using namespace ruz::test;

namespace {

using Kind = StoredFileError::Kind;

class StoredFile : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString game, stored;
    // Larger than one output step of the inflater, so that it takes several.
    const QByteArray map = noise(700000, 1);
    // Initialised from map, so map must stay declared above damagedMap: members are built in
    // declaration order. The copy differs from map in one bit of byte 400000, so Map0.mul keeps
    // the listed size but not the listed CRC.
    const QByteArray damagedMap = [this] {
        QByteArray b = map;
        b[400000] = char(b[400000] ^ 0x40);
        return b;
    }();

    // Runs before each test in a fresh temporary root; game ends in "/" so names can be appended
    // directly. stored is overwritten with each new download before every placement.
    void SetUp() override {
        game = root.filePath("game") + "/";
        stored = root.filePath("download.gz");
        writeBytes(game + "Map0.mul", damagedMap);
        writeBytes(game + "Skills.mul", "skills");
    }

    // CRC-32 and size are taken from bytes, not from what is stored, so a test can list one
    // content and store another.
    static FileEntry entryFor(const QString& name, const QByteArray& bytes) {
        // A name that no CRC file may hold stays empty: it names no game file.
        ruz::GameFileName checked;
        try {
            checked = ruz::GameFileName::parse(name);
        } catch (const ruz::NameRefused&) {
        }
        // If parse refused the name, checked is still default-built and the entry carries that
        // empty name.
        return {checked, qint64(zlibCrc(bytes)), bytes.size()};
    }

    // Every file below the game folder with its bytes: the whole state a failure must leave.
    QMap<QString, QByteArray> gameState() const {
        // Keys are paths relative to the game folder, because mid(game.size()) drops the prefix
        // and its "/". A folder maps to "<folder>", so an empty folder left behind still changes
        // the state.
        QMap<QString, QByteArray> state;
        // Hidden is included so a leftover hidden temporary file would also show as a difference.
        QDirIterator it(game, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            state.insert(path.mid(game.size()),
                         QFileInfo(path).isDir() ? QByteArray("<folder>") : readBytes(path));
        }
        return state;
    }
};

} // namespace

// Three placements in a row share one game folder, so later checks also see what earlier
// placements made.
TEST_F(StoredFile, ReplacesADamagedFileAndAddsAMissingOneInAFolderItMakes) {
    writeBytes(stored, gzipBytes(map));
    quint64 last = 0;
    int calls = 0;
    // The progress call must report strictly growing byte counts. It ends at the inflated size and
    // is called more than once for 700000 bytes.
    placeStoredFile(stored, entryFor("Map0.mul", map), game, [&](quint64 written) {
        EXPECT_GT(written, last);
        last = written;
        ++calls;
    });
    EXPECT_EQ(readBytes(game + "Map0.mul"), map);
    EXPECT_EQ(last, quint64(map.size()));
    EXPECT_GT(calls, 1);

    const QByteArray hues = "hues of the 2.4 data";
    writeBytes(stored, gzipBytes(hues, Z_BEST_COMPRESSION));
    // The listed name uses backslashes. The file must appear under the slash path, with both
    // missing folders made.
    placeStoredFile(stored, entryFor("Data\\Sub\\hues.mul", hues), game);
    EXPECT_EQ(readBytes(game + "Data/Sub/hues.mul"), hues);

    // An empty game file is stored as well.
    writeBytes(stored, gzipBytes({}));
    placeStoredFile(stored, entryFor("Skills.mul", {}), game);
    EXPECT_EQ(readBytes(game + "Skills.mul"), QByteArray());

    // Nothing else is left in the game folder: no fresh names, no copies.
    EXPECT_EQ(gameState().keys(),
              QStringList({"Data", "Data/Sub", "Data/Sub/hues.mul", "Map0.mul", "Skills.mul"}));
}

// Every case lists map's CRC and size. After each refusal the whole folder must equal the one
// snapshot taken before the loop.
TEST_F(StoredFile, RefusesWhatAHostileOrBrokenServerSendsAndLeavesTheGameFolderAsItWas) {
    const QByteArray whole = gzipBytes(map);
    QByteArray badTrailer = whole;
    // A gzip member ends with four CRC-32 bytes, then four size bytes, so size-6 falls inside the
    // stored CRC-32.
    badTrailer[badTrailer.size() - 6] = char(badTrailer[badTrailer.size() - 6] ^ 1);
    // Same size as map but one flipped bit at byte 10, so only the CRC can tell them apart.
    QByteArray otherBytes = map;
    otherBytes[10] = char(otherBytes[10] ^ 1);
    struct Case {
        const char* what;
        QByteArray stored;
        QString name; // the listed game file; the listed size and CRC are map's
        Kind kind;
    };
    // NotGzip covers answers that are not gzip at all and Damaged covers broken or extended
    // streams. TooLarge covers output beyond the listed size, Differs covers a wrong size or CRC
    // or a refused name, and CannotWrite covers a path that cannot be made.
    const Case cases[] = {
        {"an HTML error page", "<html><body><h1>404 Not Found</h1></body></html>\r\n", "Map0.mul",
         Kind::NotGzip},
        {"an empty answer", {}, "Map0.mul", Kind::NotGzip},
        {"the gzip header alone", whole.left(10), "Map0.mul", Kind::Damaged},
        {"an answer cut in the middle", whole.left(whole.size() / 2), "Map0.mul", Kind::Damaged},
        {"an answer without its last byte", whole.chopped(1), "Map0.mul", Kind::Damaged},
        {"a trailer with another CRC-32", badTrailer, "Map0.mul", Kind::Damaged},
        {"bytes behind the gzip member", whole + "<html>", "Map0.mul", Kind::Damaged},
        {"a second gzip member behind the first", whole + gzipBytes("more"), "Map0.mul",
         Kind::Damaged},
        {"a file larger than listed", gzipBytes(map + "x"), "Map0.mul", Kind::TooLarge},
        {"an endless stream of zeros (64 MiB inflated from 64 KiB)",
         gzipBytes(QByteArray(64 << 20, '\0'), 9), "Map0.mul", Kind::TooLarge},
        {"a file shorter than listed", gzipBytes(map.chopped(1)), "Map0.mul", Kind::Differs},
        {"other bytes of the listed size", gzipBytes(otherBytes), "Map0.mul", Kind::Differs},
        {"a name outside the game folder", whole, "..\\Map0.mul", Kind::Differs},
        {"a missing file in a missing folder, bytes that differ", gzipBytes(otherBytes),
         "Neu\\Tief\\Map0.mul", Kind::Differs},
        {"a folder in the way of the file", whole, "Skills.mul\\Map0.mul", Kind::CannotWrite},
    };
    const auto before = gameState();
    for (const Case& c : cases) {
        writeBytes(stored, c.stored);
        // For "..\\Map0.mul" entryFor gets an empty name if parse refuses it, and that case
        // expects Differs, not a write.
        FileEntry listed = entryFor(c.name, map);
        quint64 mostWritten = 0;
        try {
            placeStoredFile(stored, listed, game,
                            [&](quint64 written) { mostWritten = std::max(mostWritten, written); });
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const StoredFileError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.message().toStdString();
            EXPECT_FALSE(e.message().isEmpty());
        }
        // Even the 64 MiB zero stream must never report more than 700000 bytes, so inflation stops
        // at the listed size.
        EXPECT_LE(mostWritten, quint64(map.size())) << c.what;
        // Checked after every case, so damage from one case cannot hide behind a later one.
        EXPECT_EQ(gameState(), before) << c.what;
    }
}

// The exception from the progress call must come out unchanged as Stop. Thrown past 300000 of
// 700000 bytes, it leaves Map0.mul with its damaged bytes.
TEST_F(StoredFile, AStopFromTheProgressCallLeavesTheOldFile) {
    writeBytes(stored, gzipBytes(map));
    const auto before = gameState();
    struct Stop {};
    EXPECT_THROW(placeStoredFile(stored, entryFor("Map0.mul", map), game,
                                 [](quint64 written) {
                                     if (written > 300000)
                                         throw Stop{};
                                 }),
                 Stop);
    EXPECT_EQ(gameState(), before);
}
