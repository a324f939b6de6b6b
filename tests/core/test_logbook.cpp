#include "core/logbook.h"
#include "platform/error.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ruz::appendLogEntry;
using ruz::logTimestamp;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {
const QDateTime When(QDate(2026, 12, 14), QTime(13, 45, 7));
}

TEST(Logbook, TimestampFormat) {
    EXPECT_EQ(logTimestamp(When), "14.12.2026, 13:45:07");
    EXPECT_EQ(logTimestamp(QDateTime(QDate(2027, 1, 2), QTime(3, 4, 5))), "02.01.2027, 03:04:05");
}

TEST(Logbook, AppendsToExistingFilesAsLines) {
    struct Case {
        const char* name;
        QByteArray before;
        QString message;
        QByteArray after;
    } cases[] = {
        {"new file",
         {},
         "UO-Installationspfad wurde nicht eingegeben (Timer1)",
         "14.12.2026, 13:45:07 UO-Installationspfad wurde nicht eingegeben (Timer1)\r\n"},
        {"N lines", "a\r\nb\r\n", "x", "a\r\nb\r\n14.12.2026, 13:45:07 x\r\n"},
        {"last line without break", "a\r\nb", "x", "a\r\nb\r\n14.12.2026, 13:45:07 x\r\n"},
        {"message ending in CR LF",
         {},
         "Fehler (DosCommand1nNewline)\r\n",
         "14.12.2026, 13:45:07 Fehler (DosCommand1nNewline)\r\n\r\n"},
        {"umlauts in the code page",
         {},
         "Prüfung",
         "14.12.2026, 13:45:07 Pr\xfc"
         "fung\r\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Errorlog.dat");
        if (!c.before.isNull())
            writeBytes(path, c.before);
        appendLogEntry(path, c.message, When);
        EXPECT_EQ(readBytes(path), c.after) << c.name;
    }
}

TEST(Logbook, EmptyLineFromAMessageSurvivesLaterAppends) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Errorlog.dat");
    appendLogEntry(path, "first\r\nTool output", When);
    appendLogEntry(path, "second", When);
    appendLogEntry(path, "third", When);
    EXPECT_EQ(readBytes(path), QByteArray("14.12.2026, 13:45:07 first\r\nTool output\r\n"
                                          "14.12.2026, 13:45:07 second\r\n"
                                          "14.12.2026, 13:45:07 third\r\n"));
    QTemporaryDir dir2;
    const QString path2 = dir2.filePath("Errorlog.dat");
    appendLogEntry(path2, "ends\r\n", When);
    appendLogEntry(path2, "next", When);
    EXPECT_EQ(readBytes(path2),
              QByteArray("14.12.2026, 13:45:07 ends\r\n\r\n14.12.2026, 13:45:07 next\r\n"));
}

TEST(Logbook, FoundWhateverTheCaseOfItsName) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("ERRORLOG.DAT"), "old\r\n");
    appendLogEntry(dir.filePath("Errorlog.dat"), "x", When);
    EXPECT_EQ(readBytes(dir.filePath("ERRORLOG.DAT")),
              QByteArray("old\r\n14.12.2026, 13:45:07 x\r\n"));
}

TEST(Logbook, LeavesEarlierLinesAsTheyAreAndKeepsTheFilesForm) {
    struct Case {
        const char* name;
        QByteArray before;
        QString message;
        QByteArray after;
    } cases[] = {
        // Earlier lines are not read back: their breaks stay as an older program wrote them.
        {"lone LF and CR inside", "a\nb\rc\r\n", "x", "a\nb\rc\r\n14.12.2026, 13:45:07 x\r\n"},
        {"last line ended by a lone CR", "a\r", "x", "a\r\n14.12.2026, 13:45:07 x\r\n"},
        {"UTF-8 file", "\xEF\xBB\xBF\xD0\x9F\r\n", "Prüfung",
         "\xEF\xBB\xBF\xD0\x9F\r\n14.12.2026, 13:45:07 Pr\xC3\xBC"
         "fung\r\n"},
        {"byte-order mark alone", "\xEF\xBB\xBF", "x",
         "\xEF\xBB\xBF"
         "14.12.2026, 13:45:07 x\r\n"},
        {"a line Windows-1252 cannot hold turns the file into UTF-8",
         "Pr\xfc"
         "fung\r\nalt",
         QString::fromUtf8("Ordner \xD0\x9F"),
         "\xEF\xBB\xBFPr\xC3\xBC"
         "fung\r\nalt\r\n14.12.2026, 13:45:07 Ordner \xD0\x9F\r\n"},
        {"new file for such a line",
         {},
         QString::fromUtf8("\xD0\x9F"),
         "\xEF\xBB\xBF"
         "14.12.2026, 13:45:07 \xD0\x9F\r\n"},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("Errorlog.dat");
        if (!c.before.isNull())
            writeBytes(path, c.before);
        appendLogEntry(path, c.message, When);
        EXPECT_EQ(readBytes(path), c.after) << c.name;
    }
}

TEST(Logbook, NoPasswordOfAURLReachesIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Errorlog.dat");
    appendLogEntry(path,
                   "Downloadserver http://shard@127.0.0.1:8080/ nicht mehr benutzt: HTTP/1.1 503 "
                   "(http://shard:S3cretPW@127.0.0.1:8080/patch.zip) (Timer6)",
                   When);
    appendLogEntry(path, "Proxy http://spieler:p@ss:w0rd@proxy:3128 und ftp://a:b@c?d (Timer1)",
                   When);
    appendLogEntry(path, "Kein Passwort: http://host:8080/a@b mail@host a:b@c (Timer1)", When);
    EXPECT_EQ(readBytes(path),
              QByteArray("14.12.2026, 13:45:07 Downloadserver http://shard@127.0.0.1:8080/ nicht "
                         "mehr benutzt: HTTP/1.1 503 (http://shard@127.0.0.1:8080/patch.zip) "
                         "(Timer6)\r\n"
                         "14.12.2026, 13:45:07 Proxy http://spieler@proxy:3128 und ftp://a@c?d "
                         "(Timer1)\r\n"
                         "14.12.2026, 13:45:07 Kein Passwort: http://host:8080/a@b mail@host a:b@c "
                         "(Timer1)\r\n"));
}

// A log of a terabyte (sparse: it takes no room on the disk) is appended to without being read:
// read whole, it could never fit in memory.
TEST(Logbook, ALogOfAnySizeIsAppendedToWithoutBeingRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Errorlog.dat");
    constexpr qint64 Huge = qint64(1) << 40;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(Huge - 6));
        ASSERT_TRUE(file.seek(Huge - 6));
        ASSERT_EQ(file.write("alt\r\n"), 5);
    }
    appendLogEntry(path, "x", When);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray entry = "14.12.2026, 13:45:07 x\r\n";
    EXPECT_EQ(file.size(), Huge - 1 + entry.size());
    ASSERT_TRUE(file.seek(Huge - 6));
    EXPECT_EQ(file.readAll(), "alt\r\n" + entry);
}

TEST(Logbook, UnwritableFolderRaises) {
    EXPECT_THROW(appendLogEntry("/proc/nonexistent-folder/Errorlog.dat", "x", When), ruz::Error);
}
