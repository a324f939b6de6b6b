// ruz-tool crc32, mkcrc and verify, run as the staff run them.
#include "crc_files.h"
#include "support/test_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ruz::test::ProgramRun;
using ruz::test::readBytes;
using ruz::test::runRuzTool;
using ruz::test::writeBytes;

namespace {

// Decimal text of zlib's CRC-32, in the form the tool prints it.
QByteArray crcText(const QByteArray& bytes) {
    return QByteArray::number(ruz::test::zlibCrc(bytes));
}

// The game folder holds three files, one two folders deep. The launcher folder is made empty with
// mkpath, since SetUp writes nothing into it.
class ToolCrc : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString game, launcher;
    const QByteArray art = QByteArray(70000, 'a'), map = "map", intro = "intro";

    void SetUp() override {
        game = root.filePath("game") + "/";
        launcher = root.filePath("launcher") + "/";
        QDir().mkpath(launcher);
        writeBytes(game + "art.mul", art);
        writeBytes(game + "Map0.mul", map);
        writeBytes(game + "Music/Digital/Intro.mp3", intro);
    }
};

} // namespace

TEST_F(ToolCrc, Crc32PrintsUnsignedDecimals) {
    // With one file only the number is printed, with no name behind it.
    ProgramRun one = runRuzTool({"crc32", ruz::test::dataPath("patch/check.txt")});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_EQ(one.out, "3421780262\n");

    // With several files each line is the CRC, two spaces and the path, in argument order.
    ProgramRun two = runRuzTool({"crc32", game + "art.mul", game + "Map0.mul"});
    EXPECT_EQ(two.exitCode, 0);
    EXPECT_EQ(two.out, crcText(art) + "  " + (game + "art.mul").toLocal8Bit() + "\n" +
                           crcText(map) + "  " + (game + "Map0.mul").toLocal8Bit() + "\n");

    // A missing file gives exit code 1 and its name on stderr, yet the files after it are still
    // printed.
    ProgramRun missing = runRuzTool({"crc32", game + "fehlt.mul", game + "art.mul"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("fehlt.mul"));
    EXPECT_EQ(missing.out, crcText(art) + "  " + (game + "art.mul").toLocal8Bit() + "\n");
}

TEST_F(ToolCrc, MkcrcListsTheGameFolder) {
    // Each line is name|CRC|size| ending in CRLF, with backslashes between folders. The order is
    // case-insensitive: art.mul comes before Map0.mul although 'M' sorts before 'a' in ASCII.
    const QByteArray expected = "art.mul|" + crcText(art) + "|70000|\r\n" + "Map0.mul|" +
                                crcText(map) + "|3|\r\n" + "Music\\Digital\\Intro.mp3|" +
                                crcText(intro) + "|5|\r\n";
    ProgramRun all = runRuzTool({"mkcrc", game});
    EXPECT_EQ(all.exitCode, 0) << all.err.constData();
    EXPECT_EQ(all.out, expected);

    // Names given in other case are found and written with the folder's own spelling, in the order
    // given, not sorted.
    ProgramRun some = runRuzTool({"mkcrc", game, "music\\digital\\intro.mp3", "map0.mul"});
    EXPECT_EQ(some.exitCode, 0) << some.err.constData();
    EXPECT_EQ(some.out, "Music\\Digital\\Intro.mp3|" + crcText(intro) + "|5|\r\nMap0.mul|" +
                            crcText(map) + "|3|\r\n");

    // written to a file, which is not listed itself when it lies in the game folder
    ProgramRun toFile = runRuzTool({"mkcrc", "-o", game + "zz.crc", game});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err.constData();
    EXPECT_EQ(readBytes(game + "zz.crc"), expected);

    // A name outside the folder, an absolute path or a missing file gives exit 1 with nothing on
    // stdout, so no partial list is written.
    for (const QString& outside : QStringList{"..\\launcher\\x", "/etc/passwd", "fehlt.mul"}) {
        ProgramRun bad = runRuzTool({"mkcrc", game, outside});
        EXPECT_EQ(bad.exitCode, 1) << outside.toStdString();
        EXPECT_TRUE(bad.out.isEmpty());
    }
}

TEST_F(ToolCrc, VerifyFindsTheVersionThatMkcrcDescribed) {
    ASSERT_EQ(runRuzTool({"mkcrc", "-o", launcher + "v2.crc", game}).exitCode, 0);
    // v1.crc lists art.mul with CRC 1 and size 70000.
    writeBytes(launcher + "v1.crc", "art.mul|1|70000|\r\n");
    writeBytes(launcher + "CRC32liste.txt",
               "# Versionen\r\nV1|v1.crc|0|patch1|V2|1.0|\r\nV2|v2.crc|1||V2|2.0|\r\n");

    // Exit codes across this test: 0 with the version name when one matches, 1 when none matches,
    // 2 when the list cannot be read.
    ProgramRun found = runRuzTool({"verify", launcher + "CRC32liste.txt", game});
    EXPECT_EQ(found.exitCode, 0) << found.err.constData();
    EXPECT_EQ(found.out, "V2\n");

    // Same size, other bytes, so only the CRC shows the change.
    writeBytes(game + "Map0.mul", "MAP");
    ProgramRun none = runRuzTool({"verify", launcher + "CRC32liste.txt", game});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.isEmpty());

    // A list naming a CRC file that is not there is an error, not a mismatch: exit 2, and that
    // file is named on stderr.
    writeBytes(launcher + "CRC32liste.txt", "V3|v3.crc|1||V3|3.0|\r\n");
    ProgramRun missing = runRuzTool({"verify", launcher + "CRC32liste.txt", game});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(missing.err.contains("v3.crc"));

    // The staff learn which line of which file to mend, wherever in the file it stands.
    for (const QByteArray& line :
         {QByteArray("art.mul|viele|70000|"), QByteArray("art.mul|12345678901234567890123|70000|"),
          QByteArray("art.mul|1|70000"), QByteArray("<html>")}) {
        SCOPED_TRACE(line.constData());
        writeBytes(launcher + "v3.crc", "Map0.mul|1|3|\r\n" + line + "\r\n");
        ProgramRun malformed = runRuzTool({"verify", launcher + "CRC32liste.txt", game});
        EXPECT_EQ(malformed.exitCode, 2);
        EXPECT_TRUE(malformed.err.startsWith("v3.crc, Zeile 2: '")) << malformed.err.constData();
        EXPECT_TRUE(malformed.err.contains("ist kein gültiger Integerwert"))
            << malformed.err.constData();
    }
}

