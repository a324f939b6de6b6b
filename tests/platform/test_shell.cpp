/*
 * Tests the shell helpers: splitting a Windows-style command line, case-insensitive wildcard
 * matching, deleting files by pattern, and starting a program detached in its working folder,
 * directly or through a Wine command. The detached tests write a small shell program that records
 * its folder, session and arguments into a file and ends it with "ENDE". waitForFile polls until
 * that line is there, so the checks only read a complete file.
 */
#include "platform/pump.h"
#include "platform/shell.h"
#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ruz::platform;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// Prepends the interpreter line and gives the owner alone read, write and run rights, so the file
// can be started.
QString writeScript(const QString& path, const QByteArray& body) {
    writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// The detached program writes its result file; wait for it (bounded, not a speed check).
QByteArray waitForFile(const QString& path) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = f.readAll();
            // A file without the closing "ENDE\n" is still being written, so it is read again on
            // the next turn.
            if (bytes.endsWith("ENDE\n"))
                return bytes;
        }
        QThread::msleep(20);
    }
    // On timeout the result is empty, so the caller's check on the line count fails instead of
    // hanging.
    return {};
}

// The rows fix the rules by example. Blanks and tabs separate items, and quotes group text and
// vanish, so a"b c"d gives "ab cd". Inside quotes a doubled quote gives one quote, "" keeps an
// empty item, and an unclosed quote runs to the end. A backslash before a quote that closes the
// item stays in it, as in "C:\UO\" before a blank or the end. A backslash-quote followed by more
// text is an escaped quote.
TEST(SplitWindowsCommandLine, Table) {
    struct Case {
        QString commandLine;
        QStringList items;
    } cases[] = {
        // the patch tool's command line: the game folder keeps its backslash
        {R"("C:\Games\Starter\DIDidorid.exe" "C:\Games\Starter\patch7.pat" "C:\UO\")",
         {R"(C:\Games\Starter\DIDidorid.exe)", R"(C:\Games\Starter\patch7.pat)", R"(C:\UO\)"}},
        {R"("C:\Program Files\Starter\DIDidorid.exe" "C:\Program Files\Starter\patch7.pat" "D:\Spiele\Ultima Online\")",
         {R"(C:\Program Files\Starter\DIDidorid.exe)", R"(C:\Program Files\Starter\patch7.pat)",
          R"(D:\Spiele\Ultima Online\)"}},
        {R"("/home/p/Starter Ordner/DIDidorid.exe" "/home/p/Starter Ordner/patch7.pat" "/home/p/UO/")",
         {"/home/p/Starter Ordner/DIDidorid.exe", "/home/p/Starter Ordner/patch7.pat",
          "/home/p/UO/"}},
        {R"(prog "C:\UO\" "weiter")", {"prog", R"(C:\UO\)", "weiter"}},
        // the program name takes no backslash rules, as in the process creation
        {R"("C:\UO\" x)", {R"(C:\UO\)", "x"}},
        {"a b\t c", {"a", "b", "c"}},
        {R"(prog "a b" c)", {"prog", "a b", "c"}},
        {R"(prog a"b c"d)", {"prog", "ab cd"}},
        {R"(prog a\b c:\x\)", {"prog", R"(a\b)", R"(c:\x\)"}},
        {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
        {R"(prog "a\\" b)", {"prog", R"(a\)", "b"}},
        {R"(prog "a\"b")", {"prog", R"(a"b)"}},
        {R"(prog "say ""hi""")", {"prog", R"(say "hi")"}},
        {R"(prog "" x)", {"prog", "", "x"}},
        {R"(prog "offen bis zum Ende)", {"prog", "offen bis zum Ende"}},
        {"  prog  ", {"prog"}},
        {"", {}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        EXPECT_EQ(splitWindowsCommandLine(c.commandLine), c.items);
    }
}

// The whole name must match, and case is ignored one character at a time. "*" may match nothing,
// so ".txt" fits "*.txt", and "?" is exactly one character. "ä" matches "Ä", but "ß" is not folded
// to "SS", so "Größe" and "GRÖSSE" differ.
TEST(MatchesWildcard, Table) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {
        {"A.TXT", "*.txt", true},
        {"b.txt", "*.txt", true},
        {"x.txt.bak", "*.txt", false},
        {"txt", "*.txt", false},
        {".txt", "*.txt", true},
        {"patch7.pat", "*.pat", true},
        {"DIDidorid.exe", "didIDorid.EXE", true},
        {"DIDidorid.exe", "DIDidorid.ex", false},
        {"a.crc", "?.crc", true},
        {"ab.crc", "?.crc", false},
        {"Größe.zip", "GRÖSSE.zip", false},
        {"ÄRGER.zip", "ärger.*", true},
        {"anything", "*", true},
        {"", "*", true},
        {"a.b.c", "*.*.c", true},
        {"patch.zip", "p*h*.z?p", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(matchesWildcard(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)),
                  c.match);
    }
}

class DeleteMatchingFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path() + '/'; }
    // Lists every entry left, hidden ones and folders included, so a surviving dot file or a
    // deleted folder shows in the comparison.
    QStringList remaining() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(DeleteMatchingFilesTest, RemovesMatchingFilesOnlyWhateverTheirCase) {
    for (const char* name : {"A.TXT", "b.txt", ".versteckt.txt", "x.txt.bak", "liste.crc",
                             "patch7.PAT", "RUZivoduvServer.txt", "Optionen.dat"})
        writeBytes(root() + name, "x");
    // A folder that matches "*.txt", with a file inside, checks that only files are removed.
    QDir(dir.path()).mkdir("ordner.txt");
    writeBytes(root() + "ordner.txt/drin.txt", "x");

    int shown = 0, restored = 0;
    // The lambdas capture local counters by reference, so the hooks are cleared right after the
    // call. One call of each means the busy cursor is shown and restored once per call, not once
    // per deleted file.
    setBusyCursorHooks([&] { ++shown; }, [&] { ++restored; });
    EXPECT_TRUE(deleteMatchingFiles(root() + "*.txt"));
    setBusyCursorHooks({}, {});
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(remaining(),
              (QStringList{"Optionen.dat", "liste.crc", "ordner.txt", "patch7.PAT", "x.txt.bak"}));
    EXPECT_TRUE(QFile::exists(root() + "ordner.txt/drin.txt")); // folders are left alone

    EXPECT_TRUE(deleteMatchingFiles(root() + "*.pat"));
    EXPECT_TRUE(deleteMatchingFiles(root() + "?????.CRC"));
    EXPECT_EQ(remaining(), (QStringList{"Optionen.dat", "ordner.txt", "x.txt.bak"}));
}

TEST_F(DeleteMatchingFilesTest, NamedFileFoundWhateverItsCase) {
    writeBytes(root() + "DIDidorid.exe", "MZ");
    writeBytes(root() + "Skills.mul", "x");
    EXPECT_TRUE(deleteMatchingFiles(root() + "didIDorid.EXE"));
    EXPECT_EQ(remaining(), QStringList{"Skills.mul"});
    // folder part found whatever its case too
    writeBytes(root() + "Spiel/patpat.def", "x");
    EXPECT_TRUE(deleteMatchingFiles(root() + "SPIEL/PatPat.def"));
    EXPECT_FALSE(QFile::exists(root() + "Spiel/patpat.def"));
}

TEST_F(DeleteMatchingFilesTest, NothingToDeleteAndFailures) {
    writeBytes(root() + "bleibt.dat", "x");
    // An empty match, a missing named file and a missing folder all count as success.
    EXPECT_TRUE(deleteMatchingFiles(root() + "*.zip"));
    EXPECT_TRUE(deleteMatchingFiles(root() + "fehlt.txt"));
    EXPECT_TRUE(deleteMatchingFiles(root() + "kein Ordner/*.txt"));
    EXPECT_EQ(remaining(), QStringList{"bleibt.dat"});

    // Root ignores the folder's missing write right, so the failure cannot be produced there.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may remove files from a read-only folder";
    writeBytes(root() + "fest/a.txt", "x");
    writeBytes(root() + "fest/b.txt", "x");
    QFile::setPermissions(root() + "fest", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_FALSE(deleteMatchingFiles(root() + "fest/*.txt"));
    // The write right is given back so QTemporaryDir can delete the tree when the test ends.
    QFile::setPermissions(root() + "fest", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

class ExecuteFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root() const { return dir.path() + '/'; }
    // A program that writes its working folder, session and arguments into "ergebnis.txt" in
    // its working folder.
    QString reporter(const QString& path) {
        // Field 6 of /proc/$$/stat is the script's session id. The output path is relative, so the
        // file lands in the folder the program was started in.
        return writeScript(path, "{ pwd; awk '{print $6}' /proc/$$/stat; for a in \"$@\"; do "
                                 "printf '[%s]\\n' \"$a\"; done; echo ENDE; } > ergebnis.txt");
    }
};

TEST_F(ExecuteFileTest, StartsProgramDetachedInItsFolderWithItsParameters) {
    const QString game = root() + "Ultima Online/";
    reporter(game + "Client.exe");
    // a bare name is found in the working folder, whatever its case
    ASSERT_TRUE(startDetachedProgram("client.EXE", R"("erster Wert" zweiter C:\UO\)", game, 1));
    const QStringList lines = QString::fromUtf8(waitForFile(game + "ergebnis.txt")).split('\n');
    ASSERT_GE(lines.size(), 6);
    // Both sides are made canonical because pwd may print a path through a symbolic link.
    EXPECT_EQ(QFileInfo(lines[0]).canonicalFilePath(), QFileInfo(game).canonicalFilePath());
    EXPECT_NE(lines[1].toInt(), ::getsid(0)); // a session of its own
    EXPECT_EQ(lines.mid(2, 3), (QStringList{"[erster Wert]", "[zweiter]", R"([C:\UO\])"}));
    // the intermediate process has been reaped: no child of ours is left
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ExecuteFileTest, AbsolutePathAndEmptyParameters) {
    const QString program = reporter(root() + "bin/start.sh");
    const QString work = root() + "arbeit/";
    QDir().mkpath(work);
    ASSERT_TRUE(startDetachedProgram(program, "", work, 1));
    const QStringList lines = QString::fromUtf8(waitForFile(work + "ergebnis.txt")).split('\n');
    ASSERT_GE(lines.size(), 3);
    // With no parameters no argument lines follow, so "ENDE" comes right after the folder and
    // session lines.
    EXPECT_EQ(lines[2], "ENDE");
}

TEST_F(ExecuteFileTest, WindowsProgramRunsThroughWine) {
    const QString game = root() + "UO/";
    writeBytes(game + "client.exe", QByteArray("MZ\x90\0", 4));
    const QString fakeWine = writeScript(
        root() + "fake-wine",
        "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; echo ENDE; } > ergebnis.txt");
    qputenv("RUZ_WINE", QFile::encodeName(fakeWine));
    ASSERT_TRUE(startDetachedProgram("client.exe", "/tmp/x.cfg -q", game, 1));
    qunsetenv("RUZ_WINE");
    const QStringList lines = QString::fromUtf8(waitForFile(game + "ergebnis.txt")).split('\n');
    ASSERT_GE(lines.size(), 4);
    // The fake first gets the full path of the program found in the working folder, then
    // "/tmp/x.cfg" in its Z: drive form, then "-q" unchanged.
    EXPECT_EQ(lines.mid(1, 3),
              (QStringList{"[" + game + "client.exe]", R"([Z:\tmp\x.cfg])", "[-q]"}));
}

// Every call must return false. One case is a runnable script whose interpreter does not exist,
// which fails only when it is executed. Another is a Windows program whose RUZ_WINE command is
// missing.
TEST_F(ExecuteFileTest, FailureResults) {
    writeBytes(root() + "text.exe", "kein Programm\n");
    writeBytes(root() + "kaputt.sh", "#!/kein/interpreter\n");
    QFile::setPermissions(root() + "kaputt.sh", QFile::ReadOwner | QFile::ExeOwner);
    reporter(root() + "ok.sh");
    EXPECT_FALSE(startDetachedProgram("fehlt.exe", "", root(), 1));
    EXPECT_FALSE(startDetachedProgram(root() + "fehlt.exe", "", root(), 1));
    EXPECT_FALSE(startDetachedProgram("text.exe", "", root(), 1));
    EXPECT_FALSE(startDetachedProgram("kaputt.sh", "", root(), 1));
    EXPECT_FALSE(startDetachedProgram("ok.sh", "", root() + "kein Ordner/", 1));
    EXPECT_FALSE(startDetachedProgram("", "", root(), 1));
    qputenv("RUZ_WINE", QFile::encodeName(root() + "keine-wine"));
    writeBytes(root() + "client.exe", "MZ");
    EXPECT_FALSE(startDetachedProgram("client.exe", "", root(), 1));
    qunsetenv("RUZ_WINE");
}

} // namespace
