/*
 * Tests TDosCommand, which starts a command line as a child process and reports its standard
 * output and error as line events on the UI thread, followed by one end event. Each test writes
 * small shell scripts into a temporary folder, attaches a Recorder to OnNewLine and OnTerminated,
 * and polls with waitUntil for the end event. Covered here are line splitting, partial lines,
 * argument quoting, start failures, refused starts while running, stopping a tool with its
 * children, a silence time limit, .exe files run through the command named in RUZ_WINE, and
 * detached runs that write output and a process record to files. Calls go in the order
 * setCommandLine, optionally setDetachedRun, then StartCommand; after an end event or a failed
 * start the runner is idle and can start again.
 */
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/process_record.h"
#include "platform/pump.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace ruz::platform;
using ruz::test::readBytes;
using ruz::test::writeBytes;
using OT = TDosCommand::OutputType;

namespace {

// Writes an executable shell script.
QString writeScript(const QString& path, const QByteArray& body) {
    // The shebang line lets the kernel run the file directly.
    writeBytes(path, "#!/bin/sh\n" + body);
    // Owner execute permission is enough, since the test process owns the file.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Returning the path lets a call be nested straight into quoted().
    return path;
}

using ruz::test::waitUntil;

QString quoted(const QString& s) {
    // Double quotes keep a path with spaces together as one argument; nothing inside is escaped.
    return u'"' + s + u'"';
}

struct Event {
    QString line;
    OT type;
    bool onMainThread;
    // A snapshot of CollectedOutput taken inside the handler, which shows whether the line was
    // collected before the event fired.
    QStringList collectedAtEvent;
};

// Records every event of a runner.
struct Recorder {
    std::vector<Event> events;
    // Counts end events; every test expects exactly one per run.
    int terminated = 0;
    // Stays -1 until the end event, then holds the number of line events seen by then, so a test
    // can check that none came after the end.
    int terminatedAfterLines = -1;
    // Set when OnNewLine is entered while an earlier call is still inside it.
    bool overlapped = false;
    bool inHandler = false;

    void attach(TDosCommand& runner) {
        runner.OnNewLine = [this](TDosCommand* sender, const QString& line, OT type) {
            if (inHandler)
                overlapped = true;
            inHandler = true;
            events.push_back({line, type, QThread::currentThread() == qApp->thread(),
                              sender->CollectedOutput()});
            // Running the event loop here would let a queued line event re-enter the handler,
            // which overlapped would catch.
            QCoreApplication::processEvents(); // as the output watch does
            inHandler = false;
        };
        runner.OnTerminated = [this](TDosCommand*) {
            ++terminated;
            terminatedAfterLines = static_cast<int>(events.size());
        };
    }
    // Keeps only otEntireLine events and drops the otBeginningOfLine previews.
    QStringList entireLines() const {
        QStringList lines;
        for (const Event& e : events)
            if (e.type == OT::otEntireLine)
                lines << e.line;
        return lines;
    }
};

class DosCommandTest : public ::testing::Test {
protected:
    // A fresh folder per test; it and every script in it are removed when the fixture is
    // destroyed.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Runs the command line to its end and returns the recorder.
    void runToEnd(TDosCommand& runner, Recorder& rec, const QString& commandLine) {
        rec.attach(runner);
        runner.setCommandLine(commandLine);
        runner.StartCommand();
        // A failing ASSERT inside this void helper only returns from the helper, so the calling
        // test goes on and its later checks fail instead.
        ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }));
    }
};

