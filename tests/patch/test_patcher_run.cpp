// The patch tool's run with the real console runner: fake patch tools (shell scripts named
// DIDidorid.exe) run as child processes in temporary launcher and game folders whose paths hold
// blanks; the shared fake report records what the run shows.
#include "patch/patcher_run.h"
#include "platform/error.h"
#include "support/fake_roles.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <cerrno>
#include <signal.h>

using namespace ruz;
using namespace ruz::patch;
using platform::TDosCommand;
using ruz::test::FakeDownloads;
using ruz::test::FakeReport;
using ruz::test::readBytes;
using ruz::test::writeBytes;

namespace {

// The message start returns, and the status then shows, for every kind of tool that cannot be
// started; the tests compare it word for word.
const QString StartFailure =
    "Es liegt ein Fehler beim Starten des DIDidorids vor...Abbruch. Bitte informiere den Staff "
    "darüber. Eine weitere Installation ist derzeit nicht möglich.";
// The status shown once the tool's output has held the fatal phrase, in place of any output line.
const QString Fatal =
    "Schwerwiegender Fehler...Bitte kontrolliere deinen Virenscanner oder deine Software Firewall "
    "und prüfe, ob RUZivoduv.exe und DIDidorid.exe die Berechtigung zum schreiben haben. Wenn dies "
    "der Fall ist und es dennoch nicht funktioniert, kontaktiere den Staff.";
// The heading every run sets, whether or not the tool then starts.
const QString Patching = "*** UO-Installation wird gepatched...Bitte warten ***";

using ruz::test::waitUntil;

// Each test gets a temporary root holding a launcher folder and a game folder whose names contain
// blanks, and the runner's callbacks are wired to one PatchToolRun as the update engine wires
// them.
struct PatcherRunTest : ::testing::Test {
    QTemporaryDir root;
    FakeReport report;
    FakeDownloads downloads;
    TDosCommand runner;
    std::unique_ptr<Fetch> fetch;
    std::unique_ptr<StageContext> context;
    std::unique_ptr<PatchToolRun> run;
    // A version list line; its fourth field, "patch 7", names the patch, so the tool receives the
    // launcher folder's "patch 7.pat" and the blank must survive quoting.
    QString record = "A|a.crc|0|patch 7|B|1.0|";
    // Counts the runner's end callbacks; runTool waits for this counter to rise.
    int terminations = 0;
    int patchesApplied = 0; // ends without the fatal phrase: the update goes on
    // What each line callback saw: the output type and the status text just after lineArrived ran,
    // so tests can check what was on screen at every step.
    struct Event {
        TDosCommand::OutputType type;
        QString memoAfter;
    };
    std::vector<Event> events;

    // The tests that loop over cases call this again for each case: report, record, fetch, context
    // and run are made anew, while the folders' files, terminations and patchesApplied carry over.
    void SetUp() override {
        QDir(root.path()).mkpath("Starter Ordner");
        QDir(root.path()).mkpath("Ultima Online");
        report = FakeReport();
        record = "A|a.crc|0|patch 7|B|1.0|";
        fetch = std::make_unique<Fetch>(downloads, nullptr, LauncherFolder(starterDir()));
        // The order matters: the context takes *fetch and the run takes *context, so each must
        // exist before the next is built.
        context = std::make_unique<StageContext>(
            StageContext{LauncherFolder(starterDir()), *fetch, report, [] {}});
        run = std::make_unique<PatchToolRun>(*context, runner);
        // Wired as the update engine wires its runner.
        runner.OnNewLine = [this](TDosCommand*, const QString&, TDosCommand::OutputType type) {
            platform::guarded([&] { run->lineArrived(); });
            // Recorded after lineArrived, so memoAfter holds that line's effect on the status.
            events.push_back({type, report.status});
        };
        runner.OnTerminated = [this](TDosCommand*) {
            ++terminations;
            // A run that ends without the fatal phrase counts as an applied patch; a fatal one is
            // cleaned up, which removes the launcher's downloaded files and the tool.
            if (!run->fatal())
                ++patchesApplied;
            else
                run->cleanUpAfterFatal();
        };
    }
    // Both folders end with "/" because the command line and the tool scripts append names
    // directly, as in "$2argv.txt".
    QString starterDir() const { return root.filePath("Starter Ordner") + "/"; }
    QString gameFolder() const { return root.filePath("Ultima Online") + "/"; }
    QString launcher(const QString& name) const { return starterDir() + name; }
    QString game(const QString& name) const { return gameFolder() + name; }

