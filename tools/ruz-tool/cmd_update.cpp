// update: the launcher's whole update chain on a launcher folder, with no window.
//
//   ruz-tool update LAUNCHERFOLDER [URL]
//       Runs the version check, the patch cycle and the patch tool as the launcher does on its
//       start: UOPfad.dat, the proxy lines of Optionen.dat, the log book Errorlog.dat, the
//       clean-up, RUZivoduvLokal.txt, all as the window leaves them. URL is the download base
//       (the launcher's first argument); without it the built-in one. Prints each status text and
//       the patch tool's lines as they come; on a terminal, one line with the progress of the
//       current download or verification. Exit 0 at the ready state; 1 with the failure's message
//       on stderr otherwise. SIGINT and SIGTERM call the stages off (a download or verification
//       at work ends at its next message processing; what a large file's download has fetched
//       stays in the partial-download folder for the next run), end the patch tool, clean the
//       launcher folder up and exit 1.
#include "commands.h"

#include "core/desktop_texts.h"
#include "core/download_base.h"
#include "core/logbook.h"
#include "core/progress_text.h"
#include "core/ready_state.h"
#include "core/shared_state.h"
#include "core/stage_roles.h"
#include "launch/settings_file.h"
#include "patch/update_chain.h"
#include "platform/dos_command.h"
#include "platform/error.h"
#include "platform/http_client.h"
#include "platform/instance_lock.h"
#include "platform/paths.h"
#include "platform/pump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace ruz::tool {

namespace {

int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

QByteArray printable(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return lines.toLocal8Bit();
}

// The status area and the choice bar on a terminal: status texts and the tool's lines go to the
// standard output as they come, the bar to one line that is rewritten while it moves.
class ConsoleFrontEnd : public StatusLog, public ReadyChoice {
public:
    explicit ConsoleFrontEnd(const SharedState& state)
        : state_(state), terminal_(::isatty(STDOUT_FILENO) == 1) {}

    void setStatusText(const QString& text) override {
        status_ = text;
        toolLines_ = 0;
        if (!text.isEmpty())
            printLine(printable(text));
    }
    QString statusText() const override { return status_; }
    void showStatusOutput(const QString& text) override {
        status_ = text;
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        if (lines.size() < toolLines_)
            toolLines_ = 0;
        for (; toolLines_ < lines.size(); ++toolLines_)
            printLine(printable(lines[toolLines_]));
    }
    void setStatusYellow() override { failed_ = true; }
    void setInstallPathLine(const QString&) override {}
    void setByteProgress(qint64 done, qint64 total) override {
        if (!clock_.isValid())
            clock_.start();
        bytesText_ = meter_.sample(clock_.elapsed(), done, total);
    }
    void setProgress(int wert) override {
        if (wert >= 100)
            bytesText_.clear();
        if (!terminal_)
            return;
        QByteArray line = QByteArray::number(wert).rightJustified(3) + " %";
        if (!bytesText_.isEmpty())
            line += "  " + printable(bytesText_);
        std::fprintf(stdout, "\r\033[K%s", line.constData());
        std::fflush(stdout);
        progressShown_ = true;
    }
    void logbuch(const QString& message) override {
        appendLogEntry(state_.StarterDir + QStringLiteral("Errorlog.dat"), message);
    }

    void setMarksEnabled(bool) override {}
    void setMarkOn(Mark, bool) override {}
    void setStartButtonEnabled(bool enabled) override { ready_ = enabled; }
    void setSettingsButtonEnabled(bool) override {}

    bool failed() const { return failed_; }
    bool ready() const { return ready_ && !failed_; }
    void endProgressLine() {
        if (progressShown_)
            std::fprintf(stdout, "\r\033[K");
        progressShown_ = false;
        std::fflush(stdout);
    }

private:
    void printLine(const QByteArray& line) {
        endProgressLine();
        std::fprintf(stdout, "%s\n", line.constData());
        std::fflush(stdout);
    }

    const SharedState& state_;
    bool terminal_;
    QString status_;
    qsizetype toolLines_ = 0;
    bool failed_ = false;
    bool ready_ = false;
    bool progressShown_ = false;
    ProgressMeter meter_;
    QElapsedTimer clock_;
    QString bytesText_;
};

void printError(const QString& message) {
    std::fprintf(stderr, "%s\n", printable(message).constData());
    std::fflush(stderr);
}

} // namespace