// Example: 'a\r\nb\rc\nd' gives a, b, c, d, because CRLF, a lone CR and LF each end a line and the
// unterminated d still becomes a line at the end. '\n\nx\n' keeps both empty lines but adds none
// after the final LF, and 'a\r\r\n' is a CR followed by a CRLF, giving a and one empty line.
TEST_F(DosCommandTest, CutsOutputIntoLinesAtCrLfAndCrLf) {
    struct Case {
        const char* script;
        QStringList lines;
    } cases[] = {
        {"printf 'a\\r\\nb\\rc\\nd'", {"a", "b", "c", "d"}},
        {"printf '\\n\\nx\\n'", {"", "", "x"}},
        {"printf 'ohne Ende'", {"ohne Ende"}},
        {"printf 'a\\r\\r\\n'", {"a", ""}},
        // CR at the end of one piece of output, its LF in the next: one line end
        {"printf 'a\\r'; sleep 0.3; printf '\\nb\\n'", {"a", "b"}},
        {"printf 'Gr\\303\\266\\303\\237e\\n'", {u"Größe"_qs}},
        {"printf 'Pr\\374fung\\n'", {u"Prüfung"_qs}}, // Windows-1252 from a Windows tool
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TDosCommand runner;
        Recorder rec;
        // Every case rewrites the same script file before it runs.
        runToEnd(runner, rec, quoted(writeScript(path("lines.sh"), c.script)));
        EXPECT_EQ(rec.entireLines(), c.lines);
        // CollectedOutput must hold exactly the whole lines and none of the partial previews.
        EXPECT_EQ(runner.CollectedOutput(), c.lines);
        EXPECT_EQ(rec.terminated, 1);
    }
}

TEST_F(DosCommandTest, PartialLineComesAsBeginningThenWhole) {
    TDosCommand runner;
    Recorder rec;
    runToEnd(
        runner, rec,
        quoted(writeScript(path("partial.sh"), "printf 'Fort'; sleep 0.5; printf 'schritt\\n'")));
    // The beginning event carries the text so far; the whole-line event then repeats the full
    // line, not just the rest.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].line, "Fort");
    EXPECT_EQ(rec.events[0].type, OT::otBeginningOfLine);
    EXPECT_TRUE(rec.events[0].collectedAtEvent.isEmpty()); // not a complete line yet
    EXPECT_EQ(rec.events[1].line, "Fortschritt");
    EXPECT_EQ(rec.events[1].type, OT::otEntireLine);
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"Fortschritt"});
}

TEST_F(DosCommandTest, EventsOnUiThreadOneAtATimeLineCollectedFirst) {
    TDosCommand runner;
    Recorder rec;
    runToEnd(runner, rec,
             quoted(writeScript(path("many.sh"),
                                "i=0; while [ $i -lt 200 ]; do echo \"Zeile $i\"; i=$((i+1)); "
                                "done; echo Fehlerkanal >&2")));
    // 200 loop lines plus the one line on standard error make 201.
    ASSERT_EQ(rec.entireLines().size(), 201);
    EXPECT_FALSE(rec.overlapped);
    for (const Event& e : rec.events) {
        EXPECT_TRUE(e.onMainThread);
        if (e.type == OT::otEntireLine) {
            // The line is already the last collected entry when its event fires, so collecting
            // happens before OnNewLine is called.
            EXPECT_EQ(e.collectedAtEvent.last(), e.line);
        }
    }
    EXPECT_EQ(rec.entireLines().first(), "Zeile 0");
    EXPECT_EQ(rec.entireLines().last(), "Fehlerkanal"); // standard error reaches the runner too
    EXPECT_EQ(rec.terminated, 1);
    // Every line event came before the end event.
    EXPECT_EQ(rec.terminatedAfterLines, static_cast<int>(rec.events.size()));
}

TEST_F(DosCommandTest, StandardInputIsAnEmptyPipe) {
    TDosCommand runner;
    Recorder rec;
    runToEnd(
        runner, rec,
        quoted(writeScript(path("stdin.sh"), "[ -p /dev/stdin ] && echo Rohr || echo anders")));
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"Rohr"});
}

