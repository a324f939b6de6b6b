/*
 * Checks how the game's two text config files are rewritten: the account lines in the client's
 * config and the login-server line in the login file. The pure line transforms (appliedTo on a
 * QStringList) are tested case by case first. Then writeClientAccount and writeLoginServer run
 * against real files in a temporary folder. That checks that a file is found whatever the case of
 * its name, that lines end in CRLF, that bytes are Windows-1252, that the account file gets mode
 * 0600, and that a missing file throws.
 */
#include "launch/game_config.h"
#include "platform/error.h"
#include "platform/textfile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ruz::launch;
using namespace Qt::StringLiterals;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Turns raw test bytes into the QString that encodePassword takes, using the same Windows-1252
// conversion the check uses on the way back. Each test byte therefore reaches the encoder as one
// character and, when left unchanged, comes back as the same byte.
QString ansi(const QByteArray& b) {
    return ruz::platform::fromAnsi(b);
}

// Returns the permission bits only; masking with 07777 drops the file-type bits. A failing stat is
// recorded as a test failure and leaves st zeroed, so the result is then 0.
mode_t fileMode(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    return st.st_mode & 07777;
}

} // namespace

// Each case goes plain bytes, then encodePassword, then Windows-1252 bytes again. The empty and
// NUL cases show that length and zero bytes pass through, and the last cases show that bytes from
// 0x7F upward come back as they went in.
TEST(ClientAccountPassword, MapsEachByteByTheGamesTable) {
    struct Case {
        QByteArray plain;
        QByteArray encoded;
    } cases[] = {
        {"", ""},
        {QByteArray("\x00", 1), QByteArray("\x00", 1)},
        {"\x01", "\x0e"},
        {"0", "="}, // digits: 0x30 + 13
        {"A", "N"},
        {"a", "n"},
        {"q", "~"}, // the last of the first range meets the tilde
        {"r", " "}, // r to | become 0x20 to 0x2A
        {"z", "("},
        {"|", "*"},
        {"}", "}"}, // brace and tilde stay
        {"~", "~"},
        {"\x7f", "\x7f"},
        {"\xe4\xff", "\xe4\xff"},
        {"geheim", "trurvz"},
        {"Passwort", "]n!!%| \""},
    };
    // The plain bytes are streamed on a mismatch so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(ruz::platform::toAnsi(ClientAccountLines::encodePassword(ansi(c.plain))),
                  c.encoded)
            << c.plain.toStdString();
}

TEST(ClientAccountPassword, KeepsTheLengthAndTrailingBlanks) {
    // A password ending in r ends in an encoded blank, which stays.
    EXPECT_EQ(ClientAccountLines::encodePassword("Spieler"), "`}vryr ");
    // Longer than the client's 65 characters: encoded whole, nothing cut.
    EXPECT_EQ(ClientAccountLines::encodePassword(QString(100, u'k')), QString(100, u'x'));
}

// The first line holding a key anywhere is replaced in place; the match is a case-sensitive
// substring and counts commented lines too. Later lines with an already-matched key are deleted.
// Keys never found are appended in the order AcctID, AcctPassword, RememberAcctPW. When a line
// holds two keys, the first key found claims it, so the second key still takes its own later line.
TEST(ClientAccountLines, ReplacesInPlaceDeletesRepeatsAndAppendsMissingKeys) {
    const QString id = "AcctID=neu";
    // The password is written exactly as given, trailing blank included, so appliedTo neither
    // encodes nor trims it.
    const QString pw = "AcctPassword=#pw ";
    const QString rem = "RememberAcctPW=on";
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"empty file", {}, {id, pw, rem}},
        {"no keys", {"Width=640", "", "Height=480"}, {"Width=640", "", "Height=480", id, pw, rem}},
        {"all keys, the account line last",
         {"RememberAcctPW=off", "X=1", "AcctPassword=alt", "AcctID=alt"},
         {rem, "X=1", pw, id}},
        {"three account lines, two adjacent",
         {"A=1", "AcctID=a", "AcctID=b", "B=2", "AcctID=c"},
         {"A=1", id, "B=2", pw, rem}},
        {"repeat as the last line",
         {"AcctPassword=x", "AcctID=x", "AcctPassword=y"},
         {pw, id, rem}},
        {"commented account line contains the key", {";AcctID=alt", "Z=9"}, {id, "Z=9", pw, rem}},
        {"key text anywhere in the line", {"xxAcctPassword=yy"}, {pw, id, rem}},
        {"different case is another key",
         {"acctid=alt", "ACCTPASSWORD=x"},
         {"acctid=alt", "ACCTPASSWORD=x", id, pw, rem}},
        {"a line with two keys is the first key's",
         {"AcctID=a AcctPassword=b", "AcctPassword=c"},
         {id, pw, rem}},
    };
    // The extra parentheses stop the comma inside the braces from splitting the macro's arguments.
    for (const Case& c : cases)
        EXPECT_EQ((ClientAccountLines{"neu", "#pw "}.appliedTo(c.before)), c.after) << c.what;
}

