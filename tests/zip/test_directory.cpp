// Opening an archive: the end-record search, the central directory, the local headers and the
// header scan of an archive without end record.
#include "zip/zip_reader.h"
#include "zip_builder.h"

#include "platform/error.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace ruz::zip;
using namespace ruz::test;

namespace {

// In this fixture, write puts the bytes in a file of the test's temporary folder. open goes
// through write and keeps the newest ZipReader in reader, so a ZipReader& returned by an earlier
// open dangles after a later one.
class ZipDirectory : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QByteArray& bytes, const QString& name = "a.zip") {
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    // The reader of the archive with these bytes; the one opened before is let go first.
    ZipReader& open(const QByteArray& bytes, const OpenProgressHandler& onOpen = {}) {
        // Every open writes over the same a.zip, so the earlier reader is destroyed before its
        // file is rewritten.
        reader.reset();
        reader = std::make_unique<ZipReader>(write(bytes), ExtractSettings{}, onOpen);
        return *reader;
    }
    std::unique_ptr<ZipReader> reader;
};

// Repeatable filler bytes for a seed: each step of a 32-bit linear congruential generator,
// wrapping modulo 2^32, yields its top byte.
QByteArray pseudoRandom(int size, std::uint32_t seed = 1) {
    QByteArray b(size, 0);
    for (int i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        b[i] = static_cast<char>(seed >> 24);
    }
    return b;
}

} // namespace

TEST_F(ZipDirectory, ReadsEntriesInDirectoryOrder) {
    // The third entry is a folder by its external attributes (0x10) with method 0. The comment's
    // CRLF splits it into two lines, and FileNames turns '/' into '\'.
    ZipReader& zip =
        open(buildZip({{.name = "DIDidorid.exe", .data = "MZ tool"},
                       {.name = "maps/map0.pat", .data = QByteArray(5000, 'p'), .flag = 2},
                       {.name = "art/", .data = "", .method = 0, .external = 0x10}},
                      "Patch 5\r\nfor TheQM"));
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.EntryList().Count(), 3);
    const ZipEntry& tool = zip.EntryList().Items(0);
    EXPECT_EQ(tool.CentralRecord.FileName, QByteArray("DIDidorid.exe"));
    EXPECT_EQ(tool.LocalRecord.Signature, LocalSignature);
    EXPECT_EQ(tool.LocalRecord.FileName, QByteArray("DIDidorid.exe"));
    EXPECT_EQ(tool.ModTime, QDateTime(QDate(2024, 6, 1), QTime(12, 30, 10)));
    EXPECT_EQ(tool.Compression, ctNormal);
    EXPECT_FALSE(tool.Folder);
    EXPECT_EQ(zip.EntryList().Items(1).Compression, ctMaximum);
    EXPECT_TRUE(zip.EntryList().Items(2).Folder);
    EXPECT_EQ(zip.FileNames(), QStringList({"DIDidorid.exe", "maps\\map0.pat", "art\\"}));
    EXPECT_EQ(zip.Comment(), QStringList({"Patch 5", "for TheQM"}));
}

TEST_F(ZipDirectory, ClassifiesEntries) {
    struct Case {
        std::uint16_t method, flag;
        TZipCompressionType compression;
        bool encrypted;
    };
    // In this table only methods 8 and 9 take a level, from flag bits 1 and 2 (0 normal, 2
    // maximum, 4 fast, 6 super fast). Methods 0 and 12 give ctUnknown, and flag bit 0 marks the
    // entry as encrypted.
    const Case cases[] = {{8, 0, ctNormal, false},   {8, 2, ctMaximum, false},
                          {8, 4, ctFast, false},     {8, 6, ctSuperFast, false},
                          {9, 2, ctMaximum, false},  {0, 0, ctUnknown, false},
                          {12, 0, ctUnknown, false}, {8, 1, ctNormal, true}};
    std::vector<TestEntry> entries;
    for (const Case& c : cases)
        entries.push_back({.name = "f",
                           .data = "x",
                           .method = c.method,
                           .flag = c.flag,
                           .stored = QByteArray("x")});
    ZipReader& zip = open(buildZip(entries));
    ASSERT_EQ(zip.EntryList().Count(), int(std::size(cases)));
    for (int i = 0; i < zip.EntryList().Count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(zip.EntryList().Items(i).Compression, cases[i].compression);
        EXPECT_EQ(zip.EntryList().Items(i).Encrypted, cases[i].encrypted);
    }
}