TEST_F(DosCommandTest, ToolThatPrintsNothing) {
    TDosCommand runner;
    Recorder rec;
    // A nonzero exit code still gives exactly one end event and no lines.
    runToEnd(runner, rec, quoted(writeScript(path("quiet.sh"), "exit 3")));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(runner.CollectedOutput().isEmpty());
    EXPECT_EQ(rec.terminated, 1);
}

TEST_F(DosCommandTest, QuotedPathsWithSpacesAndTheGameFolderReachTheTool) {
    const QString starter = path("Spiele Ordner/Starter/");
    QDir().mkpath(starter);
    const QString tool =
        writeScript(starter + "DIDidorid.exe", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done");
    struct Case {
        QString commandLine;
        QStringList arguments;
    } cases[] = {
        {quoted(tool) + " " + quoted(starter + "patch7.pat") + " " + quoted("C:\\UO\\"),
         {"[" + starter + "patch7.pat]", "[C:\\UO\\]"}},
        {quoted(tool) + " " + quoted("C:\\Games\\Starter\\patch7.pat") + " " +
             quoted("D:\\Spiele\\Ultima Online\\"),
         {"[C:\\Games\\Starter\\patch7.pat]", "[D:\\Spiele\\Ultima Online\\]"}},
        {quoted(tool) + " " + quoted(starter + "patch7.pat") + " " + quoted("/home/p/UO/"),
         {"[" + starter + "patch7.pat]", "[/home/p/UO/]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString());
        TDosCommand runner;
        Recorder rec;
        runToEnd(runner, rec, c.commandLine);
        EXPECT_EQ(runner.CollectedOutput(), c.arguments);
    }
}

TEST_F(DosCommandTest, ProgramThatCannotStartThrowsAndNoEventFollows) {
    writeBytes(path("text.exe"), "no program\n");
    QDir().mkpath(path("folder.exe"));
    // Tried in turn: a missing file, a plain text file, a folder, a script whose interpreter is
    // missing, an empty command line and a blank one.
    const QString cases[] = {
        quoted(path("missing.exe")) + " \"a\"",
        quoted(path("text.exe")),
        quoted(path("folder.exe")),
        quoted(path("badinterp.sh")) + " x",
        "",
        "   ",
    };
    // a script whose interpreter does not exist
    writeBytes(path("badinterp.sh"), "#!/no/such/interpreter\necho x\n");
    QFile::setPermissions(path("badinterp.sh"), QFile::ReadOwner | QFile::ExeOwner);
    for (const QString& commandLine : cases) {
        SCOPED_TRACE(commandLine.toStdString());
        TDosCommand runner;
        Recorder rec;
        rec.attach(runner);
        runner.setCommandLine(commandLine);
        // Each failure must show up as ruz::Error thrown from StartCommand itself, not as a later
        // event.
        EXPECT_THROW(runner.StartCommand(), ruz::Error);
        // A condition that never holds makes waitUntil a plain wait for its timeout, giving any
        // late event time to arrive.
        waitUntil([] { return false; }, 200);
        EXPECT_EQ(rec.terminated, 0);
        EXPECT_TRUE(rec.events.empty());
        // the runner is idle: a good command starts
        runner.setCommandLine(quoted(writeScript(path("ok.sh"), "echo ok")));
        runner.StartCommand();
        ASSERT_TRUE(waitUntil([&] { return rec.terminated == 1; }));
        EXPECT_EQ(runner.CollectedOutput(), QStringList{"ok"});
    }
}

TEST_F(DosCommandTest, StartWhileActiveThrowsAndTheRunGoesOn) {
    TDosCommand runner;
    Recorder rec;
    rec.attach(runner);
    const QString fifo = path("go");
    // The script blocks reading this FIFO after its first line, which keeps the run active while
    // the second start is tried.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    runner.setCommandLine(quoted(
        writeScript(path("wait.sh"), "echo eins; read x < \"$(dirname \"$0\")/go\"; echo zwei")));
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }));
    EXPECT_THROW(runner.StartCommand(), ruz::Error);
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"eins"}); // not cleared by the refused start
    // The script is already blocked in its read, so this write finds a reader and lets the script
    // print its second line.
    writeBytes(fifo, "los\n");
    ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }));
    EXPECT_EQ(runner.CollectedOutput(), (QStringList{"eins", "zwei"}));
    EXPECT_EQ(rec.terminated, 1);
}

