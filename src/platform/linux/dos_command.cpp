#include "platform/dos_command.h"
#include "platform/linux/unique_fd.h"

#include "platform/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process_record.h"
#include "platform/pump.h"
#include "platform/shell.h"
#include "platform/textfile.h"
#include "platform/wine.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QStandardPaths>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ruz::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Fd read;
    Fd write;
    bool open() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        read.reset(fds[0]);
        write.reset(fds[1]);
        return true;
    }
};

// Console output is UTF-8 from native tools; Windows tools write their code page.
QString decodeOutput(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        return fromAnsi(bytes);
    return text;
}

QString locateProgram(const QString& program) {
    if (program.contains(DirSeparator))
        return fileExists(program) ? resolveCase(program) : QString();
    if (fileExists(program))
        return QFileInfo(resolveCase(program)).absoluteFilePath();
    return QStandardPaths::findExecutable(program);
}

} // namespace

// One run of a process. Shared by the runner (user-interface thread) and its reading thread.
struct TDosCommand::Run {
    pid_t pid = -1;
    Fd output; // standard output and standard error of the process: a pipe, or the output file
    // A detached run: its output file and identity record, removed when the run has ended.
    QString outputFile;
    QString recordFile;
    bool detached() const { return !outputFile.isEmpty(); }
    Fd input; // its standard input; nothing is written, it is closed at the end
    std::thread reader;

    std::mutex mutex;
    std::condition_variable handed; // an event has been handled, or the runner is gone
    bool reaped = false;            // the process has been waited for; its id is no longer ours
    bool abandoned = false;         // the runner is being destroyed: deliver nothing more
    bool eventPending = false;
    QString eventLine;
    OutputType eventType = OutputType::otEntireLine;

    std::atomic<bool> stopRequested{false};

    // Kills the whole process group while the process has not been reaped.
    void kill() {
        std::lock_guard lock(mutex);
        if (!reaped)
            ::kill(-pid, SIGKILL);
    }

    // Reaps the process if it has ended; true once it has been reaped.
    bool tryReap() {
        std::lock_guard lock(mutex);
        if (!reaped) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                reaped = true;
        }
        return reaped;
    }

    void waitForExit() {
        // Wait without reaping, so that a concurrent kill() cannot hit a reused process id.
        siginfo_t info{};
        while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 &&
               errno == EINTR) {
        }
        std::lock_guard lock(mutex);
        if (!reaped) {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            reaped = true;
        }
    }
};

// The reading thread's work: cuts the output into lines and hands each event to the runner's
// thread, waiting until it has been handled.
class TDosCommand::Reader {
public:
    Reader(TDosCommand* owner, std::shared_ptr<Run> run, int maxAfterBeginning,
           int maxAfterLastOutput)
        : m_owner(owner), m_run(std::move(run)), m_maxAfterBeginning(maxAfterBeginning),
          m_maxAfterLastOutput(maxAfterLastOutput) {}

    void operator()() {
        readUntilEnd();
        if (m_run->detached() && abandoned()) {
            // The runner has gone and the process is left to finish on its own.
            m_run->output.reset();
            m_run->input.reset();
            return;
        }
        if (!stopped() && !m_partial.isEmpty())
            deliver(decodeOutput(m_partial), OutputType::otEntireLine);
        m_run->waitForExit();
        m_run->output.reset();
        m_run->input.reset();
        if (m_run->detached()) {
            ::unlink(QFile::encodeName(m_run->outputFile).constData());
            ::unlink(QFile::encodeName(m_run->recordFile).constData());
        }
        std::lock_guard lock(m_run->mutex);
        if (!m_run->abandoned) {
            // Not waited for: nothing of this run follows, and the handler may start the next one.
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, run = m_run] { owner->deliverEnd(run); },
                Qt::QueuedConnection);
        }
    }

