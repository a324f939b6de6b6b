/*
 * Tests the settings file Optionen.dat from both ends. SettingsValues are turned into a
 * SettingsFile by settingsFile() and written as CR LF lines. SettingsFile::read and parse turn
 * bytes or lines back into fields, which accountSettings, proxyPortNumber and
 * proxySettingsOfLauncher then interpret. The cases pin down the owner-only mode set on writing
 * and on reading, where lines split, which values count as flags and ports, and which bytes a read
 * file gives when written back.
 */
#include "launch/scrambling.h"
#include "launch/settings_file.h"
#include "platform/error.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ruz::launch;
using ruz::SettingsFile;
using namespace Qt::StringLiterals;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Masking with 07777 drops the file-type bits and keeps only the permission bits. A failed stat is
// recorded as a test failure, and the zeroed struct then yields 0.
mode_t fileMode(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

} // namespace

// Account name and password lose their leading and trailing blanks and tabs, while host and user
// keep theirs. The flags are written as "1" and "0", and an empty port or proxy password still
// takes its own empty line, so the file always has eight lines.
TEST(SettingsFile, WritesEightLinesTrimmedAndScrambledOwnerOnly) {
    QTemporaryDir dir;
    const QString path = settingsFilePath(dir.path() + "/");
    SettingsValues values;
    values.accountName = "  Spieler Eins\t";
    values.password = " ab \t";
    values.closeAfterStart = true;
    values.proxyEnabled = false;
    values.proxyHost = " proxy ";
    values.proxyPort = "";
    values.proxyUser = " user ";
    values.proxyPassword = "";
    settingsFile(values).write(path);

    // "ab" scrambled: 0x61 ^ 0x13 = 'r', 0x62 ^ 0x13 = 'q'; host and user as typed.
    EXPECT_EQ(readBytes(path), QByteArray("Spieler Eins\r\nrq\r\n1\r\n0\r\n proxy \r\n\r\n user "
                                          "\r\n\r\n"));
    EXPECT_EQ(fileMode(path), 0600u);
}

TEST(SettingsFile, ReplacingAReadableFileMakesItOwnerOnly) {
    QTemporaryDir dir;
    const QString path = settingsFilePath(dir.path() + "/");
    writeBytes(path, "alt\r\n");
    // Group and others are given read rights first, so that the write has to narrow the mode
    // rather than find it already owner-only.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    settingsFile(SettingsValues{}).write(path);
    EXPECT_EQ(fileMode(path), 0600u);
    EXPECT_EQ(SettingsFile::read(path).lineCount, 8);
}

// Every reader of the file goes through SettingsFile::read: reading a file that others may use
// takes their rights and leaves the owner's and the content as they were.
TEST(SettingsFile, ReadingAFileOthersMayReadMakesItOwnerOnly) {
    // Reading takes the group and other bits away and keeps the owner's bits as they are. For
    // example, 0755 becomes 0700 and 0400 stays 0400 without gaining write rights.
    const struct {
        mode_t before, after;
    } cases[] = {{0644, 0600}, {0666, 0600}, {0640, 0600}, {0604, 0600},
                 {0755, 0700}, {0600, 0600}, {0400, 0400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        QTemporaryDir dir;
        const QString path = settingsFilePath(dir.path() + "/");
        // A valid eight-line file. Comparing its bytes after the read shows that only the mode
        // changed.
        const QByteArray bytes = "Spieler\r\nrq\r\n1\r\n0\r\n0.0.0.0\r\n0\r\n\r\n\r\n";
        writeBytes(path, bytes);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.before), 0);
        EXPECT_EQ(SettingsFile::read(path).lineCount, 8);
        EXPECT_EQ(fileMode(path), c.after);
        EXPECT_EQ(readBytes(path), bytes);
    }
}