bool processGone(pid_t pid) {
    // kill with signal 0 only checks that the process exists; any failure counts as gone.
    if (::kill(pid, 0) != 0)
        return true;
    // a zombie waiting for its new parent counts as ended
    const QByteArray stat = QFile(QStringLiteral("/proc/%1/stat").arg(pid)).exists()
                                ? readBytes(QStringLiteral("/proc/%1/stat").arg(pid))
                                : QByteArray();
    // The state letter follows the last ')' and a space, and the last ')' is used because the
    // command name may itself contain ')'. Example: "1234 (sh) Z 1" has its last ')' at index 8,
    // so the letter at index 10 is Z. A missing stat file counts as gone.
    const int close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

TEST_F(DosCommandTest, StopFromInsideNewLineEndsToolAndItsChildrenAfterTheHandler) {
    TDosCommand runner;
    Recorder rec;
    rec.attach(runner);
    bool stillRunningInHandler = false;
    // This replaces the Recorder's line handler while its end handler stays attached.
    runner.OnNewLine = [&](TDosCommand* sender, const QString& line, OT type) {
        rec.events.push_back({line, type, true, {}});
        if (line == "Fataler Fehler") {
            sender->StopCommand();
            // The check below happens after the stop request but while the handler still runs, and
            // it must find the tool alive.
            QThread::msleep(300); // the handler goes on; the tool is stopped after it returns
            stillRunningInHandler =
                !processGone(QString::fromLatin1(readBytes(path("tool.pid")).trimmed()).toInt());
        }
    };
    runner.setCommandLine(quoted(
        writeScript(path("fatal.sh"), "sleep 60 & echo $! > \"$(dirname \"$0\")/child.pid\"\n"
                                      "echo $$ > \"$(dirname \"$0\")/tool.pid\"\n"
                                      "echo 'Fataler Fehler'; sleep 60; echo danach")));
    runner.StartCommand();
    // The long timeout still ends well before the script's 60-second sleep, so passing means the
    // stop ended the run.
    ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }, 30000));
    EXPECT_TRUE(stillRunningInHandler);
    EXPECT_EQ(rec.entireLines(), QStringList{"Fataler Fehler"});
    EXPECT_EQ(rec.terminated, 1);
    const pid_t tool = QString::fromLatin1(readBytes(path("tool.pid")).trimmed()).toInt();
    const pid_t child = QString::fromLatin1(readBytes(path("child.pid")).trimmed()).toInt();
    EXPECT_TRUE(processGone(tool));
    // The background sleep belongs to the tool's process group; it may take a moment longer to
    // end, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return processGone(child); }, 5000)); // the whole group
    // idle again
    runner.setCommandLine(quoted(writeScript(path("ok.sh"), "echo ok")));
    runner.StartCommand();
    // A second end event shows the runner accepted a new start after the stop.
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 2; }));
}

TEST_F(DosCommandTest, StopFromOutsideAndStopWhenIdle) {
    TDosCommand runner;
    // On an idle runner the stop must throw nothing and send no end event, which the count of one
    // at the end confirms.
    runner.StopCommand(); // idle: nothing happens
    Recorder rec;
    rec.attach(runner);
    runner.setCommandLine(quoted(writeScript(path("long.sh"), "echo los; sleep 60; echo danach")));
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return !rec.events.empty(); }));
    // The queued call stops the runner from outside any of its handlers; runner is the timer's
    // context object.
    QTimer::singleShot(0, &runner, [&] { runner.StopCommand(); });
    ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }, 30000));
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"los"});
    // The extra wait would catch a second end event sent by the stop.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(rec.terminated, 1);
}

