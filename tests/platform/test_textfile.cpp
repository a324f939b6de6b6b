/*
 * Tests the text-file helpers: Windows-1252 conversion, line splitting, and saving and loading
 * lines with CRLF endings and a UTF-8 fallback behind a byte-order mark. It also covers atomic
 * replacement that keeps or narrows file rights, reads that can narrow rights, case-insensitive
 * path lookup and a rename that never overwrites.
 */
#include "platform/error.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ruz::platform;
using namespace Qt::StringLiterals;
using ruz::test::readBytes;
using ruz::test::writeBytes;

TEST(Ansi, EveryByteRoundTrips) {
    QByteArray all;
    // Holds every byte value from 0 to 255 in order, so text[b] is the character for byte b.
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = fromAnsi(all);
    // Each byte becomes exactly one character, so the round trip cannot merge or split bytes.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(toAnsi(text), all);
    // the undefined bytes stay distinct characters
    for (unsigned char b : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
        EXPECT_EQ(text[b].unicode(), b);
}

TEST(Ansi, GermanTextAndEuro) {
    // The literal is split after \xfc because the escape would otherwise swallow the following hex
    // digit 'f'.
    EXPECT_EQ(toAnsi(u"Prüfung ß €"), QByteArray("Pr\xfc"
                                                 "fung \xdf \x80"));
    EXPECT_EQ(fromAnsi(QByteArray("\xe4\xf6\xfc")), QStringLiteral("äöü"));
    // A character that Windows-1252 lacks becomes "?".
    EXPECT_EQ(toAnsi(u"Ж"), QByteArray("?"));
}

TEST(Lines, SplitAsStringListsLoad) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"\r\n", {""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
    };
    // The rows show that CR, LF and CRLF each end a line and that a final ending adds no empty
    // line. "\n\r" is two endings, since only CR followed by LF counts as a pair.
    for (const Case& c : cases)
        EXPECT_EQ(splitLines(QString::fromLatin1(c.text)), c.lines) << c.text;
}

TEST(Lines, SaveWritesCrLfAfterEveryLineAndLoadReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.dat"));
    // The empty line is kept, the last line also gets CRLF, and "ü" is saved as byte 0xFC.
    saveLines(path, {QStringLiteral("eins"), QString(), QStringLiteral("drei ü")});
    EXPECT_EQ(readBytes(path), QByteArray("eins\r\n\r\ndrei \xfc\r\n"));
    EXPECT_EQ(loadLines(path), (QStringList{"eins", "", "drei ü"}));
}

// A path stays as it was written: Windows-1252 as ever when it holds every character, else UTF-8
// behind a byte-order mark.
TEST(Lines, TextInAnyScriptComesBackUnchanged) {
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {u"/home/spieler/UO/"_s, "/home/spieler/UO/\r\n"},
        {u"/home/Jürgen/Ultima Online – €?/"_s, "/home/J\xfcrgen/Ultima Online \x96 \x80?/\r\n"},
        {u"/home/Пользователь/Игры/UO/"_s,
         mark + u"/home/Пользователь/Игры/UO/"_s.toUtf8() + "\r\n"},
        {u"/home/玩家/网络创世纪/"_s, mark + u"/home/玩家/网络创世纪/"_s.toUtf8() + "\r\n"},
        // one character that Windows-1252 lacks puts the whole file into UTF-8
        {u"/home/Jürgen/Ж/"_s, mark + u"/home/Jürgen/Ж/"_s.toUtf8() + "\r\n"},
        {u"/home/\U0001F3AE/"_s, mark + u"/home/\U0001F3AE/"_s.toUtf8() + "\r\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UOPfad.dat"));
    // Each turn saves over the same path. The mark appears once, at the start, and then covers the
    // plain second line too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QStringList lines{c.text, u"zweite Zeile"_s};
        saveLines(path, lines);
        EXPECT_EQ(readBytes(path), c.bytes + "zweite Zeile\r\n");
        EXPECT_EQ(loadLines(path), lines);
    }
}

TEST(Lines, FilesWithoutTheMarkReadAsWindows1252) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UOPfad.dat"));
    // bytes that would be UTF-8, and a mark cut short, are Windows-1252 without the whole mark
    writeBytes(path, "/home/\xc3\xbc/\r\n\xEF\xBB\r\n");
    // Without the full mark, "\xc3\xbc" reads as two characters and the cut-short mark as two
    // more.
    EXPECT_EQ(loadLines(path), (QStringList{u"/home/Ã¼/"_s, u"ï»"_s}));
    writeBytes(path, "\xEF\xBB\xBF/home/\xc3\xbc/\r\n");
    EXPECT_EQ(loadLines(path), QStringList{u"/home/ü/"_s});
    writeBytes(path, "\xEF\xBB\xBF");
    // A file that holds only the mark has no lines.
    EXPECT_EQ(loadLines(path), QStringList{});
}

