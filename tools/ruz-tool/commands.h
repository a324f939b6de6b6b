// Subcommands of ruz-tool. Each takes the arguments after its name, parses them (parseArguments),
// calls the publishing library or the engine, prints what it found and returns the exit code.
//
// One way to fail: a command throws UsageError for arguments it cannot take (main prints the
// command's usage, exit 2) or CommandError with the message and the exit status (main prints the
// message on stderr); any other exception is printed the same way with exit 1. "-h" and "--help"
// print the command's usage on stdout and exit 0 before the command runs.
#pragma once

#include "platform/error.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <initializer_list>

namespace ruz::tool {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args);
    // Needs the application object: an event loop, timers or the program's own folder.
    bool application = false;
};

class UsageError {};

// Runs the command on the arguments after its name, as both programs of ruz-tool do: "-h" and
// "--help" print its usage; the application object is made when the command needs it; every
// failure is printed and turned into the exit status (see above). argc and argv are main's.
int runCommand(const Command& command, const QStringList& args, int argc, char** argv);

class CommandError : public Error {
public:
    explicit CommandError(const QString& message, int status = 1)
        : Error(message), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// The arguments of one command: the words that are no option, in order, and the options given.
// A word that begins with "-" and is no option of the command, an option without its value and
// a value that begins with "-" are usage errors: no command takes such a word for a file.
struct Arguments {
    QStringList positional;
    QSet<QString> flags;
    QHash<QString, QString> values;
    bool has(const QString& flag) const { return flags.contains(flag); }
    QString value(const QString& option) const { return values.value(option); }
};
Arguments parseArguments(const QStringList& args, std::initializer_list<const char*> flags = {},
                         std::initializer_list<const char*> valued = {});

// One line on stdout or stderr, in the local encoding.
void printLine(const QString& line);
void printErrorLine(const QString& line);

// Defined in cmd_zip.cpp: the archive commands, which ruz-tool runs itself (see archive_main.cpp)
extern const Command ListCommand;
extern const Command UnzipCommand;
// Defined in cmd_crc.cpp
int cmdCrc32(const QStringList& args);
int cmdVerify(const QStringList& args);
int cmdMkcrc(const QStringList& args);
// Defined in cmd_check.cpp
int cmdCheck(const QStringList& args);
// One fault report per line on stdout.
void printFaults(const QStringList& faults);
// Defined in cmd_release.cpp
int cmdRelease(const QStringList& args);
// Defined in cmd_update.cpp
int cmdUpdate(const QStringList& args);
int cmdInstall(const QStringList& args);
// Defined in cmd_support.cpp
int cmdSupport(const QStringList& args);
// Defined in cmd_demo.cpp
int cmdDemo(const QStringList& args);
// Defined in cmd_mirrors.cpp
int cmdMirrors(const QStringList& args);
// Defined in cmd_serve.cpp
int cmdServe(const QStringList& args);
// The program `given` when it is a file; else the first of `candidates` (paths relative to
// ruz-tool's folder, in the build tree and in the installation) that exists; empty when none.
QString findProgram(const QString& given, const QStringList& candidates);
// Defined in cmd_store.cpp
int cmdStore(const QStringList& args);
// Defined in cmd_sign.cpp
int cmdKeygen(const QStringList& args);
int cmdSign(const QStringList& args);

} // namespace ruz::tool
