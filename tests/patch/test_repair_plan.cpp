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

// The ways through the list to the current version: the patch archives after each version, and a
// way that breaks leaves its version out.
TEST(RepairPlan, TheWayFromEachVersionToTheCurrentOneNamesItsPatches) {
    const QStringList list{"# Versionen",
                           "A|a.crc|0|patchA|B|1.0|",
                           "B|b.crc|0|patchB|C|1.1|",
                           "C|c.crc|1||C|1.2|",
                           "X|x.crc|0||C|0.9|",        // no patch name
                           "Y|y.crc|0|patchY|Q|0.8|",  // a next version the list lacks
                           "Z|z.crc|0|patchZ|Z|0.7|"}; // a circle
    const QHash<QString, QStringList> ways = patchesToCurrent(list);
    EXPECT_EQ(ways.size(), 3);
    EXPECT_EQ(ways.value("A"), (QStringList{"patchA", "patchB"}));
    EXPECT_EQ(ways.value("B"), QStringList{"patchB"});
    EXPECT_TRUE(ways.contains("C"));
    EXPECT_TRUE(ways.value("C").isEmpty());

    const QHash<QString, quint64> bytes =
        patchBytesToCurrent(ways, {{"patchA", 500}, {"patchB", 0}});
    EXPECT_EQ(bytes, (QHash<QString, quint64>{{"C", 0}})); // patchB is not on the server
    EXPECT_EQ(patchBytesToCurrent(ways, {{"patchA", 500}, {"patchB", 700}}),
              (QHash<QString, quint64>{{"A", 1200}, {"B", 700}, {"C", 0}}));
}

// Every byte to the current version counts. A 1.1 folder with one lost and one damaged file:
// mending 1.0 fetches less from the store but needs 1.1's patch after it, so 1.1 is taken; where
// the store can mend the current version, it is taken whatever an older one would cost.
TEST(RepairPlan, CountsThePatchesAfterAVersionAndPrefersTheCurrentOne) {
    const QHash<QString, qint64> store{{"1-100.gz", 2000},
                                       {"2-200.gz", 2100},
                                       {"3-300.gz", 2200},
                                       {"4-400.gz", 3000},
                                       {"5-500.gz", 3390}};
    const std::vector<VersionComparison> all{
        version("A", {differs("a", 1, 100), differs("b", 2, 200), differs("c", 3, 300)}),
        version("B", {differs("a", 4, 400), differs("b", 5, 500)}),
    };
    // By store bytes alone, A (6300) is nearer than B (6390).
    EXPECT_EQ(planRepair(all, store)->version, "A");
    const QHash<QString, quint64> afterwards{{"A", 6500}, {"B", 0}};
    const auto plan = planRepair(all, store, afterwards);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->version, "B");
    EXPECT_EQ(plan->bytesToFetch, 6390u);
    EXPECT_EQ(plan->patchBytes, 0u);

    // Between two older versions the fewest bytes in all win; one that cannot reach the current
    // version is never chosen.
    const std::vector<VersionComparison> older{
        version("A", {differs("a", 1, 100)}), // 2000 + 9000
        version("B", {differs("a", 2, 200)}), // 2100 + 100
        version("U", {differs("a", 3, 300)}), // unreachable
        version("C", {differs("a", 9, 900)}), // current, not in the store
    };
    const QHash<QString, quint64> ways{{"A", 9000}, {"B", 100}, {"C", 0}};
    EXPECT_EQ(planRepair(older, store, ways)->version, "B");
    const std::vector<RepairPlan> candidates = repairCandidates(older, store, ways);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].totalBytes(), 11000u);
    EXPECT_EQ(candidates[1].totalBytes(), 2200u);
    EXPECT_FALSE(planRepair({version("U", {differs("a", 3, 300)})}, store, ways));
}
