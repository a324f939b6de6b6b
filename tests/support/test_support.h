// Small helpers shared by the tests: files in temporary folders, byte-exact reads.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

#include <functional>
#include <map>
#include <ostream>

// Readable QStrings in the failure messages of every test.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace ruz::test {

QByteArray readBytes(const QString& path);
void writeBytes(const QString& path, const QByteArray& bytes);
// Path of a fixture below tests/data.
QString dataPath(const QString& relative);
// A folder for the temporary folders of tests that write many large files: in memory where there
// is a tmpfs (/dev/shm), so that they need not wear a disk, else the system's temporary folder.
QString memoryTempPath();
// The seed of a test's random choices, for its failure messages: RUZ_TEST_SEED when set (to repeat
// a failed run), else a new one each run.
unsigned long long testSeed();
// The lines that contain `text` (a server's URL in the log book, say).
QStringList linesContaining(const QStringList& lines, const QString& text);
// Every file below a folder with its bytes, by path relative to it.
std::map<QString, QByteArray> snapshot(const QString& folder);
// Runs the event loop until the condition holds (true) or the time is up (false).
bool waitUntil(const std::function<bool()>& condition, int ms = 20000);

// Sends a signal to a started program while it runs. A program that has ended has no process
// number any more (0), and kill(0, ...) would reach the test's own process group: nothing is
// sent then.
void signalProgram(const QProcess& program, int signal);

// How a child program ended and what it wrote.
struct ProgramRun {
    int exitCode = -1; // -1 when it crashed, could not start or did not end in time
    bool timedOut = false;
    QByteArray out;
    QByteArray err;
};
// Runs a program to its end (killed after timeoutMs) and collects its output.
ProgramRun runProgram(const QString& program, const QStringList& args, int timeoutMs = 60000);
// A copy of a program, with its run bit, cut to at most 2 MiB: it stands in for the launcher,
// patch tool or client where a test publishes them but never runs them. A release build's programs
// are smaller than that and stay whole; a sanitizer build's are twenty times larger, and
// compressing them at each publishing step would take most of the test's time.
QString standInProgram(const QString& program, const QString& copy);
#ifdef RUZ_TOOL_PATH
// ruz-tool of this build (in the test programs that are given its path).
inline ProgramRun runRuzTool(const QStringList& args) {
    return runProgram(QStringLiteral(RUZ_TOOL_PATH), args);
}
#endif

} // namespace ruz::test
