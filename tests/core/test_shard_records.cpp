/*
 * Tests the three pipe-separated records read from shard files: version records, CRC list records
 * and per-file CRC entries. Each parse turns a line into named fields, and format writes them
 * back. Well-formed lines must return byte for byte, missing fields read as empty, and bad entries
 * throw ruz::Error with the German message that names the fault.
 */
#include "core/game_file_name.h"
#include "core/shard_records.h"
#include "platform/error.h"

#include <gtest/gtest.h>

using ruz::CrcFileEntry;
using ruz::CrcListRecord;
using ruz::VersionRecord;

// The records as the tests' shards write them: each parses and formats to the same bytes.
TEST(ShardRecords, RoundTripByteForByte) {
    // The cases include empty fields and a '#' inside a field, so format must keep empty fields
    // and must not treat '#' as a comment.
    for (const QString line :
         {"1.2|client.exe|client1024.exe|", "2.4|a|b|", "1.2|||", "2.6|x#1|d|"}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(VersionRecord::parse(line).format(), line);
    }
    for (const QString line : {"A|a.crc|0|patchA|B|1.0|", "B|b.crc|0|patchB|C|1.1|",
                               "C|c.crc|1||C|1.2|", "V1|v1.crc|0|p|V2|1|", "V2|v2.crc|1|||2|"}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(CrcListRecord::parse(line).format(), line);
    }
    // 4294967295 passes in the CRC field, and 2147483647 in the last field, while 3000000000 fails
    // there. So the CRC is read as an unsigned 32-bit value and the last number as a signed one.
    for (const QString line : {"art.mul|3421780262|9|", "Data\\hues.mul|0|0|",
                               "Music\\Digital\\a b.mp3|4294967295|2147483647|"}) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_EQ(CrcFileEntry::parse(line).format(), line);
    }
}

// Fields by name, read as the launcher always has: trimmed, empty where no '|' follows.
TEST(ShardRecords, FieldsByName) {
    // Spaces around each field are trimmed, and the text after the sixth '|' is ignored. A third
    // field of 0 means not ready, and 1 means playable.
    const CrcListRecord r = CrcListRecord::parse(" A | a.crc |0| patchA |B| 1.0 |rest");
    EXPECT_EQ(r.version, "A");
    EXPECT_EQ(r.crcFile, "a.crc");
    EXPECT_TRUE(r.isNotReady());
    EXPECT_FALSE(r.isPlayable());
    EXPECT_EQ(r.patch, "patchA");
    EXPECT_EQ(r.nextVersion, "B");
    EXPECT_EQ(r.recordedVersion, "1.0");
    // No '|' follows the sixth field here, so recordedVersion reads as empty.
    const CrcListRecord cut = CrcListRecord::parse("C|c.crc|1||C|");
    EXPECT_TRUE(cut.isPlayable());
    EXPECT_EQ(cut.recordedVersion, "");
    // Neither 0 nor 1: ready, and still patched.
    const CrcListRecord two = CrcListRecord::parse("A|a.crc|2|patchA|A|1.0|");
    EXPECT_FALSE(two.isPlayable());
    EXPECT_FALSE(two.isNotReady());
    // Only two '|' appear, so the third field is empty rather than "d".
    const VersionRecord v = VersionRecord::parse(" 2.5 |c|d");
    EXPECT_EQ(v.version, "2.5");
    EXPECT_EQ(v.clientProgram, "c");
    EXPECT_EQ(v.client1024Program, "");
}

// Lines of a version CRC file that are no entry, with the message each gives.
TEST(ShardRecords, MalformedCrcFileLines) {
    // Numbers must be plain decimal within range. Hex and an empty field are rejected, and
    // "<html>" fails on its empty CRC field. A name must be relative and stay inside the game
    // folder, with no leading separator, drive or "..".
    struct Case {
        QString line;
        QString message;
    } cases[] = {
        {"art.mul|x|9|", "'x' ist kein gültiger Integerwert"},
        {"art.mul|12|3000000000|", "'3000000000' ist kein gültiger Integerwert"},
        {"art.mul|0x1F|3|", "'0x1F' ist kein gültiger Integerwert"},
        {"art.mul|12|", "'' ist kein gültiger Integerwert"},
        {"<html>", "'' ist kein gültiger Integerwert"},
        {"..\\x|1|2|", "Der Dateiname \"..\\x\" führt aus dem Spielordner heraus"},
        {"\\x|1|2|", "Der Dateiname \"\\x\" beginnt im Wurzelordner"},
        {"/x|1|2|", "Der Dateiname \"/x\" beginnt im Wurzelordner"},
        {"C:\\x|1|2|", "Der Dateiname \"C:\\x\" nennt ein Laufwerk"},
        {"|1|2|", "Der Dateiname ist leer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        try {
            CrcFileEntry::parse(c.line);
            // Reaching this line means the parse returned instead of throwing.
            ADD_FAILURE() << "accepted";
        } catch (const ruz::Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}