TEST_F(DosCommandTest, TwoRunsInARowFromTheEndEvent) {
    TDosCommand runner;
    Recorder rec;
    rec.attach(runner);
    const QString second = quoted(writeScript(path("second.sh"), "echo zweiter"));
    QStringList collectedAtFirstEnd;
    runner.OnTerminated = [&](TDosCommand* sender) {
        ++rec.terminated;
        if (rec.terminated == 1) {
            // The first run's output is still readable inside its own end event.
            collectedAtFirstEnd = sender->CollectedOutput();
            sender->setCommandLine(second);
            // Restarting from inside the end handler must work, and the new start replaces what
            // was collected, leaving only zweiter.
            sender->StartCommand(); // the runner is idle by now
        }
    };
    runner.setCommandLine(quoted(writeScript(path("first.sh"), "echo erster; echo Lauf")));
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 2; }));
    EXPECT_EQ(collectedAtFirstEnd, (QStringList{"erster", "Lauf"}));
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"zweiter"});
}

TEST_F(DosCommandTest, TimeLimitAfterLastOutputStopsTheTool) {
    TDosCommand runner;
    // Both time limits start at 0.
    EXPECT_EQ(runner.MaxTimeAfterBeginning(), 0);
    EXPECT_EQ(runner.MaxTimeAfterLastOutput(), 0);
    runner.setMaxTimeAfterLastOutput(1);
    Recorder rec;
    // The tool falls silent after a and would sleep for 60 seconds; the silence limit ends the run
    // first, so b never arrives.
    runToEnd(runner, rec, quoted(writeScript(path("hang.sh"), "echo a; sleep 60; echo b")));
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"a"});
}

TEST_F(DosCommandTest, WindowsToolRunsThroughWineWithWindowsPaths) {
    const QString log = path("wine.log");
    const QString fakeWine = writeScript(
        path("fake wine"), "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$RUZ_TEST_LOG\"; done; "
                           "echo 'Patch angewendet'");
    qputenv("RUZ_WINE", QFile::encodeName(fakeWine));
    qputenv("RUZ_TEST_LOG", QFile::encodeName(log));
    const QString starter = path("Starter Ordner/");
    // The length is given explicitly because the bytes contain zeros. The file is not a script, so
    // the runner hands it to the RUZ_WINE command.
    writeBytes(starter + "DIDidorid.exe", QByteArray("MZ\x90\0\3\0\0\0", 8));
    const QString game = path("UO/");
    TDosCommand runner;
    Recorder rec;
    runToEnd(runner, rec,
             quoted(starter + "DIDidorid.exe") + " " + quoted(starter + "patch7.pat") + " " +
                 quoted(game));
    EXPECT_EQ(runner.CollectedOutput(), QStringList{"Patch angewendet"});
    // Example: "/tmp/x/UO/" becomes "Z:\tmp\x\UO\".
    auto windows = [](QString p) { return "Z:" + p.replace('/', '\\'); };
    EXPECT_EQ(
        QString::fromUtf8(readBytes(log)).split('\n', Qt::SkipEmptyParts),
        (QStringList{starter + "DIDidorid.exe", windows(starter + "patch7.pat"), windows(game)}));

    qputenv("RUZ_WINE", QFile::encodeName(path("no-wine-here")));
    TDosCommand noWine;
    noWine.setCommandLine(quoted(starter + "DIDidorid.exe"));
    // A RUZ_WINE path with nothing behind it makes the start throw.
    EXPECT_THROW(noWine.StartCommand(), ruz::Error);
    qunsetenv("RUZ_WINE");
    qunsetenv("RUZ_TEST_LOG");
}

