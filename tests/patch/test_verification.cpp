/*
 * Checks InstallationCheck, which finds the installed game version by comparing files in a
 * temporary game folder against the CRC files of a version list kept in a temporary launcher
 * folder. The fixture writes CRC files with writeCrcFile and game files with writeBytes, then
 * calls installedVersion with a list of version records. FakeReport records every status text and
 * progress reading the check reports. The tests cover which lines count as records, whether CRC
 * files are present, which version matches first, errors on malformed lines and names, file hashes
 * reused within one run, files skipped for their size, the event loop running during long files,
 * FileEntry::parse and FindFileSize.
 */
#include "patch/verification.h"

#include "patch/crc_file.h"

#include "crc_files.h"
#include "platform/error.h"
#include "platform/pump.h"
#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace ruz::patch;
using ruz::GameFolder;
using ruz::LauncherFolder;
using ruz::test::crcLine;
using ruz::test::FakeReport;
using ruz::test::writeBytes;
using ruz::test::writeCrcFile;
using ruz::test::zlibCrc;

namespace {

// The exact status text shown before one version is checked; StatusTextsAndBarReadings compares
// host.statusTexts against it version by version.
QString statusFor(const QString& version) {
    return "*** Prüfung der installierten Version ***\r\nPrüfe auf Version " + version +
           "....\r\nDiese Prüfung dauert etwas - Bitte warten!";
}

// A launcher folder with the CRC files and a game folder with the game files, both temporary.
class Verification : public ::testing::Test {
protected:
    // Declared before check, because members are built in declaration order and check's
    // initializer calls starterDir() and gameFolder(), which read root's path.
    QTemporaryDir root;
    // Must also come before check, which is given its address.
    FakeReport host;
    // The engine's checkpoint runs the event loop; the verification calls it inside long files.
    InstallationCheck check{LauncherFolder(starterDir()), GameFolder(gameFolder()), &host,
                            [] { ruz::platform::processMessages(); }};

    // Runs after check is built, so the check must not need the folders to exist when it is
    // constructed.
    void SetUp() override {
        QDir(root.path()).mkpath("launcher");
        QDir(root.path()).mkpath("game");
    }
    QString starterDir() const { return root.filePath("launcher") + "/"; }
    QString gameFolder() const { return root.filePath("game") + "/"; }

    QString gameFile(const QString& relative, const QByteArray& bytes) {
        const QString path = gameFolder() + relative;
        writeBytes(path, bytes);
        return path;
    }
    // The line a version CRC file gives for these bytes.
    static QString entry(const QString& name, const QByteArray& bytes) {
        return crcLine(name, bytes);
    }
    void crcFile(const QString& name, const QStringList& lines) {
        writeCrcFile(starterDir() + name, lines);
    }
    // Returns the name of the first version whose CRC file matches the game folder, or "" when
    // none does.
    QString verify(const QStringList& list) { return check.installedVersion(list); }
};

} // namespace

// The last line of the second list, with "1.0" in its sixth field and a trailing comment, is
// expected to count as no record too: allCrcFilesPresent says true although alt.crc does not
// exist.
TEST_F(Verification, ListsWithoutRecordsFindNothing) {
    for (const QStringList& list :
         {QStringList{},
          QStringList{"# Versionen", "", "   \t", "Alt|alt.crc|0|p1|Neu|1.0| # aus"}}) {
        // Only the progress readings are cleared between lists, so the status texts must stay
        // empty across both.
        host.progress.clear();
        EXPECT_TRUE(check.allCrcFilesPresent(list));
        EXPECT_EQ(verify(list), "");
        EXPECT_TRUE(host.statusTexts.isEmpty());
    }
}