private:
    bool stopped() const { return m_run->stopRequested.load(); }
    bool abandoned() const {
        std::lock_guard lock(m_run->mutex);
        return m_run->abandoned;
    }

    // True when a time limit has run out: the run is then stopped.
    bool timeIsUp(Clock::time_point start, Clock::time_point lastOutput) const {
        const Clock::time_point now = Clock::now();
        return (m_maxAfterBeginning > 0 &&
                now - start >= std::chrono::seconds(m_maxAfterBeginning)) ||
               (m_maxAfterLastOutput > 0 &&
                now - lastOutput >= std::chrono::seconds(m_maxAfterLastOutput));
    }

    // Reads what the process has written so far: the byte count, 0 when nothing is there now,
    // -1 when the source has ended. A pipe is waited on for up to waitMs and ends when every
    // writer has closed it. A detached run's output file grows while the process writes; reading
    // at its end gives nothing, and it ends only with the process (see readUntilEnd).
    ssize_t readAvailable(char* buffer, std::size_t size, int waitMs) {
        const int fd = m_run->output.get();
        if (!m_run->detached()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, waitMs) <= 0)
                return 0;
        }
        const ssize_t n = ::read(fd, buffer, size);
        if (n < 0)
            return errno == EINTR ? 0 : -1;
        if (n == 0 && !m_run->detached())
            return -1;
        return n;
    }

    // The one read loop of both sources. The run ends when the source ends, when it is stopped
    // (by StopCommand, a time limit or the runner's destruction), or when the process has ended:
    // then whatever it wrote before is read to the end (a pipe may still be held by something the
    // process started; only what is there is taken).
    void readUntilEnd() {
        const Clock::time_point start = Clock::now();
        Clock::time_point lastOutput = start;
        char buffer[4096];
        for (;;) {
            if (stopped()) {
                // The runner's destruction stops a detached run too, but leaves its process alone.
                if (!m_run->detached() || !abandoned())
                    m_run->kill();
                return;
            }
            const ssize_t n = readAvailable(buffer, sizeof buffer, 100);
            if (n > 0) {
                lastOutput = Clock::now();
                feed(buffer, n);
                continue;
            }
            if (n < 0)
                return;
            if (timeIsUp(start, lastOutput)) {
                m_run->stopRequested = true;
                continue;
            }
            if (m_run->tryReap()) {
                ssize_t rest = 0;
                while (!stopped() && (rest = readAvailable(buffer, sizeof buffer, 0)) > 0)
                    feed(buffer, rest);
                return;
            }
            if (m_run->detached()) {
                // A file cannot be waited on: look again shortly, or at once when stopped.
                std::unique_lock lock(m_run->mutex);
                m_run->handed.wait_for(lock, std::chrono::milliseconds(20),
                                       [this] { return m_run->abandoned || stopped(); });
            }
        }
    }

    void feed(const char* bytes, ssize_t size) {
        bool grew = false;
        for (ssize_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (m_afterCR && c == '\n') {
                m_afterCR = false;
                continue;
            }
            m_afterCR = false;
            if (c == '\r' || c == '\n') {
                m_afterCR = c == '\r';
                QString line = decodeOutput(m_partial);
                m_partial.clear();
                grew = false;
                if (!deliver(std::move(line), OutputType::otEntireLine))
                    return;
                continue;
            }
            m_partial.append(c);
            grew = true;
        }
        if (grew)
            deliver(decodeOutput(m_partial), OutputType::otBeginningOfLine);
    }

    // Hands one event over and waits until its handler has returned. False when the run is
    // stopped or the runner is gone: then nothing more is delivered. The line's text is handed
    // over whole (moved, not shared), so no string data is referenced from both threads.
    bool deliver(QString line, TDosCommand::OutputType type) {
        if (stopped())
            return false;
        std::unique_lock lock(m_run->mutex);
        if (m_run->abandoned)
            return false;
        m_run->eventLine = std::move(line);
        m_run->eventType = type;
        m_run->eventPending = true;
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner, run = m_run] { owner->deliverLine(run); },
            Qt::QueuedConnection);
        m_run->handed.wait(lock, [this] { return !m_run->eventPending || m_run->abandoned; });
        return !m_run->abandoned && !stopped();
    }

    TDosCommand* m_owner;
    std::shared_ptr<Run> m_run;
    int m_maxAfterBeginning;
    int m_maxAfterLastOutput;
    QByteArray m_partial;
    bool m_afterCR = false;
};

TDosCommand::TDosCommand(QObject* parent) : QObject(parent) {}

TDosCommand::~TDosCommand() {
    if (!m_run)
        return;
    {
        std::lock_guard lock(m_run->mutex);
        m_run->abandoned = true;
        m_run->stopRequested = true;
    }
    m_run->handed.notify_all();
    if (!m_run->detached())
        m_run->kill();
    if (m_run->reader.joinable())
        m_run->reader.join();
}

