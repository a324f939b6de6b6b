// The choice of the version a game folder is mended to from the file store, and the store's
// naming: tables of comparisons and store answers, no files.
#include "patch/file_store.h"
#include "patch/repair_plan.h"

#include <QHash>

#include <gtest/gtest.h>

#include <vector>

using namespace ruz::patch;
using ruz::DownloadFolder;
using ruz::GameFileName;

namespace {

using Kind = FileDifference::Kind;

FileDifference differs(const QString& name, qint64 crc, qint64 size, Kind kind = Kind::Crc) {
    FileDifference d;
    d.listed = {GameFileName::parse(name), crc, size};
    d.kind = kind;
    return d;
}

VersionComparison version(const QString& name, std::vector<FileDifference> differences,
                          qsizetype fileCount = 3) {
    VersionComparison v;
    v.version = name;
    v.fileCount = fileCount;
    v.differences = std::move(differences);
    return v;
}

} // namespace

TEST(FileStore, NamesAFileByTheNumbersOfItsVersionCrcLine) {
    EXPECT_EQ(DownloadFolder::storedFileName(3421780262u, 9), "3421780262-9.gz");
    EXPECT_EQ(DownloadFolder::storedFileName(0u, 0), "0-0.gz");
    EXPECT_EQ(
        storedFileName(FileEntry{GameFileName::parse("Map0.mul"), 4294967295LL, 2147483647LL}),
        "4294967295-2147483647.gz");
    EXPECT_EQ(DownloadFolder::storedFilePath("1-2.gz"), "RUZivoduvSpeicher/1-2.gz");
    // Entries that no real file has: no stored file can serve them.
    EXPECT_FALSE(storedFileName(FileEntry{GameFileName::parse("a"), -1, 5}));
    EXPECT_FALSE(storedFileName(FileEntry{GameFileName::parse("a"), 4294967296LL, 5}));
    EXPECT_FALSE(storedFileName(FileEntry{GameFileName::parse("a"), 7, -5}));
    // Room for gzip around incompressible data, but no room for an endless answer.
    EXPECT_GE(maxStoredFileSize(0), 18u);
    EXPECT_GE(maxStoredFileSize(100000000), 100000000u + 100000000u / 65535u * 5u + 18u);
    EXPECT_LT(maxStoredFileSize(100000000), 101000000u);
}

TEST(RepairPlan, PicksTheReachableVersionWithTheFewestBytesToFetch) {
    // The store's answers to the size queries: name -> size; absent or <= 0: not held.
    const QHash<QString, qint64> store{{"1-100.gz", 60}, {"2-200.gz", 150}, {"3-300.gz", 40},
                                       {"4-400.gz", 0},  {"5-500.gz", -1},  {"6-600.gz", 90},
                                       {"7-700.gz", 60}};
    struct Case {
        const char* what;
        std::vector<VersionComparison> versions;
        const char* chosen; // nullptr: none
        quint64 bytes;
        qsizetype files;
    };
    const Case cases[] = {
        {"the cheaper of two reachable versions",
         {version("2.5", {differs("a", 2, 200), differs("b", 1, 100)}),
          version("2.4", {differs("a", 3, 300, Kind::Missing)})},
         "2.4",
         40,
         1},
        {"fewer files do not count, bytes do",
         {version("2.5", {differs("a", 6, 600)}),
          version("2.4", {differs("a", 1, 100), differs("b", 3, 300, Kind::Size)})},
         "2.5",
         90,
         1},
        {"a tie goes to the earlier record",
         {version("2.5", {differs("a", 1, 100)}), version("2.4", {differs("b", 7, 700)})},
         "2.5",
         60,
         1},
        {"a version that needs a file the store lacks is passed over, however cheap",
         {version("2.5", {differs("a", 9, 900)}),
          version("2.4", {differs("a", 2, 200), differs("b", 3, 300)})},
         "2.4",
         190,
         2},
        {"a size of 0 or -1 is no stored file",
         {version("2.5", {differs("a", 4, 400)}), version("2.4", {differs("a", 5, 500)})},
         nullptr,
         0,
         0},
        {"an entry no real file has cannot be mended",
         {version("2.5", {differs("a", -3, 300)}), version("2.4", {differs("a", 3, -300)})},
         nullptr,
         0,
         0},
        {"a version without differences needs nothing",
         {version("2.5", {differs("a", 3, 300)}), version("2.4", {})},
         "2.4",
         0,
         0},
        {"a version that lists no file can never match",
         {version("2.5", {}, 0), version("2.4", {differs("a", 3, 300)})},
         "2.4",
         40,
         1},
        {"one stored file that two entries need is fetched once",
         {version("2.5", {differs("a", 2, 200), differs("Data\\a", 2, 200)}),
          version("2.4", {differs("a", 2, 200), differs("b", 3, 300)})},
         "2.5",
         150,
         2},
        {"no versions", {}, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plan = planRepair(c.versions, store);
        if (!c.chosen) {
            EXPECT_FALSE(plan) << c.what;
            continue;
        }
        ASSERT_TRUE(plan) << c.what;
        EXPECT_EQ(plan->version, c.chosen) << c.what;
        EXPECT_EQ(plan->bytesToFetch, c.bytes) << c.what;
        EXPECT_EQ(qsizetype(plan->files.size()), c.files) << c.what;
    }
}

TEST(RepairPlan, ListsTheFilesOfTheChosenVersionInTheOrderOfItsCrcFile) {
    const QHash<QString, qint64> store{{"1-100.gz", 60}, {"2-200.gz", 150}, {"3-300.gz", 40}};
    const std::vector<VersionComparison> versions{
        version("2.5", {differs("Skills.mul", 2, 200), differs("Map0.mul", 9, 900)}),
        version("2.4",
                {differs("Skills.mul", 2, 200, Kind::Size),
                 differs("Data\\hues.mul", 1, 100, Kind::Missing), differs("Map0.mul", 3, 300)})};

    EXPECT_EQ(storeFilesToAsk(versions),
              QStringList({"2-200.gz", "9-900.gz", "1-100.gz", "3-300.gz"}));

    const auto plan = planRepair(versions, store);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "2.4");
    ASSERT_EQ(plan->files.size(), 3u);
    EXPECT_EQ(plan->files[0].listed.name.written(), "Skills.mul");
    EXPECT_EQ(plan->files[0].storedName, "2-200.gz");
    EXPECT_EQ(plan->files[0].storedSize, 150);
    EXPECT_EQ(plan->files[1].listed.name.written(), "Data\\hues.mul");
    EXPECT_EQ(plan->files[1].listed.crc, 1);
    EXPECT_EQ(plan->files[1].listed.size, 100);
    EXPECT_EQ(plan->files[2].storedName, "3-300.gz");
    EXPECT_EQ(plan->bytesToFetch, 250u);
}