TEST_F(Verification, PruefeexistenzBarAndMissingFiles) {
    crcFile("a.crc", {});
    crcFile("b.crc", {});
    crcFile("c.crc", {});
    const QStringList list{"A|a.crc|0|p|B|1|", "B|b.crc|0|p|C|2|", "C|c.crc|1||C|3|"};
    EXPECT_TRUE(check.allCrcFilesPresent(list));
    // Three records give readings 0, 0, 33, 66, where 33 and 66 are 100/3 and 200/3 truncated.
    EXPECT_EQ(host.progress, (std::vector<int>{0, 0, 33, 66}));

    host.progress.clear();
    QFile::remove(starterDir() + "b.crc");
    EXPECT_FALSE(check.allCrcFilesPresent(list));
    // With b.crc gone, the bar goes to 100 at the second record and no third reading follows.
    EXPECT_EQ(host.progress, (std::vector<int>{0, 0, 100}));

    // found whatever its case; a name that leaves the launcher folder counts as missing
    EXPECT_TRUE(check.allCrcFilesPresent({"A|A.CRC|0|p|B|1|"}));
    // outside.crc really exists, so each false below comes from the name leaving the launcher
    // folder, not from a missing file.
    writeBytes(root.filePath("outside.crc"), "");
    for (const QString& name :
         QStringList{"..\\outside.crc", "../outside.crc", root.filePath("outside.crc")})
        EXPECT_FALSE(check.allCrcFilesPresent({"A|" + name + "|0|p|B|1|"})) << name.toStdString();
}

// Each case: the CRC file of version "Alt" against a game folder whose every file version
// "Basis" lists correctly. "Basis" comes second, so a case that does not match finds "Basis".
TEST_F(Verification, FirstFullyMatchingVersionWins) {
    const QByteArray art(5000, 'a'), map(777, 'm'), music("Musik");
    const QByteArray secret("geheim");
    gameFile("art.mul", art);
    gameFile("map0.mul", map);
    gameFile("Music/Digital/Intro.mp3", music);
    writeBytes(starterDir() + "secret.mul", secret);
    const QStringList basis{entry("art.mul", art), entry("map0.mul", map),
                            entry("Music\\Digital\\Intro.mp3", music)};
    crcFile("basis.crc", basis);
    // wrongSize keeps the true CRC with a size one byte short; wrongCrc keeps the true size with
    // the lowest CRC bit flipped.
    const QString wrongSize = QStringLiteral("art.mul|%1|4999|").arg(zlibCrc(art));
    const QString wrongCrc = QStringLiteral("art.mul|%1|5000|").arg(zlibCrc(art) ^ 1);

    struct Case {
        const char* what;
        QStringList lines;
        const char* expected;
    };
    // A null expected means installedVersion must throw MalformedEntry instead of returning a
    // name.
    const std::vector<Case> cases = {
        {"every file matches", basis, "Alt"},
        {"one entry is enough", {entry("map0.mul", map)}, "Alt"},
        {"no entries", {}, "Basis"},
        {"wrong size first, match last", {wrongSize, entry("map0.mul", map)}, "Basis"},
        {"match first, wrong CRC last", {entry("map0.mul", map), wrongCrc}, "Basis"},
        {"negative CRC",
         {QStringLiteral("map0.mul|%1|777|").arg(qint64(zlibCrc(map)) - (qint64(1) << 32))},
         "Basis"},
        {"CRC beyond 32 bits",
         {QStringLiteral("map0.mul|%1|777|").arg(qint64(zlibCrc(map)) + (qint64(1) << 32))},
         "Basis"},
        {"missing file listed with size 0", {"verbdata.mul|0|0|"}, "Basis"},
        {"a folder listed with size 0", {"Music|0|0|"}, "Basis"},
        {"names found whatever their case",
         {entry("ART.MUL", art), entry("music\\DIGITAL\\intro.MP3", music)},
         "Alt"},
        {"slashes and dot components", {entry("Music/Digital/./Intro.mp3", music)}, "Alt"},
        // A name outside the game folder makes its line malformed (nullptr).
        {"parent folder", {entry("..\\launcher\\secret.mul", secret)}, nullptr},
        {"parent inside the name", {entry("Music\\..\\..\\launcher\\secret.mul", secret)}, nullptr},
        {"absolute name", {entry(starterDir() + "secret.mul", secret)}, nullptr},
        {"rooted name", {entry("\\secret.mul", secret)}, nullptr},
        {"drive", {entry("C:\\UO\\art.mul", art)}, nullptr},
        {"drive-relative", {entry("C:art.mul", art)}, nullptr},
    };
    // Only alt.crc is rewritten for each case; basis.crc and the game files stay the same
    // throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crcFile("alt.crc", c.lines);
        // The comment line and the blank line between the records are skipped.
        const QStringList list{"# Kopf", "Alt|alt.crc|0|p1|Basis|1|", "",
                               "Basis|basis.crc|1||Basis|2|"};
        if (c.expected)
            EXPECT_EQ(verify(list), c.expected);
        else
            EXPECT_THROW(verify(list), ruz::patch::MalformedEntry);
    }
}

