// The CRC files a CRC list names, as the patch cycle, ruz-tool verify and the support report
// find them in the launcher folder.
#include "patch/crc_file.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using ruz::patch::findMalformedEntry;
using ruz::patch::listedCrcFiles;
using ruz::patch::missingCrcFiles;
using ruz::test::writeBytes;

namespace {

class CrcFiles : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString launcher;
    // Comments and blank lines name no file; a name that reaches out of the launcher folder
    // counts as missing, whatever lies at the place it points to.
    const QStringList list{"# Versionen",
                           "V1|v1.crc|0|patch1|V2|1.0|",
                           "",
                           "V2|v2.crc|0|patch2|V3|2.0|",
                           "V3|../v3.crc|0|patch3|V4|3.0|",
                           "V4|sub\\v4.crc|0|patch4|V5|4.0|",
                           "V5|v5.crc|1||V5|5.0|"};

    void SetUp() override {
        launcher = root.filePath("launcher") + "/";
        writeBytes(launcher + "v1.crc", "art.mul|1|70000|\r\n");
        writeBytes(launcher + "v5.crc", "art.mul|1|70000|\r\n");
        writeBytes(root.filePath("v3.crc"), "art.mul|1|70000|\r\n");
        writeBytes(launcher + "sub/v4.crc", "art.mul|1|70000|\r\n");
    }
};

} // namespace

TEST_F(CrcFiles, EachRecordNamesItsFileWithThePathWhereItMayLie) {
    const auto listed = listedCrcFiles(list, launcher);
    ASSERT_EQ(listed.size(), 5);
    const struct {
        QString name;
        QString path;
    } expected[] = {{"v1.crc", launcher + "v1.crc"},
                    {"v2.crc", launcher + "v2.crc"},
                    {"../v3.crc", ""},
                    {"sub\\v4.crc", launcher + "sub/v4.crc"},
                    {"v5.crc", launcher + "v5.crc"}};
    for (qsizetype i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].name, expected[i].name);
        EXPECT_EQ(listed[i].path, expected[i].path) << listed[i].name.toStdString();
    }
}

TEST_F(CrcFiles, MissingAreTheAbsentOnesAndThoseOutsideTheLauncherFolder) {
    EXPECT_EQ(missingCrcFiles(list, launcher), QStringList({"v2.crc", "../v3.crc"}));
    writeBytes(launcher + "v2.crc", "");
    EXPECT_EQ(missingCrcFiles(list, launcher), QStringList({"../v3.crc"}));
    EXPECT_TRUE(missingCrcFiles({"# nur ein Kommentar", ""}, launcher).isEmpty());
}

TEST_F(CrcFiles, AMalformedEntryIsFoundOnlyInAFileOfTheLauncherFolder) {
    EXPECT_FALSE(findMalformedEntry(list, launcher));
    // the file outside the launcher folder is never read
    writeBytes(root.filePath("v3.crc"), "<html>\r\n");
    EXPECT_FALSE(findMalformedEntry(list, launcher));
    writeBytes(launcher + "v5.crc", "art.mul|1|70000|\r\nMap0.mul|viele|3|\r\n");
    const auto malformed = findMalformedEntry(list, launcher);
    ASSERT_TRUE(malformed);
    EXPECT_EQ(malformed->fileName, "v5.crc");
    EXPECT_EQ(malformed->lineNumber, 2);
}
