// The nearest version of the CRC list and its differing files, over real CRC and game files.
#include "crc_files.h"
#include "patch/nearest_version.h"
#include "platform/error.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

using namespace ruz::patch;
using namespace ruz::test;

namespace {

class NearestVersion : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString launcher = root.filePath("launcher") + "/", game = root.filePath("game") + "/";
    InstallationCheck check{ruz::LauncherFolder(launcher), ruz::GameFolder(game)};
    const QByteArray art = QByteArray(5000, 'a'), map = QByteArray(700, 'm'), hues = "hues";

    void SetUp() override {
        QDir().mkpath(launcher);
        writeBytes(game + "art.mul", art);
        writeBytes(game + "map0.mul", map);
        writeBytes(game + "Data/hues.mul", hues);
    }

    static QString entry(const QString& name, const QByteArray& bytes) {
        return crcLine(name, bytes);
    }
    void crcFile(const QString& name, const QStringList& lines) {
        writeCrcFile(launcher + name, lines);
    }
    std::optional<VersionComparison> nearest(const QStringList& list) {
        return nearestVersion(check, list);
    }
};

} // namespace

// Each case: two versions against the same game folder; which one is nearer.
TEST_F(NearestVersion, FewestFilesThenFewestBytesThenTheEarlierRecord) {
    const QString artOk = entry("art.mul", art), mapOk = entry("map0.mul", map),
                  huesOk = entry("Data\\hues.mul", hues);
    const QString artCrc = QStringLiteral("art.mul|%1|5000|").arg(zlibCrc(art) ^ 1);
    const QString artSmall = QStringLiteral("art.mul|%1|4990|").arg(zlibCrc(art));
    const QString artLarge = QStringLiteral("art.mul|%1|9000|").arg(zlibCrc(art));
    const QString mapGone = "map1.mul|1|700|";
    struct Case {
        const char* what;
        QStringList first, second;
        const char* expected;
        int differences;
        quint64 bytes;
    };
    const std::vector<Case> cases = {
        {"fewer differing files", {artCrc, mapGone, huesOk}, {artLarge, mapOk}, "B", 1, 4000},
        {"same count, fewer bytes by size", {artLarge, huesOk}, {artSmall, mapOk}, "B", 1, 10},
        {"a changed file of the listed size weighs nothing", {artSmall}, {artCrc}, "B", 1, 0},
        {"a missing file weighs its listed size", {mapGone}, {artSmall, huesOk}, "B", 1, 10},
        {"a tie keeps the earlier record", {artCrc, mapOk}, {huesOk, artCrc}, "A", 1, 0},
        {"an empty CRC file never counts", {}, {artCrc, mapGone}, "B", 2, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        crcFile("a.crc", c.first);
        crcFile("b.crc", c.second);
        const auto n = nearest({"# Versionen", "A|a.crc|0|pa|B|1|", "", "B|b.crc|1||B|2|"});
        ASSERT_TRUE(n.has_value());
        EXPECT_EQ(n->version, c.expected);
        EXPECT_EQ(n->differences.size(), std::size_t(c.differences));
        EXPECT_EQ(n->differingBytes, c.bytes);
    }
}

// Two versions just as near: the report shows the first and names the other, so the staff do not
// take the choice for a verdict.
TEST_F(NearestVersion, ReportNamesTheVersionsThatAreEquallyNear) {
    crcFile("a.crc", {entry("art.mul", art), "map1.mul|1|700|"});
    crcFile("b.crc", {entry("art.mul", art), "map2.mul|1|700|"});
    const auto n = nearest({"A|a.crc|0|pa|B||", "B|b.crc|1|||B|"});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->version, "A");
    EXPECT_EQ(n->equallyNear, QStringList{"B"});
    EXPECT_EQ(describeComparison(*n).value(1), "Equally near: B (the first in the list is shown)");
}

TEST_F(NearestVersion, NothingWhenNoVersionListsAFile) {
    crcFile("a.crc", {});
    EXPECT_FALSE(nearest({}).has_value());
    EXPECT_FALSE(nearest({"# nur Kommentar|a.crc|0|p|B|1|", "A|a.crc|0|p|B|1|"}).has_value());
    // a CRC file name that leaves the launcher folder names no version
    writeBytes(root.filePath("outside.crc"), entry("art.mul", art).toLatin1());
    EXPECT_FALSE(nearest({"A|..\\outside.crc|0|p|B|1|"}).has_value());
}

// One file changed, one missing, one of the wrong size, one that matches: the report names the
// three in the order of the CRC file and says what is listed and what is there.
TEST_F(NearestVersion, ReportListsEachDifferingFileInTheCrcFilesOrder) {
    const QByteArray listedMap(700, 'M');
    crcFile("v2.crc", {"Data\\hues.mul|11|12|", entry("art.mul", art), entry("map0.mul", listedMap),
                       "verdata.mul|4711|300|"});
    const auto n = nearest({"V2|v2.crc|1||V2|2.0|"});
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(
        describeComparison(*n),
        (QStringList{"Nearest version: V2 (v2.crc), 3 of 4 files differ, 308 bytes apart in size",
                     "Data\\hues.mul: listed 12 bytes, CRC-32 11; found 4 bytes",
                     QStringLiteral("map0.mul: listed 700 bytes, CRC-32 %1; found CRC-32 %2")
                         .arg(zlibCrc(listedMap))
                         .arg(zlibCrc(map)),
                     "verdata.mul: listed 300 bytes, CRC-32 4711; missing"}));
}

// The verification has read art.mul and map0.mul already; the report reads no file again, and
// a file of another size not at all.
TEST_F(NearestVersion, ReadsEachGameFileOnceWithTheVerification) {
    crcFile("v1.crc", {entry("art.mul", art), "map0.mul|1|700|", "Data\\hues.mul|1|5|"});
    crcFile("v2.crc", {entry("map0.mul", map), "art.mul|2|5000|"});
    const QStringList list{"V1|v1.crc|0|p|V2|1|", "V2|v2.crc|1||V2|2|"};
    ASSERT_EQ(check.installedVersion(list), "");
    const int hashed = check.statistics().filesHashed;
    EXPECT_EQ(hashed, 2);

    const auto n = nearest(list);
    ASSERT_TRUE(n.has_value());
    EXPECT_EQ(n->version, "V2");
    EXPECT_EQ(check.statistics().filesHashed, hashed);
}

TEST_F(NearestVersion, MalformedEntriesAndUnreadableFilesRaiseErrors) {
    crcFile("v1.crc", {"art.mul|viele|5000|"});
    EXPECT_THROW(nearest({"V1|v1.crc|1||V1|1|"}), ruz::Error);
    if (::geteuid() != 0) { // root reads a file whatever its mode
        crcFile("v1.crc", {"art.mul|1|5000|"});
        ASSERT_TRUE(QFile::setPermissions(game + "art.mul", QFileDevice::Permissions()));
        EXPECT_THROW(nearest({"V1|v1.crc|1||V1|1|"}), ruz::Error);
    }
}