TEST_F(DosCommandTest, DestroyingARunningRunnerEndsTheTool) {
    Recorder rec;
    {
        TDosCommand runner;
        rec.attach(runner);
        runner.setCommandLine(quoted(
            writeScript(path("busy.sh"),
                        "echo $$ > \"$(dirname \"$0\")/busy.pid\"; while :; do echo x; done")));
        runner.StartCommand();
        // The tool prints without end, so it is certainly running when the runner goes out of
        // scope.
        ASSERT_TRUE(waitUntil([&] { return rec.events.size() > 5; }));
    }
    waitUntil([] { return false; }, 100);
    // Destroying the runner sends no end event but still ends the tool.
    EXPECT_EQ(rec.terminated, 0);
    EXPECT_TRUE(processGone(QString::fromLatin1(readBytes(path("busy.pid")).trimmed()).toInt()));
}

} // namespace

namespace {

// A detached run's two files in the test's folder.
struct DetachedFiles {
    QString output, record;
};

DetachedFiles detach(TDosCommand& runner, const QTemporaryDir& dir) {
    // Two files in the test folder: one for the tool's output and one for the process record.
    DetachedFiles files{dir.filePath("Patchausgabe.dat"), dir.filePath("Patchlauf.dat")};
    // Must be called before StartCommand for the run to be detached.
    runner.setDetachedRun(files.output, files.record);
    return files;
}

pid_t pidIn(const QString& file) {
    // Reads a pid that a script wrote with echo $$ and drops the trailing newline.
    return QString::fromLatin1(readBytes(file)).trimmed().toInt();
}

} // namespace

// A detached run splits lines like a normal one, including a CR and its LF in different pieces of
// output and the standard-error line, and removes both files after the end event.
TEST_F(DosCommandTest, DetachedRunDeliversTheSameEventsAndRemovesItsFilesAtTheEnd) {
    struct Case {
        const char* script;
        QStringList lines;
    } cases[] = {
        {"printf 'a\\r\\nb\\rc\\nd'", {"a", "b", "c", "d"}},
        {"printf 'a\\r'; sleep 0.3; printf '\\nb\\n'", {"a", "b"}},
        {"printf 'Pr\\374fung\\n'; echo Fehlerkanal >&2", {u"Prüfung"_qs, "Fehlerkanal"}},
        {"exit 3", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TDosCommand runner;
        const DetachedFiles files = detach(runner, dir);
        Recorder rec;
        runToEnd(runner, rec, quoted(writeScript(path("lines.sh"), c.script)));
        EXPECT_EQ(rec.entireLines(), c.lines);
        EXPECT_EQ(runner.CollectedOutput(), c.lines);
        EXPECT_EQ(rec.terminated, 1);
        EXPECT_EQ(rec.terminatedAfterLines, static_cast<int>(rec.events.size()));
        EXPECT_FALSE(QFile::exists(files.output));
        EXPECT_FALSE(QFile::exists(files.record));
    }
}

TEST_F(DosCommandTest, DetachedRunShowsAPartialLineFirstAndRecordsTheToolWhileItRuns) {
    TDosCommand runner;
    const DetachedFiles files = detach(runner, dir);
    Recorder rec;
    rec.attach(runner);
    std::optional<ruz::platform::ProcessIdentity> recorded;
    runner.OnNewLine = [&](TDosCommand*, const QString& line, OT type) {
        rec.events.push_back({line, type, true, runner.CollectedOutput()});
        // The record is read only once, on the first line event, while the tool is surely still
        // running.
        if (!recorded)
            recorded = readProcessRecord(files.record);
    };
    runner.setCommandLine(
        quoted(writeScript(path("partial.sh"), "echo $$ > \"$(dirname \"$0\")/tool.pid\"; printf "
                                               "'Fort'; sleep 0.5; printf 'schritt\\n'")));
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }));
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].line, "Fort");
    EXPECT_EQ(rec.events[0].type, OT::otBeginningOfLine);
    EXPECT_TRUE(rec.events[0].collectedAtEvent.isEmpty());
    EXPECT_EQ(rec.events[1].line, "Fortschritt");
    EXPECT_EQ(rec.events[1].type, OT::otEntireLine);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->pid, pidIn(path("tool.pid")));
    // After the end the recorded process has been waited for and no longer counts as running.
    EXPECT_FALSE(isRunning(*recorded)); // ended and waited for
}