void TDosCommand::StartCommand() {
    if (isRunning())
        throw Error(QStringLiteral("Der Befehl läuft noch."));
    m_stoppedWhileStarting = false;
    m_collectedOutput.clear();
    const QStringList items = splitWindowsCommandLine(m_commandLine);
    if (items.isEmpty() || items.first().isEmpty())
        throw Error(QStringLiteral("Keine Befehlszeile angegeben."));
    const QString program = locateProgram(items.first());
    if (program.isEmpty())
        throw Error(QStringLiteral("Das Programm \"%1\" wurde nicht gefunden.").arg(items.first()));
    const ProgramInvocation invocation = programInvocation(program, items.mid(1));

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    QList<QByteArray> argvBytes{QFile::encodeName(invocation.executable)};
    for (const QString& argument : invocation.arguments)
        argvBytes.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : argvBytes)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    const QByteArray executable = QFile::encodeName(invocation.executable);

    auto cannotCreate = [](int error) {
        return Error(QStringLiteral("Der Prozess konnte nicht erzeugt werden: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(error))));
    };
    const bool detached = !m_outputFile.isEmpty();
    Pipe output, input, status, go;
    if (detached) {
        // Both ends of the output are the one file: the process appends, the runner reads from
        // the start with an offset of its own.
        // A fresh file: a link planted at the name is removed, never written through.
        const QByteArray name = QFile::encodeName(m_outputFile);
        output.write.reset(createFreshFile(m_outputFile, FileMode::OwnerOnly));
        if (::fcntl(output.write.get(), F_SETFL, O_APPEND) != 0)
            throw cannotCreate(errno);
        output.read.reset(::open(name.constData(), O_RDONLY | O_CLOEXEC));
        if (output.read.get() < 0 || !go.open())
            throw cannotCreate(errno);
    } else if (!output.open()) {
        throw cannotCreate(errno);
    }
    if (!input.open() || !status.open())
        throw cannotCreate(errno);
    // The child's ends, closed in this process once it has been forked.
    const auto closeParentEnds = [&] {
        output.write.reset();
        input.read.reset();
        status.write.reset();
        go.read.reset();
    };

    // Runs in the new process: after fork only async-signal-safe calls.
    const auto startProgram = [&] {
        // A session and process group of its own, so that StopCommand reaches everything the
        // tool starts and no terminal signal of ours reaches the tool.
        ::setsid();
        ::dup2(input.read.get(), 0);
        ::dup2(output.write.get(), 1);
        ::dup2(output.write.get(), 2);
        struct sigaction dflt {};
        dflt.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &dflt, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (detached) {
            // Wait until the runner has recorded this process; when the runner is gone first, the
            // program never starts.
            ::close(go.write.get());
            char c = 0;
            ssize_t r = 0;
            do {
                r = ::read(go.read.get(), &c, 1);
            } while (r < 0 && errno == EINTR);
            if (r != 1)
                ::_exit(127);
        }
        ::execve(executable.constData(), argv.data(), environ);
        const int error = errno;
        [[maybe_unused]] const ssize_t written = ::write(status.write.get(), &error, sizeof error);
        ::_exit(127);
    };
    // The fork of a large process takes a while (its page tables are copied): a detached run's
    // fork happens beside the event loop together with the record (see below).
    pid_t pid = -1;
    if (!detached) {
        pid = ::fork();
        if (pid < 0)
            throw cannotCreate(errno);
        if (pid == 0)
            startProgram();
        closeParentEnds();
    }

    if (detached) {
        // Without the go-ahead the process ends without starting the program.
        auto abandon = [&] {
            go.write.reset();
            int ignored = 0;
            while (pid > 0 && ::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            ::unlink(QFile::encodeName(m_outputFile).constData());
        };
        int forkError = 0;
        try {
            // The process is forked, identified and its record goes to disk before the program
            // starts, all while the caller's checkpoint runs: the fork of a large process and
            // the record's fsync (which may wait for the disk to write out what went before it)
            // take a while. A stop meanwhile keeps the program from starting.
            m_starting = true;
            struct Started {
                bool& starting;
                ~Started() { starting = false; }
            } started{m_starting};
            runWaiting(
                [&] {
                    pid = ::fork();
                    if (pid < 0) {
                        forkError = errno;
                        return;
                    }
                    if (pid == 0)
                        startProgram();
                    closeParentEnds();
                    const std::optional<ProcessIdentity> identity = identifyProcess(pid);
                    if (!identity)
                        throw Error(QStringLiteral("Der Prozess %1 ist nicht zu finden").arg(pid));
                    writeProcessRecord(m_recordFile, *identity);
                },
                m_whileRecording);
        } catch (const Error& e) {
            abandon();
            throw Error(QStringLiteral("Der Prozess \"%1\" konnte nicht gestartet werden: %2")
                            .arg(program, e.message()));
        } catch (...) {
            // The checkpoint ended the start (a cancel): neither the program nor its record stay.
            abandon();
            ::unlink(QFile::encodeName(m_recordFile).constData());
            throw;
        }
        if (forkError != 0)
            throw cannotCreate(forkError);
        if (!m_stoppedWhileStarting) {
            const char goAhead = 1;
            while (::write(go.write.get(), &goAhead, 1) < 0 && errno == EINTR) {
            }
        }
        go.write.reset(); // without the go-ahead the process ends without starting the program
    }

    int execError = 0;
    ssize_t got = 0;
    const auto awaitExec = [&] {
        do {
            got = ::read(status.read.get(), &execError, sizeof execError);
        } while (got < 0 && errno == EINTR);
    };
    if (detached && m_whileRecording) {
        // The new process's exec lets go of its copy of this large process, which takes a while:
        // the caller's checkpoint runs meanwhile, and a stop meanwhile stops the run as soon as
        // it is set up. The program has been let go by now, so a checkpoint that throws is not
        // called again and its exception goes no further: the caller learns of its cancel at its
        // own next checkpoint, as it did when this wait held the loop.
        m_starting = true;
        struct Started {
            bool& starting;
            ~Started() { starting = false; }
        } started{m_starting};
        bool checkpointEnded = false;
        runWaiting(awaitExec, [&] {
            if (checkpointEnded)
                return;
            try {
                m_whileRecording();
            } catch (...) {
                checkpointEnded = true;
            }
        });
    } else {
        awaitExec();
    }
    if (got > 0) {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
        if (detached) {
            ::unlink(QFile::encodeName(m_outputFile).constData());
            ::unlink(QFile::encodeName(m_recordFile).constData());
        }
        throw Error(QStringLiteral("Der Prozess \"%1\" konnte nicht gestartet werden: %2")
                        .arg(program, QString::fromLocal8Bit(std::strerror(execError))));
    }

    auto run = std::make_shared<Run>();
    run->pid = pid;
    run->output.reset(output.read.release());
    run->input.reset(input.write.release());
    if (detached) {
        run->outputFile = m_outputFile;
        run->recordFile = m_recordFile;
    }
    // Stopped while it was being started: no output, and OnTerminated follows as for any stop.
    run->stopRequested = m_stoppedWhileStarting;
    m_run = run;

    run->reader = std::thread(Reader(this, run, m_maxTimeAfterBeginning, m_maxTimeAfterLastOutput));
}

void TDosCommand::StopCommand() {
    if (m_starting)
        m_stoppedWhileStarting = true;
    if (!m_run)
        return;
    m_run->stopRequested = true;
    // Inside a handler the reading thread kills the process as soon as the handler returns.
    if (!m_inHandler)
        m_run->kill();
}

void TDosCommand::deliverLine(const std::shared_ptr<Run>& run) {
    QString line;
    OutputType type;
    {
        std::lock_guard lock(run->mutex);
        if (!run->eventPending)
            return;
        line = std::move(run->eventLine);
        type = run->eventType;
    }
    struct Handed { // releases the reading thread however the handler ends
        Run& r;
        ~Handed() {
            {
                std::lock_guard lock(r.mutex);
                r.eventPending = false;
            }
            r.handed.notify_all();
        }
    } handed{*run};
    if (run->stopRequested)
        return; // posted before a stop that came from outside the handlers
    if (type == OutputType::otEntireLine)
        m_collectedOutput.append(line);
    if (!OnNewLine)
        return;
    const bool outer = m_inHandler;
    m_inHandler = true;
    guarded([&] { OnNewLine(this, line, type); });
    m_inHandler = outer;
}

void TDosCommand::deliverEnd(const std::shared_ptr<Run>& run) {
    if (run != m_run)
        return;
    if (run->reader.joinable())
        run->reader.join(); // it has posted this event and is ending
    m_run.reset();
    if (OnTerminated)
        guarded([&] { OnTerminated(this); });
}

} // namespace ruz::platform
