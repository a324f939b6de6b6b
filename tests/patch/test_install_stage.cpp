// The install's plan and its questions: which files an install into a folder fetches, what it
// costs on the disk, and which folders are installed into. Tables of entries and store answers,
// and real folders for the folder test.
#include "patch/file_store.h"
#include "patch/install_stage.h"
#include "support/test_support.h"

#include <QDir>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ruz::patch;
using ruz::GameFileName;
using ruz::GameFolder;
using ruz::LauncherFolder;

namespace {

FileEntry entry(const QString& name, qint64 crc, qint64 size) {
    return {GameFileName::parse(name), crc, size};
}

FileDifference missing(const FileEntry& listed) {
    FileDifference d;
    d.listed = listed;
    d.kind = FileDifference::Kind::Missing;
    return d;
}

} // namespace

// Every file the folder lacks comes from the store, each stored file fetched once; the disk must
// hold the files placed and the two largest stored files beside the launcher: one inflated while
// the next arrives.
TEST(InstallPlan, FetchesWhatTheFolderLacksAndCountsTheSpaceItNeeds) {
    const FileEntry map = entry("Map0.mul", 11, 1000);
    const FileEntry copy = entry("Data\\Map0Copy.mul", 11, 1000); // the same content
    const FileEntry skills = entry("Skills.mul", 22, 50);
    const QList<FileEntry> entries{map, copy, skills};
    const QHash<QString, qint64> sizes{{*storedFileName(map), 400}, {*storedFileName(skills), 30}};

    const auto all =
        planInstall("A", entries, {missing(map), missing(copy), missing(skills)}, sizes);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->plan.files.size(), 3u);
    EXPECT_EQ(all->fetchBytes(), 430u);
    EXPECT_EQ(all->gameBytes, 2050u);
    EXPECT_EQ(all->neededBytes, 2050u + 400u + 30u);

    // Skills.mul placed by an earlier run: only the maps are left.
    const auto rest = planInstall("A", entries, {missing(map), missing(copy)}, sizes);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->plan.files.size(), 2u);
    EXPECT_EQ(rest->fetchBytes(), 400u);
    EXPECT_EQ(rest->gameBytes, 2050u);

    // A store without Skills.mul's stored file cannot install.
    EXPECT_FALSE(
        planInstall("A", entries, {missing(map), missing(skills)}, {{*storedFileName(map), 400}}));
    // Nor can a version that lists nothing.
    EXPECT_FALSE(planInstall("A", {}, {}, sizes));
}

TEST(InstallPlan, MissingSpaceIsWhatTheDiskLacks) {
    InstallOffer offer;
    offer.neededBytes = 5000;
    const struct {
        qint64 free;
        quint64 missing;
    } cases[] = {{-1, 0}, {5000, 0}, {9000, 0}, {1200, 3800}, {0, 5000}};
    for (const auto& c : cases) {
        offer.freeBytes = c.free;
        EXPECT_EQ(offer.missingBytes(), c.missing) << c.free;
    }
}

// Only a folder that holds nothing, or does not exist yet, is installed into; the record of an
// install under way names the one folder it was begun in.
TEST(InstallPlan, OnlyEmptyOrMissingFoldersAndTheOneUnderWay) {
    QTemporaryDir dir;
    const QString root = dir.path() + "/";
    ASSERT_TRUE(QDir().mkpath(root + "leer"));
    ASSERT_TRUE(QDir().mkpath(root + "voll"));
    ruz::test::writeBytes(root + "voll/.versteckt", "x");
    ruz::test::writeBytes(root + "datei", "x");
    EXPECT_TRUE(isEmptyOrMissingFolder(root + "leer/"));
    EXPECT_TRUE(isEmptyOrMissingFolder(root + "neu/UO/"));
    EXPECT_FALSE(isEmptyOrMissingFolder(root + "voll/"));
    EXPECT_FALSE(isEmptyOrMissingFolder(root + "datei"));
    EXPECT_FALSE(isEmptyOrMissingFolder(""));

    const LauncherFolder launcher(root);
    const GameFolder game(root + "voll/");
    EXPECT_FALSE(installUnderWay(launcher, game));
    recordInstallUnderWay(launcher, game);
    EXPECT_TRUE(installUnderWay(launcher, game));
    EXPECT_FALSE(installUnderWay(launcher, GameFolder(root + "leer/")));
    removeInstallRecord(launcher);
    EXPECT_FALSE(installUnderWay(launcher, game));
}