TEST_F(DosCommandTest, DetachedToolOutlivesTheRunnerAndWritesEveryLineToTheEnd) {
    // The tool writes three lines and waits (30 s at most) until the runner (the launcher) has
    // gone; then it writes the rest.
    const QString script =
        writeScript(path("slow.sh"),
                    "d=\"$(dirname \"$0\")\"; echo $$ > \"$d/tool.pid\"\n"
                    "i=0; while [ $i -lt 20 ]; do echo \"Zeile $i\"; i=$((i+1)); "
                    "if [ $i -eq 3 ]; then n=0; while [ ! -e \"$d/weiter\" ] && [ $n -lt 1500 ]; "
                    "do sleep 0.02; n=$((n+1)); done; fi; "
                    "done; echo fertig > \"$d/done\"");
    Recorder rec;
    DetachedFiles files;
    std::optional<ruz::platform::ProcessIdentity> tool;
    {
        TDosCommand runner;
        files = detach(runner, dir);
        rec.attach(runner);
        runner.setCommandLine(quoted(script));
        runner.StartCommand();
        ASSERT_TRUE(waitUntil([&] { return rec.events.size() >= 3; }));
        // The record is read while the tool is still waiting, before the runner is destroyed.
        tool = readProcessRecord(files.record);
    }
    // The go-ahead file is written before the ASSERT below, so the tool is released even if that
    // check fails.
    writeBytes(path("weiter"), "");
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(rec.entireLines(), (QStringList{"Zeile 0", "Zeile 1", "Zeile 2"}));
    // The runner was destroyed before the tool ended, so no end event was sent.
    EXPECT_EQ(rec.terminated, 0);
    EXPECT_TRUE(waitUntil([&] { return !isRunning(*tool); }));
    EXPECT_EQ(readBytes(path("done")), "fertig\n");
    const QStringList written = QString::fromLatin1(readBytes(files.output)).split('\n');
    // Twenty lines, each ending in a newline, split into 21 pieces, the last one empty.
    EXPECT_EQ(written.size(), 21); // twenty lines and the end of the last
    EXPECT_EQ(written.value(19), "Zeile 19");
    int status = 0;
    ::waitpid(static_cast<pid_t>(tool->pid), &status, 0);
}

TEST_F(DosCommandTest, DetachedRunIsStillStoppedWithItsChildren) {
    TDosCommand runner;
    const DetachedFiles files = detach(runner, dir);
    Recorder rec;
    rec.attach(runner);
    runner.OnNewLine = [&](TDosCommand* sender, const QString& line, OT type) {
        rec.events.push_back({line, type, true, {}});
        if (line == "Fataler Fehler")
            sender->StopCommand();
    };
    runner.setCommandLine(quoted(
        writeScript(path("fatal.sh"), "sleep 60 & echo $! > \"$(dirname \"$0\")/child.pid\"\n"
                                      "echo $$ > \"$(dirname \"$0\")/tool.pid\"\n"
                                      "echo 'Fataler Fehler'; sleep 60; echo danach")));
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated > 0; }, 30000));
    EXPECT_EQ(rec.entireLines(), QStringList{"Fataler Fehler"});
    EXPECT_TRUE(processGone(pidIn(path("tool.pid"))));
    EXPECT_TRUE(waitUntil([&] { return processGone(pidIn(path("child.pid"))); }, 5000));
    // Stopping also removes the process record.
    EXPECT_FALSE(QFile::exists(files.record));
}

