// Opening an archive: the end-record search, the central directory, the local headers and the
// header scan of an archive without end record.
#include "zip/vrzip.h"
#include "zip_builder.h"

#include "platform/error.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::zip;
using namespace ruz::test;

namespace {

class ZipDirectory : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString write(const QByteArray& bytes, const QString& name = "a.zip") {
        const QString path = dir.filePath(name);
        writeBytes(path, bytes);
        return path;
    }
    TVRZip& open(const QByteArray& bytes) {
        zip.setFileName(write(bytes));
        zip.setActive(true);
        return zip;
    }
    TVRZip zip;
};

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
    open(buildZip({{.name = "DIDidorid.exe", .data = "MZ tool"},
                   {.name = "maps/map0.pat", .data = QByteArray(5000, 'p'), .flag = 2},
                   {.name = "art/", .data = "", .method = 0, .external = 0x10}},
                  "Patch 5\r\nfor TheQM"));
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_TRUE(zip.Active());
    ASSERT_EQ(zip.EntryList().Count(), 3);
    const TVRZipEntriesEntry& tool = zip.EntryList().Items(0);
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

    zip.setActive(false);
    EXPECT_FALSE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 0);
    EXPECT_TRUE(zip.FileNames().isEmpty());
    EXPECT_TRUE(zip.Comment().isEmpty());
}

TEST_F(ZipDirectory, ClassifiesEntries) {
    struct Case {
        std::uint16_t method, flag;
        TZipCompressionType compression;
        bool encrypted;
    };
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
    open(buildZip(entries));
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
        open(bytes);
        ASSERT_TRUE(zip.IsZipFile());
        ASSERT_EQ(zip.EntryList().Count(), 2);
        if (c.directory) {
            EXPECT_EQ(zip.Comment().join(QString()).size(), c.commentLength);
            EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, LocalSignature);
            // Named like a folder, but the attributes say file.
            EXPECT_FALSE(zip.EntryList().Items(1).Folder);
        } else {
            EXPECT_TRUE(zip.Comment().isEmpty());
            EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, 0u);
            EXPECT_TRUE(zip.EntryList().Items(1).Folder); // the scan goes by the name
            EXPECT_EQ(zip.EntryList().Items(0).CentralRecord.ExternalAttributes, 0x20u);
        }
    }
}

TEST_F(ZipDirectory, EmptyDirectoryIsAnArchiveWithoutEntries) {
    open(buildZip({}));
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 0);
}

TEST_F(ZipDirectory, FilesThatAreNoArchiveOpenAsNothingWithoutError) {
    std::vector<int> changes;
    zip.OnZipChange = [&](TVRZip&, int change) { changes.push_back(change); };
    const QByteArray notArchives[] = {"", "hello", QByteArray(21, 'P'), QByteArray(5000, 'x'),
                                      "PK\x05\x06"};
    for (const QByteArray& bytes : notArchives) {
        changes.clear();
        open(bytes);
        EXPECT_FALSE(zip.IsZipFile());
        EXPECT_FALSE(zip.Active());
        EXPECT_EQ(zip.EntryList().Count(), 0);
        EXPECT_EQ(changes, (std::vector<int>{0, 0, 1})); // the close before, the release, the end
    }
}

TEST_F(ZipDirectory, InvalidTimeAndDateMakesTheDirectoryUnusable) {
    const std::uint32_t invalid[] = {0, (44u << 9 | 13u << 5 | 1u) << 16,
                                     (44u << 9 | 2u << 5 | 30u) << 16 | (24u << 11),
                                     ((44u << 9 | 6u << 5 | 1u) << 16) | 30u};
    for (std::uint32_t t : invalid) {
        open(buildZip({{.name = "a", .data = "a"}, {.name = "b", .data = "b", .dosTime = t}}));
        EXPECT_FALSE(zip.IsZipFile());
        EXPECT_EQ(zip.EntryList().Count(), 0);
    }
}

TEST_F(ZipDirectory, CentralSignatureIsNotTested) {
    open(buildZip({{.name = "a", .data = "a", .centralSignature = 0xDEADBEEF}}));
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Count(), 1);
}

TEST_F(ZipDirectory, MissingLocalHeaderLeavesTheEntryWithAZeroRecord) {
    open(buildZip({{.name = "a", .data = "a", .localHeader = false}, {.name = "b", .data = "b"}}));
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.EntryList().Items(0).LocalRecord.Signature, 0u);
    EXPECT_TRUE(zip.EntryList().Items(0).LocalRecord.FileName.isEmpty());
    EXPECT_EQ(zip.EntryList().Items(1).LocalRecord.Signature, LocalSignature);
}