// What a player sends the staff when the launcher finds no base version: the nearest version and
// its differing files, one line each in the CRC file's order.
TEST_F(ToolCrc, VerifyExplainNamesTheNearestVersionAndItsDifferingFiles) {
    // Both files are written before mkcrc, so v2.crc lists five files.
    const QByteArray hues = "hues", verdata(40, 'v');
    writeBytes(game + "hues.mul", hues);
    writeBytes(game + "verdata.mul", verdata);
    ASSERT_EQ(runRuzTool({"mkcrc", "-o", launcher + "v2.crc", game}).exitCode, 0);
    // v1.crc lists four files with CRCs 1 to 4, and leer.crc lists none.
    writeBytes(launcher + "v1.crc", "art.mul|1|70000|\r\nMap0.mul|2|3|\r\nhues.mul|3|4|\r\n"
                                    "Music\\Digital\\Intro.mp3|4|5|\r\n");
    writeBytes(launcher + "leer.crc", "");
    writeBytes(launcher + "CRC32liste.txt", "# Versionen\r\nV0|leer.crc|0|p0|V1|0.9|\r\n"
                                            "V1|v1.crc|0|patch1|V2|1.0|\r\n"
                                            "V2|v2.crc|1||V2|2.0|\r\n");
    const QStringList args{"verify", "--explain", launcher + "CRC32liste.txt", game};

    // a matching version is only named, as without --explain
    ProgramRun found = runRuzTool(args);
    EXPECT_EQ(found.exitCode, 0) << found.err.constData();
    EXPECT_EQ(found.out, "V2\n");

    writeBytes(game + "Map0.mul", "MAP");                  // changed, same size
    QFile::remove(game + "hues.mul");                      // missing
    writeBytes(game + "verdata.mul", QByteArray(41, 'v')); // wrong size
    ProgramRun none = runRuzTool(args);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.err, "No version of the list matches the game folder.\n");
    // Three of V2's five files differ. The size distance is 5 because missing hues.mul counts its
    // 4 listed bytes, verdata.mul 41 against 40 adds 1, and Map0.mul adds 0. The lines follow
    // v2.crc's order.
    EXPECT_EQ(none.out, "Nearest version: V2 (v2.crc), 3 of 5 files differ, 5 bytes apart in size\n"
                        "hues.mul: listed 4 bytes, CRC-32 " +
                            crcText(hues) + "; missing\n" + "Map0.mul: listed 3 bytes, CRC-32 " +
                            crcText(map) + "; found CRC-32 " + crcText("MAP") + "\n" +
                            "verdata.mul: listed 40 bytes, CRC-32 " + crcText(verdata) +
                            "; found 41 bytes\n");

    // without --explain the answer stays as it was
    ProgramRun plain = runRuzTool({"verify", launcher + "CRC32liste.txt", game});
    EXPECT_EQ(plain.exitCode, 1);
    EXPECT_TRUE(plain.out.isEmpty());
}