    // Writes the script as the launcher's DIDidorid.exe; with executable false only owner read and
    // write are set, so the start must fail.
    void tool(const QByteArray& script, bool executable = true) {
        writeBytes(launcher("DIDidorid.exe"), script);
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            perms |= QFile::ExeOwner;
        QFile::setPermissions(launcher("DIDidorid.exe"), perms);
    }
    // Starts the tool as the update does and waits for its end.
    void runTool() {
        // Taken before the start so the wait also works for a second run within one test.
        const int before = terminations;
        // An empty result from start means the tool was launched.
        ASSERT_FALSE(run->start(record, GameFolder(gameFolder())));
        ASSERT_TRUE(waitUntil([&] { return terminations > before; }));
    }
};

} // namespace

// Three quoted items: the tool and <patch>.pat, both in the launcher folder, then the game folder
// with its trailing separator kept; an empty patch name gives just ".pat".
TEST(PatchToolCommandLine, ThreeQuotedItemsTheFolderKeepsItsSeparator) {
    EXPECT_EQ(patchToolCommandLine(LauncherFolder("C:\\Games\\Starter\\"), "patch7",
                                   GameFolder("C:\\UO\\")),
              "\"C:\\Games\\Starter\\DIDidorid.exe\" \"C:\\Games\\Starter\\patch7.pat\" "
              "\"C:\\UO\\\"");
    EXPECT_EQ(patchToolCommandLine(LauncherFolder("/spiele/Starter Ordner/"), "",
                                   GameFolder("/spiele/UO/")),
              "\"/spiele/Starter Ordner/DIDidorid.exe\" \"/spiele/Starter Ordner/.pat\" "
              "\"/spiele/UO/\"");
}

TEST_F(PatcherRunTest, ToolGetsPatchFileAndGameFolderThroughBlanksAndAppliesItsPatch) {
    // $0 is the tool itself, $# counts the two arguments after it.
    tool("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$0\" \"$1\" \"$2\" > \"$2argv.txt\"\n");
    // Set before the run to show that a silent tool leaves this text unchanged.
    report.showStatus("Diese Version ist noch nicht spielbereit...");
    runTool();
    // printf '%s\n' puts each value on its own line: the argument count 2, then $0, $1 and $2.
    EXPECT_EQ(readBytes(game("argv.txt")), ("2\n" + launcher("DIDidorid.exe") + "\n" +
                                            launcher("patch 7.pat") + "\n" + gameFolder() + "\n")
                                               .toUtf8());
    EXPECT_EQ(runner.CommandLine(), "\"" + launcher("DIDidorid.exe") + "\" \"" +
                                        launcher("patch 7.pat") + "\" \"" + gameFolder() + "\"");
    EXPECT_EQ(report.heading, Patching);
    // A tool that writes nothing leaves the cycle's text in the status area.
    EXPECT_EQ(report.statusTexts, QStringList{"Diese Version ist noch nicht spielbereit..."});
    EXPECT_EQ(report.status, "Diese Version ist noch nicht spielbereit...");
    EXPECT_EQ(patchesApplied, 1);
    EXPECT_TRUE(report.logLines.isEmpty());
    EXPECT_FALSE(report.alarm);
}

TEST_F(PatcherRunTest, FatalPhraseStopsTheToolAndCleansUp) {
    struct Case {
        const char* name;
        QByteArray output;
        QString logged; // the output as the log entry keeps it
    } cases[] = {
        {"on a line of its own", "Fataler Fehler\n", "Fataler Fehler\r\n"},
        {"inside a line", "Patche art.mul\r\nart.mul: Fataler Fehler beim Schreiben\n",
         "Patche art.mul\r\nart.mul: Fataler Fehler beim Schreiben\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (const char* f : {"CRC32liste.txt", "RUZivoduvServer.txt", "a.crc", "patch 7.zip",
                              "patch 7.pat", "Optionen.dat", "UOPfad.dat", "Errorlog.dat"})
            writeBytes(launcher(f), "x");
        // The script records its pid, prints the case's output and then execs sleep under that
        // same pid, so the process ends only if the run stops it.
        tool("#!/bin/sh\necho $$ > \"$2pid\"\nprintf '" + c.output + "'\nexec sleep 30\n");
        runTool();
        // The log entry is a fixed heading followed by the raw output, with each line end turned
        // into \r\n.
        EXPECT_EQ(report.logLines,
                  QStringList{
                      "Der DIDidorid hat einen fatalen Fehler gemeldet (DosCommand1nNewline)\r\n" +
                      c.logged});
        EXPECT_TRUE(report.alarm);
        EXPECT_EQ(report.status, Fatal);
        EXPECT_TRUE(run->fatal());
        EXPECT_EQ(patchesApplied, 0);
        EXPECT_EQ(QDir(starterDir()).entryList(QDir::Files, QDir::Name),
                  (QStringList{"Errorlog.dat", "Optionen.dat", "UOPfad.dat"}));
        // Stopped rather than left to sleep.
        const pid_t pid = readBytes(game("pid")).trimmed().toInt();
        ASSERT_GT(pid, 0);
        // kill with signal 0 only checks for the process; -1 with ESRCH means it no longer exists.
        EXPECT_EQ(::kill(pid, 0), -1);
        EXPECT_EQ(errno, ESRCH);
    }
}