TEST_F(DosCommandTest, DetachedToolNeverStartsWhenItCannotBeRecorded) {
    TDosCommand runner;
    // The record's folder does not exist, so the record cannot be written.
    runner.setDetachedRun(path("Patchausgabe.dat"), path("fehlt/Patchlauf.dat"));
    Recorder rec;
    rec.attach(runner);
    runner.setCommandLine(
        quoted(writeScript(path("marker.sh"), "echo lief > \"$(dirname \"$0\")/ran\"")));
    EXPECT_THROW(runner.StartCommand(), ruz::Error);
    waitUntil([] { return false; }, 300);
    // No marker file means the tool never started.
    EXPECT_FALSE(QFile::exists(path("ran")));
    EXPECT_EQ(rec.terminated, 0);
    EXPECT_FALSE(QFile::exists(path("Patchausgabe.dat")));
    // The runner is idle: a start with files it can write runs.
    detach(runner, dir);
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 1; }));
    EXPECT_EQ(readBytes(path("ran")), "lief\n");
}

// The window's events are processed while the record is written: a stop among them keeps the tool
// from starting, and the run ends as a stopped one.
TEST_F(DosCommandTest, DetachedToolStoppedWhileItIsBeingStartedNeverStarts) {
    TDosCommand runner;
    DetachedFiles files = detach(runner, dir);
    // The caller's checkpoint lets the event loop run while the record is written.
    runner.setDetachedRun(files.output, files.record, [] { ruz::platform::processMessages(); });
    Recorder rec;
    rec.attach(runner);
    runner.setCommandLine(
        quoted(writeScript(path("marker.sh"), "echo lief > \"$(dirname \"$0\")/ran\"")));
    bool stopped = false, runningMeanwhile = false, secondStartRefused = false;
    // This queued call runs inside the StartCommand below, by way of the checkpoint.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            // isRunning is already true while the record is being written.
            runningMeanwhile = runner.isRunning();
            try {
                runner.StartCommand();
            } catch (const ruz::Error&) {
                secondStartRefused = true;
            }
            // A stop at this point must keep the tool from starting at all.
            runner.StopCommand();
            stopped = true;
        },
        Qt::QueuedConnection);
    runner.StartCommand();
    // stopped is already true when StartCommand returns, so the queued call ran during the start.
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(runningMeanwhile);
    EXPECT_TRUE(secondStartRefused);
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 1; }));
    EXPECT_TRUE(rec.events.empty());
    EXPECT_FALSE(QFile::exists(path("ran")));
    EXPECT_FALSE(QFile::exists(files.output));
    EXPECT_FALSE(QFile::exists(files.record));
    // The next start runs the tool.
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 2; }));
    EXPECT_EQ(readBytes(path("ran")), "lief\n");
}

// The caller's checkpoint ends the start while the record is written (the update was cancelled):
// its exception goes on, the tool never starts, and neither of the run's files stays.
TEST_F(DosCommandTest, DetachedToolWhoseStartTheCheckpointEndsNeverStarts) {
    struct Cancelled {};
    TDosCommand runner;
    const DetachedFiles files = detach(runner, dir);
    runner.setDetachedRun(files.output, files.record, [] { throw Cancelled{}; });
    Recorder rec;
    rec.attach(runner);
    runner.setCommandLine(
        quoted(writeScript(path("marker.sh"), "echo lief > \"$(dirname \"$0\")/ran\"")));
    // The checkpoint's own exception comes out of StartCommand unchanged, not turned into
    // ruz::Error.
    EXPECT_THROW(runner.StartCommand(), Cancelled);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(QFile::exists(files.output));
    EXPECT_FALSE(QFile::exists(files.record));
    // The next start, with a checkpoint that lets it be, runs the tool.
    runner.setDetachedRun(files.output, files.record, [] {});
    runner.StartCommand();
    ASSERT_TRUE(waitUntil([&] { return rec.terminated == 1; }));
    EXPECT_EQ(readBytes(path("ran")), "lief\n");
}