// The end record is searched backwards from the end in three passes of growing reach; a comment
// too long for every pass that runs leaves the archive to the header scan.
TEST_F(ZipDirectory, FindsTheEndRecordBehindCommentsOfEveryPass) {
    struct Case {
        int commentLength;
        int padding; // stored bytes that make the archive larger
        bool directory;
    };
    // The comment lengths sit on each side of the reaches 256 and 1280, and the padding sets the
    // archive's size, which decides whether passes 2 and 3 run at all. A 65535-byte comment is
    // still found; a 66561-byte one never is.
    const Case cases[] = {
        {0, 0, true},          {256, 0, true},      {257, 2000, true},
        {1280, 2000, true},    {1281, 70000, true}, {65535, 1000, true},
        {66561, 70000, false}, {300, 100, false}, // about 500 bytes: pass 2 does not run
        {1281, 100, false},                       // below 65536 bytes: pass 3 does not run
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commentLength);
        QByteArray comment(c.commentLength, 'c');
        if (!comment.isEmpty())
            comment[0] = 'P'; // a lone 'P' must not hide the record
        const QByteArray bytes =
            buildZip({{.name = "pad.bin", .data = pseudoRandom(c.padding), .method = 0},
                      {.name = "dir/", .data = "", .method = 0, .external = 0}},
                     comment);
        // Either way the archive opens with the same two entries: through the directory, or
        // through the header scan.
        ZipReader& zip = open(bytes);
        ASSERT_TRUE(zip.IsZipFile());
        ASSERT_EQ(zip.EntryList().Count(), 2);
        if (c.directory) {
            EXPECT_EQ(zip.Comment().join(QString()).size(), c.commentLength);
            EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, LocalSignature);
            // Named like a folder, but the attributes say file.
            EXPECT_FALSE(zip.EntryList().Items(1).Folder);
        } else {
            // The scan knows no comment and reads no local signature into the record. It marks a
            // name ending in '/' as a folder and gives the entries the attributes 0x20.
            EXPECT_TRUE(zip.Comment().isEmpty());
            EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, 0u);
            EXPECT_TRUE(zip.EntryList().Items(1).Folder); // the scan goes by the name
            EXPECT_EQ(zip.EntryList().Items(0).CentralRecord.ExternalAttributes, 0x20u);
        }
    }
}

TEST_F(ZipDirectory, EmptyDirectoryIsAnArchiveWithoutEntries) {
    ZipReader& zip = open(buildZip({}));
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 0);
}

TEST_F(ZipDirectory, FilesThatAreNoArchiveOpenAsNothingWithoutError) {
    // The cases are: nothing at all; plain text; 21 bytes, one fewer than the smallest end record
    // of 22; 5000 bytes with no signature; and an end-record signature with nothing after it.
    const QByteArray notArchives[] = {"", "hello", QByteArray(21, 'P'), QByteArray(5000, 'x'),
                                      "PK\x05\x06"};
    for (const QByteArray& bytes : notArchives) {
        ZipReader& zip = open(bytes);
        EXPECT_FALSE(zip.IsZipFile());
        EXPECT_EQ(zip.EntryList().Count(), 0);
        EXPECT_TRUE(zip.FileNames().isEmpty());
        EXPECT_TRUE(zip.Comment().isEmpty());
    }
}

TEST_F(ZipDirectory, InvalidTimeAndDateMakesTheDirectoryUnusable) {
    // Read as a DOS date and time in the high and low halves, these are: a zero date, month 13,
    // February 30 with hour 24, and a seconds field of 30, which means 60 s.
    const std::uint32_t invalid[] = {0, (44u << 9 | 13u << 5 | 1u) << 16,
                                     (44u << 9 | 2u << 5 | 30u) << 16 | (24u << 11),
                                     ((44u << 9 | 6u << 5 | 1u) << 16) | 30u};
    for (std::uint32_t t : invalid) {
        // A bad time on the second entry fails the whole archive, not just that entry.
        ZipReader& zip =
            open(buildZip({{.name = "a", .data = "a"}, {.name = "b", .data = "b", .dosTime = t}}));
        EXPECT_FALSE(zip.IsZipFile());
        EXPECT_EQ(zip.EntryList().Count(), 0);
    }
}

TEST_F(ZipDirectory, CentralSignatureIsNotTested) {
    ZipReader& zip = open(buildZip({{.name = "a", .data = "a", .centralSignature = 0xDEADBEEF}}));
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 1);
}

TEST_F(ZipDirectory, MissingLocalHeaderLeavesTheEntryWithAZeroRecord) {
    // Entry a has no local header at its offset, so its LocalRecord stays zeroed while b's is read
    // normally.
    ZipReader& zip = open(
        buildZip({{.name = "a", .data = "a", .localHeader = false}, {.name = "b", .data = "b"}}));
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, 0u);
    EXPECT_TRUE(zip.EntryList().Items(0).LocalRecord.FileName.isEmpty());
    EXPECT_EQ(zip.EntryList().Items(1).LocalRecord.Signature, LocalSignature);
}