TEST_F(ZipDirectory, ScanRebuildsATruncatedArchiveFromItsLocalHeaders) {
    QByteArray bytes = buildZip({{.name = "DIDidorid.exe", .data = "MZ"},
                                 {.name = "maps/", .data = "", .method = 0},
                                 {.name = "maps/a.pat", .data = QByteArray(3000, 'a')}});
    bytes.chop(40); // into the central directory: no end record any more
    open(bytes);
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.FileNames(), QStringList({"DIDidorid.exe", "maps\\", "maps\\a.pat"}));
    EXPECT_TRUE(zip.EntryList().Items(1).Folder);
    EXPECT_EQ(zip.DirectoryEnd().RecordsOnDisk, 3);

    // A damaged header ends the scan; what came before stays.
    bytes = buildZip({{.name = "a", .data = "a"},
                      {.name = "b", .data = "b", .dosTime = 0},
                      {.name = "c", .data = "c"}},
                     {}, false);
    open(bytes);
    ASSERT_TRUE(zip.IsZipFile());
    EXPECT_EQ(zip.FileNames(), QStringList({"a"}));
}

TEST_F(ZipDirectory, ScanStopsAtAnEntryWhoseSizesFollowItsData) {
    open(buildZip({{.name = "a.pat", .data = "first"},
                   {.name = "b.pat", .data = QByteArray(100, 'b'), .descriptor = true},
                   {.name = "c.pat", .data = "third"}},
                  {}, false));
    ASSERT_TRUE(zip.IsZipFile());
    ASSERT_EQ(zip.FileNames(), QStringList({"a.pat", "b.pat"}));
    EXPECT_TRUE(zip.EntryList().Items(1).SizesUnknown);
}

TEST_F(ZipDirectory, EventsOfAnOpenAndAClose) {
    std::vector<std::string> events;
    zip.OnZipChange = [&](TVRZip& sender, int change) {
        EXPECT_EQ(&sender, &zip);
        events.push_back("change " + std::to_string(change));
    };
    zip.OnZipOpen = [&](TVRZip&, int current, int total) {
        events.push_back("open " + std::to_string(current) + "/" + std::to_string(total));
    };
    open(buildZip({{.name = "a", .data = "a"}, {.name = "b", .data = "b"}}));
    zip.setActive(false);
    EXPECT_EQ(events, (std::vector<std::string>{"change 0", "open 0/2", "open 1/2", "open 0/2",
                                                "open 1/2", "change 1", "change 0"}));
}

TEST_F(ZipDirectory, HandlerExceptionWhileReadingTheDirectoryMakesItUnusable) {
    zip.OnZipOpen = [](TVRZip&, int, int) { throw std::runtime_error("stop"); };
    open(buildZip({{.name = "a", .data = "a"}}));
    EXPECT_FALSE(zip.IsZipFile());
}

TEST_F(ZipDirectory, ActiveWithoutFileNameDoesNothing) {
    int changes = 0;
    zip.OnZipChange = [&](TVRZip&, int) { ++changes; };
    zip.setActive(true);
    zip.setActive(false);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(zip.Active());
}

TEST_F(ZipDirectory, MissingOrUnopenableFilesRaise) {
    const QString missing = dir.filePath("nothing.zip");
    zip.setFileName(missing);
    try {
        zip.setActive(true);
        FAIL() << "no error";
    } catch (const ruz::Error& e) {
        EXPECT_EQ(e.message(), "File \"" + missing + "\" not found!");
    }
    EXPECT_FALSE(zip.IsZipFile());

    zip.setFileName(dir.path());
    EXPECT_THROW(zip.setActive(true), ruz::Error);
    EXPECT_FALSE(zip.IsZipFile());
}

TEST_F(ZipDirectory, ReadOnlyArchiveOpensForReading) {
    const QString path = write(buildZip({{.name = "a", .data = "a"}}));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    zip.setFileName(path);
    zip.setActive(true);
    EXPECT_TRUE(zip.IsZipFile());
    EXPECT_TRUE(zip.ReadOnly());
    zip.CloseArchive();
    EXPECT_FALSE(zip.ReadOnly());

    zip.setFileName(write(buildZip({{.name = "a", .data = "a"}}), "b.zip"));
    zip.setActive(true);
    EXPECT_FALSE(zip.ReadOnly());
}

TEST_F(ZipDirectory, WriterSettingsAreOnlyStored) {
    EXPECT_EQ(zip.CompressionType(), ctMaximum);
    zip.setCompressionType(ctUnknown);
    EXPECT_EQ(zip.CompressionType(), ctNormal);
    zip.setComponentVersion("9.9");
    EXPECT_EQ(zip.ComponentVersion(), "2.0");
    EXPECT_EQ(zip.OverwriteAction(), oaSkip);
    EXPECT_TRUE(zip.appliesAttributes());
}