TEST_F(Verification, NothingMatchesGivesEmptyVersion) {
    gameFile("art.mul", "abc");
    crcFile("a.crc", {"art.mul|1|3|"});
    crcFile("b.crc", {"map0.mul|1|3|"});
    EXPECT_EQ(verify({"A|a.crc|0|p|B|1|", "B|b.crc|0|p|C|2|"}), "");
}

TEST_F(Verification, StatusTextsAndBarReadings) {
    const QByteArray a("aaaa"), b("bbbbbb"), c("c");
    gameFile("a.mul", a);
    gameFile("b.mul", b);
    gameFile("c.mul", c);
    crcFile("v1.crc", {"a.mul|1|4|", entry("b.mul", b)});
    crcFile("v2.crc", {entry("a.mul", a), entry("b.mul", b), entry("c.mul", c)});
    crcFile("v3.crc", {entry("a.mul", a)});
    EXPECT_EQ(
        verify({"V1|v1.crc|0|p|V2|1|", "# dazwischen", "V2|v2.crc|1||V2|2|", "V3|v3.crc|1||V3|3|"}),
        "V2");
    EXPECT_EQ(host.statusTexts, QStringList({statusFor("V1"), statusFor("V2")}));
    // V1 fails on its first entry (its CRC field reads 1) and gives 0, 100, 100; V2 matches all
    // three entries and gives the remaining six readings; V3 is never tried, so no status text
    // appears for it.
    EXPECT_EQ(host.progress, (std::vector<int>{0, 100, 100, 0, 0, 33, 66, 100, 100}));
}

TEST_F(Verification, EachGameFileIsReadOnce) {
    const QByteArray art(300000, 'x'), map(2000, 'm');
    gameFile("art.mul", art);
    gameFile("map0.mul", map);
    // Three versions list art.mul with its true size; the first two differ in map0.mul.
    crcFile("v1.crc", {entry("art.mul", art), "map0.mul|1|2000|"});
    crcFile("v2.crc", {entry("ART.MUL", art), "map0.mul|2|2000|"});
    crcFile("v3.crc", {entry("art.mul", art), entry("map0.mul", map)});
    // Once art.mul has been read, its content changes: the run keeps the value it read.
    host.onStatusText = [&](const QString& text) {
        // Rewrites art.mul with other bytes of the same size as soon as V2 is announced; V3 still
        // matches because the hash read during V1 is reused.
        if (text.contains("Version V2"))
            gameFile("art.mul", QByteArray(300000, 'y'));
    };
    // Each of the two files is hashed once during V1 (302000 bytes together); V2 and V3 look both
    // up again, giving four cache hits.
    EXPECT_EQ(verify({"V1|v1.crc|0|p|V2|1|", "V2|v2.crc|0|p|V3|2|", "V3|v3.crc|1||V3|3|"}), "V3");
    EXPECT_EQ(check.statistics().filesHashed, 2);
    EXPECT_EQ(check.statistics().bytesHashed, 302000u);
    EXPECT_EQ(check.statistics().cacheHits, 4);

    // A new run reads the files again and sees the new content.
    EXPECT_EQ(verify({"V3|v3.crc|1||V3|3|"}), "");
}

// Files of another size are never read: not even one that could not be opened.
TEST_F(Verification, WrongSizeFilesAreNotRead) {
    const QString locked = gameFile("locked.mul", "12345");
    // The file can no longer be opened, but its size of 5 differs from the listed 6, so it must be
    // passed over without a read.
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    crcFile("v1.crc", {"locked.mul|1|6|"});
    EXPECT_EQ(verify({"V1|v1.crc|0|p|V2|1|"}), "");
    EXPECT_EQ(check.statistics().filesHashed, 0);
}