// The game's programs read Windows-1252 only: their files never get the mark.
TEST(Lines, AnsiFormReplacesWhatWindows1252Lacks) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uo.cfg"));
    saveLines(path, {u"AcctID=Игрок"_s, u"Jürgen"_s}, FileAccess::Normal, TextForm::Ansi);
    // The five Cyrillic letters become five "?", and no mark is written.
    EXPECT_EQ(readBytes(path), QByteArray("AcctID=?????\r\nJ\xfcrgen\r\n"));
}

TEST(Lines, LoadMissingFileThrows) {
    QTemporaryDir dir;
    EXPECT_THROW(loadLines(dir.filePath(QStringLiteral("nope.txt"))), ruz::Error);
}

TEST(AtomicWrite, ReplacesAndKeepsModeOrRestrictsToOwner) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("uo.cfg"));
    writeBytes(path, "old");
    ::chmod(QFile::encodeName(path).constData(), 0640);
    // The replacement keeps the old file's 0640 rights.
    writeFileAtomically(path, "new");
    EXPECT_EQ(readBytes(path), QByteArray("new"));
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    writeFileAtomically(path, "secret", FileAccess::OwnerOnly);
    ::stat(QFile::encodeName(path).constData(), &st);
    // OwnerOnly sets 0600 even though the file had 0640.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // nothing but the target is left in the folder
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("uo.cfg")});
}

TEST(ReadFile, OwnerOnlyTakesTheRightsOfOthersNormalLeavesThem) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Optionen.dat"));
    writeBytes(path, "geheim");
    ::chmod(QFile::encodeName(path).constData(), 0644);
    struct stat st {};
    EXPECT_EQ(readFileBytes(path), QByteArray("geheim"));
    ::stat(QFile::encodeName(path).constData(), &st);
    // A Normal read leaves the rights as they were.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // found whatever its case, as every reader finds it
    EXPECT_EQ(readFileBytes(dir.filePath(QStringLiteral("OPTIONEN.DAT")), FileAccess::OwnerOnly),
              QByteArray("geheim"));
    ::stat(QFile::encodeName(path).constData(), &st);
    // The OwnerOnly read narrowed the file to 0600 even though it was named in upper case.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailureLeavesOldFile) {
    // A disk that fills up mid-write: the file-size limit makes write() fail with EFBIG.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Optionen.dat"));
    writeBytes(path, "old");
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // SIGXFSZ is ignored so that going over the limit makes write() fail instead of ending the
    // test process. The 16-byte limit is far below the 4096 bytes written.
    auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
    EXPECT_THROW(writeFileAtomically(path, QByteArray(4096, 'x')), ruz::Error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);
    // The limit and handler were restored before these checks, so later writes are not cut short.
    // The old content remains and no temporary file is left.
    EXPECT_EQ(readBytes(path), QByteArray("old"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Optionen.dat")});
}

TEST(Paths, CaseInsensitiveLookupWhenNoExactMatch) {
    QTemporaryDir dir;
    writeBytes(dir.filePath(QStringLiteral("Data/SKILLS.MUL")), "x");
    const QString base = withTrailingSeparator(dir.path());
    EXPECT_TRUE(fileExists(base + QStringLiteral("data/Skills.mul")));
    EXPECT_EQ(resolveCase(base + QStringLiteral("data/skills.mul")),
              base + QStringLiteral("Data/SKILLS.MUL"));
    // Data is a folder, so fileExists rejects it while folderExists accepts it in any case.
    EXPECT_FALSE(fileExists(base + QStringLiteral("Data")));
    EXPECT_TRUE(folderExists(base + QStringLiteral("DATA")));
    // a new name keeps its case
    EXPECT_EQ(resolveCase(base + QStringLiteral("data/New.txt")),
              base + QStringLiteral("Data/New.txt"));
}

TEST(Paths, RenameNeverReplaces) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("uopatch.exe"));
    const QString b = dir.filePath(QStringLiteral("uopatch.xxx"));
    writeBytes(a, "A");
    writeBytes(b, "B");
    // The target exists, so the rename fails and leaves the target's content as it was.
    EXPECT_FALSE(renameFile(a, b));
    EXPECT_EQ(readBytes(b), QByteArray("B"));
    QFile::remove(b);
    EXPECT_TRUE(renameFile(a, b));
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_EQ(readBytes(b), QByteArray("A"));
}
