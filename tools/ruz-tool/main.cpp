/*
 * Maps the first argument to a subcommand from a fixed table and hands the remaining arguments to
 * runCommand, which returns the exit status. With no arguments, or with "help", "-h" or "--help",
 * the command list goes to stdout with exit 0. An unknown name prints the same list on stderr with
 * exit 2.
 */
#include "commands.h"

#include <cstdio>
#include <iterator>

using namespace ruz::tool;

namespace {

// The list is printed in this order. The fourth field set to true marks commands that get the
// application object. ListCommand and UnzipCommand are whole entries defined in cmd_zip.cpp.
const Command Commands[] = {
    {"release",
     "release DOWNLOADFOLDER GAMEFOLDER VERSION [--from OLDVERSION --patch ARCHIVE] "
     "[--client PROGRAM] [--client1024 PROGRAM] [--key SECRETKEYFILE]",
     cmdRelease},
    {"check", "check DOWNLOADFOLDER [PUBLICKEYFILE]", cmdCheck},
    {"sign", "sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N] [--force]",
     cmdSign},
    {"keygen", "keygen SECRETKEYFILE", cmdKeygen},
    {"mkcrc", "mkcrc [-o OUTPUT] GAMEFOLDER [FILE...]", cmdMkcrc},
    {"verify", "verify [--explain [--store DOWNLOADFOLDER|URL]] CRC32LISTE GAMEFOLDER", cmdVerify},
    {"crc32", "crc32 FILE...", cmdCrc32},
    ListCommand,
    UnzipCommand,
    {"mirrors", "mirrors DOWNLOADFOLDER [URL...]", cmdMirrors, true},
    {"store", "store GAMEFOLDER DOWNLOADFOLDER", cmdStore},
    {"support", "support LAUNCHERFOLDER [URL]", cmdSupport, true},
    {"serve", "serve FOLDER [--port N]", cmdServe, true},
    {"demo",
     "demo FOLDER [--fail] [--unsigned] [--mirrors N [--mirror-port P]] [--tempo MS] "
     "[--launcher FILE] [--patcher FILE] [--client FILE]",
     cmdDemo, true},
    {"update", "update [--repair] LAUNCHERFOLDER [URL]", cmdUpdate, true},
    {"install", "install LAUNCHERFOLDER GAMEFOLDER [URL]", cmdInstall, true},
};

void printCommands(std::FILE* out) {
    std::fprintf(out, "usage: ruz-tool COMMAND [ARGS]\ncommands:\n");
    for (const Command& c : Commands)
        std::fprintf(out, "  ruz-tool %s\n", c.usage);
}

// Exit 2 is the same status runCommand gives for a usage error.
int usage() {
    printCommands(stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Asked for (or nothing given): the commands on stdout, and no error.
    if (args.isEmpty() || args.first() == u"--help" || args.first() == u"-h" ||
        args.first() == u"help") {
        printCommands(stdout);
        return 0;
    }
    // Only the name is removed, so the command sees just its own arguments; argc and argv still go
    // along whole for the application object.
    const QString name = args.takeFirst();
    for (const Command& c : Commands)
        if (name == QLatin1String(c.name))
            return runCommand(c, args, argc, argv);
    return usage();
}
