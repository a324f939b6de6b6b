// Subcommands of ruz-tool. Each takes the arguments after its name and returns the exit code;
// errors are written to stderr by the command itself.
#pragma once

#include "core/release_list.h"

#include <QStringList>

#include <optional>

namespace ruz::tool {

struct Command {
    const char* name;
    const char* usage;
    int (*run)(const QStringList& args);
    // Needs the application object: an event loop, timers or the program's own folder.
    bool application = false;
};

// Defined in cmd_zip.cpp
int cmdList(const QStringList& args);
int cmdUnzip(const QStringList& args);
// Defined in cmd_crc.cpp
int cmdCrc32(const QStringList& args);
int cmdVerify(const QStringList& args);
int cmdMkcrc(const QStringList& args);
// The lines of a version CRC file for every file below gameFolder, sorted by name, except
// skipPath (an absolute path) and the files the launcher writes or rewrites there, whose names go
// into leftOut. Throws ruz::Error.
QStringList versionCrcLines(const QString& gameFolder, const QString& skipPath,
                            QStringList* leftOut);
// Defined in cmd_check.cpp
int cmdCheck(const QStringList& args);
// One fault report per line on stdout.
void printFaults(const QStringList& faults);
// Defined in cmd_release.cpp
int cmdRelease(const QStringList& args);
// Defined in cmd_update.cpp
int cmdUpdate(const QStringList& args);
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
// What storeGameFolder did: files added to the store and their compressed bytes, files whose
// content was stored already, and files skipped for their size (relative to the game folder).
struct StoreResult {
    int added = 0;
    quint64 addedBytes = 0;
    int present = 0;
    QStringList skipped;
};
// The work of `ruz-tool store`, for the demo as well; throws ruz::Error.
StoreResult storeGameFolder(const QString& gameFolder, const QString& downloadFolder);
// Defined in cmd_sign.cpp
int cmdKeygen(const QStringList& args);
int cmdSign(const QStringList& args);
// The two steps of keygen and sign, for the demo as well; both throw ruz::Error. The key pair's
// secret half goes owner-only into a new file; the public key line is returned.
QString makeKeyPair(const QString& secretKeyFile);
ReleaseList signFolder(const QString& secretKeyFile, const QString& downloadFolder, int days,
                       std::optional<quint64> sequence);

} // namespace ruz::tool