// A fixed header and the new LoginServer line go on top, and every other line follows in order.
// Non-empty lines that are not already comments get a leading ';', while empty lines stay empty. A
// header on the first line, with the server line under it, counts as the previous launch's output
// and is dropped. A header further down is only kept as a comment.
TEST(LoginServerLine, OneHeaderAndServerLineAboveTheOldLinesAsComments) {
    const QString header = ";Loginzeile generiert durch RU-Zivoduv";
    struct Case {
        const char* what;
        QStringList before;
        QStringList after;
    } cases[] = {
        {"empty file", {}, {header, "LoginServer=login.test,5006"}},
        {"a foreign server line",
         {"LoginServer=old-login.example.net,2593"},
         {header, "LoginServer=login.test,5006", ";LoginServer=old-login.example.net,2593"}},
        {"comments and empty lines stay",
         {";alt", "", "LoginServer=a,1", "; x"},
         {header, "LoginServer=login.test,5006", ";alt", "", ";LoginServer=a,1", "; x"}},
        {"the previous launch's lines are replaced",
         {header, "LoginServer=login.test,5005", ";LoginServer=old-login.example.net,2593"},
         {header, "LoginServer=login.test,5006", ";LoginServer=old-login.example.net,2593"}},
        {"a header alone", {header}, {header, "LoginServer=login.test,5006"}},
        {"a header further down is only a comment",
         {"X", header},
         {header, "LoginServer=login.test,5006", ";X", header}},
    };
    for (const Case& c : cases)
        EXPECT_EQ((LoginServerLine{"login.test", 5006}.appliedTo(c.before)), c.after) << c.what;
}

// The second run drops the first run's header and line instead of commenting them. Only one header
// remains, the line carries TestServerPort's 5004, and the original server line is commented once,
// not twice.
TEST(LoginServerLine, TwoLaunchesKeepTheSecondServerOnTop) {
    const QStringList original = {"LoginServer=old-login.example.net,2593", "; Kommentar"};
    const QStringList first = LoginServerLine{"h", MainServerPort}.appliedTo(original);
    const QStringList second = LoginServerLine{"h", TestServerPort}.appliedTo(first);
    EXPECT_EQ(second, (QStringList{";Loginzeile generiert durch RU-Zivoduv", "LoginServer=h,5004",
                                   ";LoginServer=old-login.example.net,2593", "; Kommentar"}));
}

TEST(ServerChoice, PortOfTheChosenServer) {
    EXPECT_EQ(serverPort(Server::Main), 5005);
    EXPECT_EQ(serverPort(Server::Build), 5006);
    EXPECT_EQ(serverPort(Server::Test), 5004);
    // The host's value is not fixed by these tests; it only has to exist.
    EXPECT_FALSE(LoginServerLine::shardHost().isEmpty());
}

// The test gives the files as UO.CFG and Login.cfg, while the launch tests give lower-case names.
// The lookup finds them either way, and the bare LF in UO.CFG comes back as CRLF.
TEST(GameConfigFiles, RewrittenInTheGameFolderWithCrLf) {
    QTemporaryDir dir;
    const QString uoPath = dir.path() + "/";
    writeBytes(uoPath + "UO.CFG", "Width=640\nAcctID=alt\n");
    // The file starts at 0644 so the later 0600 check shows that the write itself set the mode.
    ASSERT_EQ(::chmod(QFile::encodeName(uoPath + "UO.CFG").constData(), 0644), 0);
    writeBytes(uoPath + "Login.cfg", "LoginServer=a,1\r\n");

    writeClientAccount(uoPath, {"neu", "x"});
    writeLoginServer(uoPath, {"h", 5006});

    // Found whatever their case and written back under their own names.
    EXPECT_EQ(readBytes(uoPath + "UO.CFG"),
              QByteArray("Width=640\r\nAcctID=neu\r\nAcctPassword=x\r\nRememberAcctPW=on\r\n"));
    EXPECT_EQ(fileMode(uoPath + "UO.CFG"), 0600u); // it holds the password
    EXPECT_EQ(readBytes(uoPath + "Login.cfg"),
              QByteArray(";Loginzeile generiert durch RU-Zivoduv\r\nLoginServer=h,5006\r\n"
                         ";LoginServer=a,1\r\n"));
    // Only the two original names remain, so no lower-case copy and no leftover temporary file was
    // created.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"Login.cfg", "UO.CFG"}));
}

// The game reads its files in Windows-1252 only, so they never get a byte-order mark, wherever
// the game folder lies.
TEST(GameConfigFiles, StayWindows1252InAFolderOfAnyScript) {
    QTemporaryDir dir;
    // A folder path in Cyrillic and CJK: the path must reach the file system intact while the file
    // contents stay single-byte.
    const QString uoPath = dir.path() + u"/Игры/网络创世纪/"_s;
    writeBytes(uoPath + "uo.cfg", "Width=640\r\n");
    writeBytes(uoPath + "login.cfg", "");
    // Characters without a Windows-1252 byte become one '?' each, so a five-letter Cyrillic word
    // gives five, while ö has a byte (0xF6) and is kept.
    writeClientAccount(uoPath, {u"Jörg Игрок"_s, "x"});
    writeLoginServer(uoPath, {"h", 5005});
    EXPECT_EQ(readBytes(uoPath + "uo.cfg"),
              QByteArray("Width=640\r\nAcctID=J\xf6rg ?????\r\nAcctPassword=x\r\n"
                         "RememberAcctPW=on\r\n"));
    EXPECT_EQ(readBytes(uoPath + "login.cfg"),
              QByteArray(";Loginzeile generiert durch RU-Zivoduv\r\nLoginServer=h,5005\r\n"));
}

// With neither file present, both writers throw ruz::Error and neither creates the file it looked
// for under the lower-case name.
TEST(GameConfigFiles, MissingFilesAreErrors) {
    QTemporaryDir dir;
    const QString uoPath = dir.path() + "/";
    EXPECT_THROW(writeClientAccount(uoPath, {"a", "b"}), ruz::Error);
    EXPECT_THROW(writeLoginServer(uoPath, {"h", 5005}), ruz::Error);
    EXPECT_FALSE(QFile::exists(uoPath + "uo.cfg"));
    EXPECT_FALSE(QFile::exists(uoPath + "login.cfg"));
}
