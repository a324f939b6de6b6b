#include "core/logbook.h"
#include "platform/error.h"
#include "support/test_support.h"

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

TEST(Logbook, UnwritableFolderRaises) {
    EXPECT_THROW(appendLogEntry("/proc/nonexistent-folder/Errorlog.dat", "x", When), ruz::Error);
}