// Values that Windows-1252 cannot hold come back as entered; the password is scrambled by its
// Windows-1252 bytes, so it never needs more.
TEST(SettingsFile, ValuesInAnyScriptComeBack) {
    QTemporaryDir dir;
    const QString path = settingsFilePath(dir.path() + "/");
    SettingsValues values;
    values.accountName = u"Игрок"_s;
    values.password = u"geheim"_s;
    values.proxyUser = u"玩家"_s;
    const SettingsFile file = settingsFile(values);
    file.write(path);
    // Cyrillic and Chinese values make the file start with the UTF-8 byte order mark, and both the
    // lines and the unscrambled password survive the round trip.
    EXPECT_TRUE(readBytes(path).startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(SettingsFile::read(path).lines(), file.lines());
    EXPECT_EQ(accountSettings(SettingsFile::read(path)).password, u"geheim"_s);
}

TEST(SettingsFile, ALineThatCannotBeStoredLeavesTheOldFile) {
    QTemporaryDir dir;
    const QString path = settingsFilePath(dir.path() + "/");
    writeBytes(path, "alt\r\n");
    SettingsValues values;
    values.proxyUser = "zwei\r\nZeilen";
    // A value holding CR LF would read back as two lines, so the write throws instead.
    EXPECT_THROW(settingsFile(values).write(path), ruz::Error);
    // The password bytes 0x1E 0x19 scramble to CR LF.
    values.proxyUser.clear();
    // 0x1E ^ 0x13 = 0x0D and 0x19 ^ 0x13 = 0x0A, so the scrambled line would break in the same
    // way.
    values.password = QString("a") + QChar(0x1E) + QChar(0x19) + "b";
    EXPECT_THROW(settingsFile(values).write(path), ruz::Error);
    // Neither failed write touched the old content, which shows that the file is not replaced
    // until every line can be stored.
    EXPECT_EQ(readBytes(path), QByteArray("alt\r\n"));
}

// When a file holds a CR LF anywhere, only CR LF ends a line, and a lone CR or LF stays inside it.
// In "a\r\r\n", the first CR belongs to the line. Files with no CR LF split at LF or at CR, a last
// line without a line end still counts, and an empty file gives no lines.
TEST(SettingsFile, LinesSplitAtCrLfOnly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Optionen.dat");
    struct Case {
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rx\r\nb\nc\r\n", {"a\rx", "b\nc"}},
        {"a\r\r\n\r\n", {"a\r", ""}},
        // written by hand with other line ends
        {"a\nb\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
    };
    for (const Case& c : cases) {
        writeBytes(path, c.bytes);
        EXPECT_EQ(SettingsFile::read(path).lines(), c.lines) << c.bytes.toStdString();
    }
    // A missing file is an error, not a file of zero lines.
    EXPECT_THROW(SettingsFile::read(dir.filePath("fehlt.dat")), ruz::Error);
}

// Only upper-case OPTIONEN.DAT exists here, yet the path settingsFilePath builds still reaches it.
TEST(SettingsFile, FoundWhateverItsCase) {
    QTemporaryDir dir;
    writeBytes(dir.filePath("OPTIONEN.DAT"), "x\r\n");
    EXPECT_EQ(SettingsFile::read(settingsFilePath(dir.path() + "/")).lines(), QStringList{"x"});
}

// closeAfterStart holds only when the third line is exactly "1", so "1 " and "true" give false.
// Fewer than three lines throw, and further lines are allowed.
TEST(SettingsFile, AccountSettingsNeedTheFirstThreeLines) {
    const QString scrambled = scramblePassword("pw");
    struct Case {
        QStringList lines;
        bool ok;
        bool close;
    } cases[] = {
        {{"name", scrambled, "1"}, true, true},
        {{"name", scrambled, "1", "0", "0.0.0.0", "0", "", ""}, true, true},
        {{"name", scrambled, "0"}, true, false},
        {{"name", scrambled, "1 "}, true, false},
        {{"name", scrambled, "true"}, true, false},
        {{"name", scrambled}, false, false},
        {{}, false, false},
    };
    for (const Case& c : cases) {
        if (!c.ok) {
            EXPECT_THROW(accountSettings(SettingsFile::parse(c.lines)), ruz::Error)
                << c.lines.join('|').toStdString();
            continue;
        }
        const AccountSettings a = accountSettings(SettingsFile::parse(c.lines));
        EXPECT_EQ(a.accountName, "name");
        EXPECT_EQ(a.password, "pw");
        EXPECT_EQ(a.closeAfterStart, c.close) << c.lines.join('|').toStdString();
    }
}

// Decimal with an optional sign. Leading zeros do not mean octal, so "070" gives 70. The value
// must fit a signed 32-bit integer, which rejects "2147483648". No blanks, hex prefix or fraction
// is allowed.
TEST(SettingsFile, WholeNumbers) {
    struct Case {
        const char* text;
        bool ok;
        qint32 value;
    } cases[] = {
        {"0", true, 0},
        {"8080", true, 8080},
        {"65535", true, 65535},
        {"070", true, 70},
        {"-1", true, -1},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"", false, 0},
        {" 80", false, 0},
        {"80 ", false, 0},
        {"2147483648", false, 0},
        {"8o", false, 0},
        {"0x50", false, 0},
        {"1.5", false, 0},
    };
    for (const Case& c : cases) {
        if (c.ok)
            EXPECT_EQ(parseWholeNumber(c.text), c.value) << c.text;
        else
            EXPECT_THROW(parseWholeNumber(c.text), ruz::Error) << c.text;
    }
}

// The proxy is on only when the fourth line is exactly "1"; otherwise every field is empty. A port
// that is not a whole number becomes 0 and drops user and password as well. Lines missing at the
// end give empty values, and a missing file gives an empty proxy rather than an error.
TEST(SettingsFile, ProxyLines) {
    struct Case {
        const char* name;
        QByteArray optionen; // null: no file
        ruz::platform::HttpProxy expected;
    } cases[] = {
        {"no file", {}, {}},
        {"on",
         "a\r\nb\r\n0\r\n1\r\nproxy.lan\r\n3128\r\nuser\r\npass\r\n",
         {"proxy.lan", 3128, "user", "pass"}},
        {"off", "a\r\nb\r\n0\r\n0\r\nproxy.lan\r\n3128\r\nuser\r\npass\r\n", {}},
        {"flag with a trailing blank", "a\r\nb\r\n0\r\n1 \r\nproxy.lan\r\n3128\r\nu\r\np\r\n", {}},
        {"flag true", "a\r\nb\r\n0\r\ntrue\r\nproxy.lan\r\n3128\r\nu\r\np\r\n", {}},
        {"bad port",
         "a\r\nb\r\n0\r\n1\r\nproxy.lan\r\n31x8\r\nu\r\np\r\n",
         {"proxy.lan", 0, "", ""}},
        {"scrambled password holding a lone CR",
         "a\r\n\rx\r\n0\r\n1\r\nproxy.lan\r\n3128\r\nuser\r\npass\r\n",
         {"proxy.lan", 3128, "user", "pass"}},
        {"short file", "a\r\nb\r\n0\r\n1\r\nproxy.lan\r\n8080\r\n", {"proxy.lan", 8080, "", ""}},
        {"cut after the host", "a\r\nb\r\n0\r\n1\r\nproxy.lan\r\n", {"proxy.lan", 0, "", ""}},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString starterDir = dir.path() + "/";
        // A default-constructed QByteArray is null, which marks the case with no file at all.
        if (!c.optionen.isNull())
            writeBytes(starterDir + "Optionen.dat", c.optionen);
        const ruz::platform::HttpProxy p = proxySettingsOfLauncher(ruz::LauncherFolder(starterDir));
        EXPECT_EQ(p.host, c.expected.host) << c.name;
        EXPECT_EQ(p.port, c.expected.port) << c.name;
        EXPECT_EQ(p.user, c.expected.user) << c.name;
        EXPECT_EQ(p.password, c.expected.password) << c.name;
    }
}

// Today's files come back byte for byte: the fixture, what the dialog writes, a file in UTF-8, a
// file cut short by an older version.
TEST(SettingsFile, RoundTripsByteForByte) {
    // Among these are a file with a byte order mark, a file with only four lines, and a second
    // line holding a lone CR and a lone LF.
    const QByteArray files[] = {
        readBytes(ruz::test::dataPath("launch/Optionen.dat")),
        "Spieler\r\nrq\r\n1\r\n0\r\n0.0.0.0\r\n0\r\n\r\n\r\n",
        "\xEF\xBB\xBF\xD0\x98\xD0\xB3\xD1\x80\xD0\xBE\xD0\xBA\r\nrq\r\n0\r\n1\r\nproxy\r\n8080\r\n"
        "\xE7\x8E\xA9\r\n\r\n",
        "konto\r\ngeheim\r\n0\r\n0\r\n",
        "a\r\n\rx\nz\r\n1\r\n1\r\nh\r\n80\r\nu\r\np\r\n",
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Optionen.dat");
    const QString copy = dir.filePath("Kopie.dat");
    for (const QByteArray& bytes : files) {
        writeBytes(path, bytes);
        // Writing back what was read must give the same bytes, so reading keeps the byte order
        // mark, the number of lines and each line's text exactly.
        SettingsFile::read(path).write(copy);
        EXPECT_EQ(readBytes(copy), bytes) << bytes.toStdString();
    }
    const SettingsFile fixture = SettingsFile::read(ruz::test::dataPath("launch/Optionen.dat"));
    EXPECT_EQ(fixture.accountName, "Spieler Eins");
    EXPECT_EQ(fixture.scrambledPassword, "tv{vz~"); // stored scrambled, never in the clear
    EXPECT_TRUE(fixture.closeAfterStart);
    EXPECT_TRUE(fixture.proxyEnabled);
    EXPECT_EQ(fixture.proxyHost, "proxy.intern");
    // The port comes back as a number, 3128, parsed from the sixth line.
    EXPECT_EQ(fixture.proxyPortNumber(), 3128);
    EXPECT_EQ(fixture.proxyUser, "anna");
    EXPECT_EQ(fixture.proxyPassword, "p#ss");
}

// What a damaged or hand-made file gives: the values it holds up to where it ends, flags on only
// when exactly "1", a port only when it is a whole number; what is written back.
TEST(SettingsFile, MalformedFiles) {
    // port is nullopt when the sixth line is missing or is no whole number. writtenBack shows the
    // rules for writing a file back: a flag that is not "1" is written as "0", and a non-numeric
    // port keeps its text. Lines after the eighth are dropped, LF-only lines get CR LF, and a
    // missing final line end is added.
    struct Case {
        const char* name;
        QByteArray bytes;
        qsizetype lineCount;
        bool closeAfterStart;
        bool proxyEnabled;
        std::optional<qint32> port;
        QByteArray writtenBack;
    } cases[] = {
        {"empty", "", 0, false, false, {}, ""},
        {"account only", "konto\r\n", 1, false, false, {}, "konto\r\n"},
        {"flag \"1 \"", "k\r\np\r\n1 \r\n", 3, false, false, {}, "k\r\np\r\n0\r\n"},
        {"flag \"true\"",
         "k\r\np\r\ntrue\r\ntrue\r\n",
         4,
         false,
         false,
         {},
         "k\r\np\r\n0\r\n0\r\n"},
        {"port with a blank",
         "k\r\np\r\n0\r\n1\r\nh\r\n 80\r\n",
         6,
         false,
         true,
         {},
         "k\r\np\r\n0\r\n1\r\nh\r\n 80\r\n"},
        {"port too large",
         "k\r\np\r\n0\r\n1\r\nh\r\n2147483648\r\n",
         6,
         false,
         true,
         {},
         "k\r\np\r\n0\r\n1\r\nh\r\n2147483648\r\n"},
        {"lines after the eighth", "k\r\np\r\n1\r\n1\r\nh\r\n80\r\nu\r\npw\r\nmehr\r\n", 8, true,
         true, 80, "k\r\np\r\n1\r\n1\r\nh\r\n80\r\nu\r\npw\r\n"},
        {"LF only, by hand", "k\np\n1\n0\n", 4, true, false, {}, "k\r\np\r\n1\r\n0\r\n"},
        {"no line end", "k\r\np", 2, false, false, {}, "k\r\np\r\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Optionen.dat");
    const QString copy = dir.filePath("Kopie.dat");
    // All cases share one path, and each writeBytes replaces the previous case's file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.bytes);
        const SettingsFile file = SettingsFile::read(path);
        EXPECT_EQ(file.lineCount, c.lineCount);
        EXPECT_EQ(file.closeAfterStart, c.closeAfterStart);
        EXPECT_EQ(file.proxyEnabled, c.proxyEnabled);
        EXPECT_EQ(file.proxyPortNumber(), c.port);
        file.write(copy);
        EXPECT_EQ(readBytes(copy), c.writtenBack);
    }
}
