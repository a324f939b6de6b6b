// The console runner: runs one command line as a hidden process at a time and hands its console
// output to the user-interface thread line by line.
//
// Threads: a reading thread of the runner cuts the output into lines; every event (OnNewLine,
// OnTerminated) is delivered on the thread the runner object lives on (the user-interface thread),
// one at a time, and the reading thread waits until the handler has returned. Handlers may call
// StopCommand, processMessages() or sleep. An exception that escapes a handler is handed to the
// error reporter (error.h) and the run goes on.
//
// Errors: StartCommand throws ruz::Error; nothing else throws.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace ruz::platform {

class TDosCommand : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString CommandLine READ CommandLine WRITE setCommandLine)

public:
    enum class OutputType {
        otEntireLine,      // a complete line (it is in CollectedOutput already)
        otBeginningOfLine, // the start of a line whose end has not arrived yet
    };

    using NewLineEvent =
        std::function<void(TDosCommand* sender, const QString& newLine, OutputType type)>;
    using TerminatedEvent = std::function<void(TDosCommand* sender)>;

    explicit TDosCommand(QObject* parent = nullptr);
    // Kills a run still active (a detached run is left to finish on its own); no event is
    // delivered any more.
    ~TDosCommand() override;

    // The command line of the next run: items separated by blanks, an item with blanks enclosed
    // in double quotes, split by the Windows rules (splitWindowsCommandLine in shell.h). The first
    // item is the program: a Windows program (PE file) runs through Wine (wine.h), a script through
    // its #! interpreter, a native program directly; no command shell in between.
    QString CommandLine() const { return m_commandLine; }
    void setCommandLine(const QString& commandLine) { m_commandLine = commandLine; }

    // Time limits in seconds, 0 for none: the run is stopped as by StopCommand when the process
    // has run this long, or has written nothing for this long.
    int MaxTimeAfterBeginning() const { return m_maxTimeAfterBeginning; }
    void setMaxTimeAfterBeginning(int seconds) { m_maxTimeAfterBeginning = seconds; }
    int MaxTimeAfterLastOutput() const { return m_maxTimeAfterLastOutput; }
    void setMaxTimeAfterLastOutput(int seconds) { m_maxTimeAfterLastOutput = seconds; }

    // Makes the following runs detached, so that the process does not depend on the runner (nor on
    // the program that owns it) being alive: its standard output and standard error go into
    // `outputFile` (created anew, owner-only) instead of a pipe, and the runner reads that file as
    // it grows, with the same events as from a pipe; its identity (process_record.h) is written
    // into `recordFile` before the program is started; and destroying the runner leaves the
    // process running. The runner removes both files when it sees the run end. Empty paths (the
    // default): output through a pipe, and destroying the runner kills the process.
    // `whileRecording` (the update's checkpoint; none by default) runs while the record is written
    // through to the disk, which may first have to write out much else.
    void setDetachedRun(const QString& outputFile, const QString& recordFile,
                        std::function<void()> whileRecording = {}) {
        m_outputFile = outputFile;
        m_recordFile = recordFile;
        m_whileRecording = std::move(whileRecording);
    }

    // Clears CollectedOutput and starts the process (its own session and process group, so that
    // no signal of a terminal or of the program's own group reaches it; standard output and
    // standard error on one pipe or file, standard input a pipe nothing is written to) and
    // returns at once; only for a detached run `whileRecording` runs while the record is written
    // (runWaiting, pump.h), and a StopCommand meanwhile keeps the program from starting; one that
    // throws keeps it from starting too, and its exception goes on.
    // Throws ruz::Error when a run is still active, when CommandLine is empty or when the process
    // cannot be created (no such program, not executable, ...); after the error no run is active
    // and no event follows.
    void StartCommand();

    // Ends the active run promptly (the whole process group is killed). Called from inside one of
    // the runner's handlers it takes effect right after that handler returns. The stopped run
    // reports no further output; its OnTerminated still follows. No effect when idle.
    void StopCommand();

    // A run is active: being started, or started and its OnTerminated not raised yet.
    bool isRunning() const { return m_starting || m_run != nullptr; }

    // The complete lines of the current run, in order; each line is added before the event that
    // reports it. Lines are cut at CR, at LF and at CR LF; a last line without an end counts once
    // the process has ended. Output is read as UTF-8, or as Windows-1252 where it is not UTF-8.
    const QStringList& CollectedOutput() const { return m_collectedOutput; }

    // Raised for every complete line (otEntireLine) and, at the end of a piece of output that
    // leaves a line unfinished, for that line's beginning (otBeginningOfLine).
    NewLineEvent OnNewLine;
    // Raised once per run, after the process has ended or been stopped and after the run's last
    // OnNewLine. The runner is idle by then: the handler may call StartCommand again.
    TerminatedEvent OnTerminated;

private:
    struct Run;
    class Reader;
    void deliverLine(const std::shared_ptr<Run>& run);
    void deliverEnd(const std::shared_ptr<Run>& run);

    QString m_commandLine;
    QString m_outputFile;
    QString m_recordFile;
    std::function<void()> m_whileRecording;
    int m_maxTimeAfterBeginning = 0;
    int m_maxTimeAfterLastOutput = 0;
    QStringList m_collectedOutput;
    std::shared_ptr<Run> m_run; // the active run, or the finished one not yet joined
    bool m_inHandler = false;
    bool m_starting = false;             // a detached run's record is being written
    bool m_stoppedWhileStarting = false; // and StopCommand came meanwhile
};

} // namespace ruz::platform
