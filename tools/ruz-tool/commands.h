// Subcommands of ruz-tool. Each takes the arguments after its name and returns the exit code;
// errors are written to stderr by the command itself.
#pragma once

#include <QStringList>

namespace ruz::tool {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args);
};

// Defined in cmd_zip.cpp
int cmdList(const QStringList& args);
int cmdUnzip(const QStringList& args);
// Defined in cmd_crc.cpp
int cmdCrc32(const QStringList& args);
int cmdVerify(const QStringList& args);
int cmdMkcrc(const QStringList& args);
// Defined in cmd_update.cpp
int cmdUpdate(const QStringList& args);
// Defined in cmd_demo.cpp
int cmdDemo(const QStringList& args);
int cmdServe(const QStringList& args);

} // namespace ruz::tool