TEST_F(Verification, WindowProcessesMessagesInsideLongFiles) {
    QTimer tick;
    int ticks = 0;
    QObject::connect(&tick, &QTimer::timeout, &tick, [&] { ++ticks; });
    // A zero-interval timer fires on each pass of the event loop, so ticks counts how often the
    // checkpoint processed messages during one verify.
    tick.start(0);
    auto ticksFor = [&](const QByteArray& bytes) {
        gameFile("art.mul", bytes);
        crcFile("v1.crc", {entry("art.mul", bytes)});
        ticks = 0;
        EXPECT_EQ(verify({"V1|v1.crc|1||V1|1|"}), "V1");
        return ticks;
    };
    // How often depends on how the file's reading is shared between two threads (FileCRC32's
    // own tests check the spacing); but never only between files.
    const int shortFile = ticksFor(QByteArray(1000, 's'));
    const int longFile = ticksFor(QByteArray(24 << 20, 'l'));
    // The 24 MiB file must give at least one tick more than the 1000-byte one, showing the loop
    // also runs while a file is being read.
    EXPECT_GE(longFile - shortFile, 1) << shortFile << " " << longFile;
}

TEST_F(Verification, MalformedCrcFileLinesRaiseErrors) {
    gameFile("art.mul", "abc");
    // Rejected: letters, an empty field, an empty line, a size above 2147483647, a CRC beyond 64
    // bits and a hex form; each must raise the "kein gültiger Integerwert" message.
    for (const QString& bad : QStringList{"art.mul|abc|3|", "art.mul|12|drei|", "art.mul||3|", "",
                                          "art.mul|12|3000000000|",
                                          "art.mul|99999999999999999999|3|", "art.mul|0x1F|3|"}) {
        SCOPED_TRACE(bad.toStdString());
        crcFile("v1.crc", {bad});
        try {
            verify({"V1|v1.crc|0|p|V2|1|"});
            ADD_FAILURE() << "no error";
        } catch (const ruz::Error& e) {
            EXPECT_TRUE(e.message().contains("ist kein gültiger Integerwert")) << e.what();
        }
    }
    // a CRC file that cannot be loaded
    EXPECT_THROW(verify({"V1|fehlt.crc|0|p|V2|1|"}), ruz::Error);
    // A CRC file name leading out of the launcher folder fails like a missing one.
    EXPECT_THROW(verify({"V1|..\\x.crc|0|p|V2|1|"}), ruz::Error);
}

TEST_F(Verification, FileEntriesReadAsTheirFormSays) {
    struct Case {
        QString line;
        QString name;
        qint64 crc;
        qint64 size;
    };
    // The cases show fields trimmed of spaces, a sign accepted, text after the third '|' ignored
    // and negative values kept; the last case is the largest accepted CRC and size.
    for (const Case& c :
         {Case{"art.mul|3421780262|9|", "art.mul", 3421780262, 9},
          Case{" Music\\a b.mp3 | -5 | +7 |rest", "Music\\a b.mp3", -5, 7},
          Case{"x|0|-1|", "x", 0, -1},
          Case{"x|9223372036854775807|2147483647|", "x", 9223372036854775807, 2147483647}}) {
        const FileEntry e = FileEntry::parse(c.line);
        EXPECT_EQ(e.name.written(), c.name);
        EXPECT_EQ(e.crc, c.crc);
        EXPECT_EQ(e.size, c.size);
    }
}

TEST_F(Verification, FindFileSize) {
    gameFile("Art.mul", QByteArray(1234, 'a'));
    EXPECT_EQ(FindFileSize(gameFolder() + "Art.mul"), 1234u);
    EXPECT_EQ(FindFileSize(gameFolder() + "ART.MUL"), 1234u);
    EXPECT_EQ(FindFileSize(gameFolder() + "fehlt.mul"), 0u);
    // A folder, a missing file and an empty path all give 0; the lookup of Art.mul ignores case.
    EXPECT_EQ(FindFileSize(gameFolder()), 0u);
    EXPECT_EQ(FindFileSize(""), 0u);
}