TEST_F(ZipDirectory, ScanRebuildsATruncatedArchiveFromItsLocalHeaders) {
    QByteArray bytes = buildZip({{.name = "DIDidorid.exe", .data = "MZ"},
                                 {.name = "maps/", .data = "", .method = 0},
                                 {.name = "maps/a.pat", .data = QByteArray(3000, 'a')}});
    // Cutting 40 bytes removes the end record and part of the directory, so the reader falls back
    // to the header scan, which also fills RecordsOnDisk with the count it found.
    bytes.chop(40); // into the central directory: no end record any more
    ZipReader* zip = &open(bytes);
    ASSERT_TRUE(zip->IsZipFile());
    EXPECT_EQ(zip->FileNames(), QStringList({"DIDidorid.exe", "maps\\", "maps\\a.pat"}));
    EXPECT_TRUE(zip->EntryList().Items(1).Folder);
    EXPECT_EQ(zip->DirectoryEnd().RecordsOnDisk, 3);

    // A damaged header ends the scan; what came before stays.
    bytes = buildZip({{.name = "a", .data = "a"},
                      {.name = "b", .data = "b", .dosTime = 0},
                      {.name = "c", .data = "c"}},
                     {}, false);
    // dosTime 0, which InvalidTimeAndDate rejects, stops the scan at b, so c is never reached even
    // though its header is intact.
    zip = &open(bytes);
    ASSERT_TRUE(zip->IsZipFile());
    EXPECT_EQ(zip->FileNames(), QStringList({"a"}));
}

TEST_F(ZipDirectory, ScanStopsAtAnEntryWhoseSizesFollowItsData) {
    // b's sizes come after its data in a descriptor, so the scan cannot tell where c begins: it
    // keeps b, marked SizesUnknown, and stops.
    ZipReader& zip =
        open(buildZip({{.name = "a.pat", .data = "first"},
                       {.name = "b.pat", .data = QByteArray(100, 'b'), .descriptor = true},
                       {.name = "c.pat", .data = "third"}},
                      {}, false));
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.FileNames(), QStringList({"a.pat", "b.pat"}));
    EXPECT_TRUE(zip.EntryList().Items(1).SizesUnknown);
}

// The directory is read once for the records and once for their local headers.
TEST_F(ZipDirectory, ProgressOfAnOpen) {
    std::vector<std::string> events;
    open(buildZip({{.name = "a", .data = "a"}, {.name = "b", .data = "b"}}),
         [&](int current, int total) {
             events.push_back("open " + std::to_string(current) + "/" + std::to_string(total));
         });
    // In each of the two rounds, the handler gets the index about to be read and the total,
    // starting at 0.
    EXPECT_EQ(events, (std::vector<std::string>{"open 0/2", "open 1/2", "open 0/2", "open 1/2"}));
}

TEST_F(ZipDirectory, HandlerExceptionWhileReadingTheDirectoryMakesItUnusable) {
    // The exception does not leave the constructor; it only leaves the archive unopened.
    ZipReader& zip = open(buildZip({{.name = "a", .data = "a"}}),
                          [](int, int) { throw std::runtime_error("stop"); });
    EXPECT_FALSE(zip.IsZipFile());
}

TEST_F(ZipDirectory, MissingOrUnopenableFilesRaise) {
    const QString missing = dir.filePath("nothing.zip");
    try {
        ZipReader zip(missing);
        FAIL() << "no error";
    } catch (const ruz::Error& e) {
        // The message quotes the full path that was asked for.
        EXPECT_EQ(e.message(), "File \"" + missing + "\" not found!");
    }

    // A folder exists but cannot be read as a file, and it also raises ruz::Error.
    EXPECT_THROW(ZipReader{dir.path()}, ruz::Error);
}

TEST_F(ZipDirectory, ReadOnlyArchiveOpensForReading) {
    const QString path = write(buildZip({{.name = "a", .data = "a"}}));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    {
        ZipReader zip(path);
        EXPECT_TRUE(zip.IsZipFile());
        EXPECT_TRUE(zip.ReadOnly());
    }

    // A second name is needed because a.zip is now read-only and writeBytes could not open it for
    // writing.
    ZipReader zip(write(buildZip({{.name = "a", .data = "a"}}), "b.zip"));
    EXPECT_FALSE(zip.ReadOnly());
}

TEST_F(ZipDirectory, ExtractionSettingsByDefault) {
    ZipReader& zip = open(buildZip({{.name = "a", .data = "a"}}));
    EXPECT_EQ(zip.settings().overwriteAction, oaSkip);
    EXPECT_TRUE(zip.settings().applyAttributes);
}
