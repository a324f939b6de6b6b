/*
 * Helpers for tests: byte-exact file reads and writes that throw on failure, fixture and temporary
 * paths, a repeatable random seed, folder snapshots, and control of child programs. waitUntil
 * keeps the Qt event loop turning while it polls, so queued signals still reach the test during
 * the wait.
 */
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <random>
#include <stdexcept>

#include <signal.h>

namespace ruz::test {

QByteArray readBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as a failure, just as an open that fails does.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

QString dataPath(const QString& relative) {
    return QStringLiteral(RUZ_TEST_DATA "/") + relative;
}

QString memoryTempPath() {
    return QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                     : QDir::tempPath();
}

unsigned long long testSeed() {
    const QByteArray given = qgetenv("RUZ_TEST_SEED");
    // A value that is not a number parses as 0, and that 0 is then used as the seed.
    return given.isEmpty() ? std::random_device()() : given.toULongLong();
}

QStringList linesContaining(const QStringList& lines, const QString& text) {
    QStringList found;
    for (const QString& line : lines)
        if (line.contains(text))
            found << line;
    return found;
}

std::map<QString, QByteArray> snapshot(const QString& folder) {
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are paths relative to folder, and std::map keeps them sorted, so two snapshots can
        // be compared as wholes.
        files[QDir(folder).relativeFilePath(path)] = readBytes(path);
    }
    return files;
}

void signalProgram(const QProcess& program, int signal) {
    const qint64 pid = program.processId();
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), signal);
}

bool waitUntil(const std::function<bool()>& condition, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so one that already holds returns true even
    // when ms is 0.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess process;
    process.start(program, args);
    ProgramRun result;
    if (!process.waitForFinished(timeoutMs)) {
        // waitForFinished also returns false for a program that never started; only one that is
        // still running counts as timed out.
        result.timedOut = process.state() != QProcess::NotRunning;
        process.kill();
        process.waitForFinished();
    }
    // exitCode stays -1 after a crash, a kill or a failed start.
    if (process.exitStatus() == QProcess::NormalExit && process.error() != QProcess::FailedToStart)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QString standInProgram(const QString& program, const QString& copy) {
    constexpr qint64 largest = 2 * 1024 * 1024;
    QFile file(copy);
    // QFile::copy fails when copy already exists, and that failure raises here as well.
    if (!QFile::copy(program, copy) || (file.size() > largest && !file.resize(largest)))
        throw std::runtime_error("cannot copy " + program.toStdString());
    return copy;
}

} // namespace ruz::test