int cmdUpdate(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2) {
        std::fprintf(stderr, "usage: ruz-tool update LAUNCHERFOLDER [URL]\n");
        return 2;
    }
    if (!platform::folderExists(args[0])) {
        printError(QStringLiteral("\"%1\" ist kein Ordner.").arg(args[0]));
        return 2;
    }

    // One update per launcher folder: a window or another update at work there goes first.
    const std::unique_ptr<platform::InstanceLock> lock = platform::InstanceLock::acquire(args[0]);
    if (!lock) {
        printError(desktop_text::AlreadyRunning);
        return 1;
    }

    SharedState state;
    state.StarterDir = platform::withTrailingSeparator(QFileInfo(args[0]).absoluteFilePath());
    const QString url = args.value(1);
    state.DownloadBase = downloadBaseFrom(url);

    ConsoleFrontEnd console(state);
    bool askedForPath = false;
    QString unexpected;
    int exitCode = -1;
    const platform::ErrorReporter previousReporter =
        platform::setErrorReporter([&](const QString& message) { unexpected = message; });

    QObject timerParent;
    patch::UpdateChain chain(
        state, console, console,
        [&] {
            askedForPath = true;
            return false;
        },
        &timerParent);
    // No window to watch: the stages follow one another at once; the pause after a fatal error of
    // the patch tool stays, the tool must let go of the files before the clean-up.
    chain.setIntervals({std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                        patch::ChainIntervals().fatalPause});
    chain.http().setProxy(launch::proxySettingsOfLauncher(state.StarterDir));

    auto finish = [&](int code) {
        if (exitCode < 0) {
            exitCode = code;
            QTimer::singleShot(0, &timerParent, [] { QCoreApplication::exit(); });
        }
    };
    bool interrupted = false;
    auto stopEverything = [&] {
        // The tool's end must not count as a finished patch step.
        state.ProcessOk = false;
        chain.runner().StopCommand();
        for (ChainTimer t :
             {ChainTimer::Timer1, ChainTimer::Timer3, ChainTimer::Timer5, ChainTimer::Timer6})
            chain.timer(t)->stop();
    };
    chain.setStepObserver([&] {
        if (interrupted) {
            stopEverything();
            return;
        }
        if (!unexpected.isEmpty() || (chain.idle() && exitCode < 0))
            finish(!unexpected.isEmpty() || !console.ready() ? 1 : 0);
    });

    // Ctrl-C and a polite kill: the stage at work ends at its next message processing, the patch
    // tool at once, and the launcher folder is cleaned up.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        printError(QStringLiteral("Die Signalbehandlung konnte nicht eingerichtet werden."));
        return 1;
    }
    QSocketNotifier stopSignals(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopSignals, &QSocketNotifier::activated, &timerParent, [&] {
        unsigned char byte = 0;
        while (::read(signalPipe[0], &byte, 1) == 1) {
        }
        if (interrupted)
            return;
        interrupted = true;
        platform::callOffStages(true);
        stopEverything();
        finish(1);
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    chain.armTimer(ChainTimer::Timer1);
    QCoreApplication::exec();
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The clean-up processes messages between its steps.
    platform::callOffStages(false);
    console.endProgressLine();
    platform::setErrorReporter(previousReporter);

    if (interrupted) {
        stopEverything();
        cleanUpLauncherFolder(state.StarterDir);
        printError(QStringLiteral("Abgebrochen: die Aktualisierung wurde unterbrochen."));
        return 1;
    }
    if (askedForPath) {
        printError(QStringLiteral("Kein gültiger UO-Installationspfad: Schreibe den Ordner des "
                                  "Spiels (mit Skills.mul) in die erste Zeile der Datei %1")
                       .arg(state.StarterDir + QStringLiteral("UOPfad.dat")));
        return 1;
    }
    if (!unexpected.isEmpty()) {
        printError(unexpected);
        return 1;
    }
    if (exitCode != 0) {
        printError(console.statusText());
        return 1;
    }
    return 0;
}

} // namespace ruz::tool