// The phrase is matched case-sensitively, so lower-case text is shown like any other line.
TEST_F(PatcherRunTest, PhraseInLowerCaseIsOrdinaryOutput) {
    tool("#!/bin/sh\necho 'fataler fehler? nein'\n");
    runTool();
    EXPECT_EQ(report.status, "fataler fehler? nein\r\n");
    EXPECT_FALSE(run->fatal());
    EXPECT_EQ(patchesApplied, 1);
    EXPECT_TRUE(report.logLines.isEmpty());
    EXPECT_FALSE(report.alarm);
}

// "halb" and "e Zeile" arrive half a second apart and must be shown as one line; the final text
// without a line break is shown at the end with \r\n added.
TEST_F(PatcherRunTest, LinesAreShownOnlyOnceComplete) {
    tool("#!/bin/sh\nprintf 'Zeile 1\\nhalb'\nsleep 0.5\nprintf 'e Zeile\\nEnde ohne Umbruch'\n");
    runTool();
    const QString one = "Zeile 1\r\n";
    const QString two = one + "halbe Zeile\r\n";
    const QString three = two + "Ende ohne Umbruch\r\n";
    bool sawBeginning = false;
    for (const Event& e : events) {
        EXPECT_TRUE(e.memoAfter == one || e.memoAfter == two || e.memoAfter == three)
            << e.memoAfter.toStdString();
        // A beginning-of-line event while the status still reads only "Zeile 1\r\n" proves the
        // half line was reported but not yet shown.
        if (e.type == TDosCommand::OutputType::otBeginningOfLine && e.memoAfter == one)
            sawBeginning = true;
    }
    EXPECT_TRUE(sawBeginning); // the unfinished "halb" was reported but not shown
    EXPECT_EQ(report.status, three);
    EXPECT_EQ(patchesApplied, 1);
}

// The second run's status holds only its own output, none of the first run's text.
TEST_F(PatcherRunTest, SecondStepStartsWithEmptyOutput) {
    tool("#!/bin/sh\necho 'Erster Lauf'\n");
    runTool();
    EXPECT_EQ(report.status, "Erster Lauf\r\n");
    record = "B|b.crc|0|patch8|C|1.1|";
    tool("#!/bin/sh\necho \"Zweiter Lauf: $(basename \"$1\")\"\n");
    runTool();
    EXPECT_EQ(report.status, "Zweiter Lauf: patch8.pat\r\n");
    EXPECT_EQ(patchesApplied, 2);
}

TEST_F(PatcherRunTest, ToolThatCannotStartEndsTheUpdate) {
    struct Case {
        const char* name;
        std::function<void(PatcherRunTest&)> prepare;
    } cases[] = {
        {"not executable", [](PatcherRunTest& t) { t.tool("#!/bin/sh\necho hallo\n", false); }},
        {"interpreter missing",
         [](PatcherRunTest& t) { t.tool("#!/nirgendwo/kein-interpreter\necho hallo\n"); }},
        {"no tool at all", [](PatcherRunTest&) {}},
        {"patch name with a quote",
         [](PatcherRunTest& t) {
             t.tool("#!/bin/sh\necho hallo\n");
             // A quote in the patch name would break the quoted command line, so start must refuse
             // it.
             t.record = "A|a.crc|0|x\" \"/tmp/anderes|B|1.0|";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Removed before each case so that "no tool at all" really has none; the other cases write
        // the tool again.
        QFile::remove(launcher("DIDidorid.exe"));
        c.prepare(*this);
        const int before = terminations;
        const auto failure = run->start(record, GameFolder(gameFolder()));
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, StartFailure);
        EXPECT_EQ(report.heading, Patching);
        EXPECT_TRUE(report.alarm);
        EXPECT_EQ(report.status, StartFailure);
        EXPECT_EQ(report.logLines, QStringList{"Fehler beim Start des DIDidorids (Timer3)"});
        // Lets any queued end callback be delivered before checking that none came.
        QCoreApplication::processEvents();
        EXPECT_EQ(terminations, before); // no run, so no end
    }
}
