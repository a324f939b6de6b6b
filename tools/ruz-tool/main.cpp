#include "commands.h"

#include <QCoreApplication>

#include <cstdio>
#include <iterator>
#include <optional>

using namespace ruz::tool;

namespace {

const Command Commands[] = {
    {"list", "list ARCHIVE", cmdList},
    {"unzip", "unzip ARCHIVE FOLDER", cmdUnzip},
    {"crc32", "crc32 FILE...", cmdCrc32},
    {"verify", "verify [--explain] CRC32LISTE GAMEFOLDER", cmdVerify},
    {"mkcrc", "mkcrc GAMEFOLDER [FILE...]", cmdMkcrc},
    {"update", "update LAUNCHERFOLDER [URL]", cmdUpdate, true},
    {"demo", "demo FOLDER [--unsigned] [--mirrors N]", cmdDemo, true},
    {"serve", "serve FOLDER [--port N]", cmdServe, true},
    {"mirrors", "mirrors DOWNLOADFOLDER [URL...]", cmdMirrors, true},
    {"keygen", "keygen SECRETKEYFILE", cmdKeygen},
    {"sign", "sign SECRETKEYFILE DOWNLOADFOLDER [--expires DAYS] [--sequence N]", cmdSign},
};

int usage() {
    std::fprintf(stderr, "usage: ruz-tool COMMAND [ARGS]\ncommands:\n");
    for (const Command& c : Commands)
        std::fprintf(stderr, "  ruz-tool %s\n", c.usage);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    if (args.isEmpty())
        return usage();
    const QString name = args.takeFirst();
    for (const Command& c : Commands) {
        if (name != QLatin1String(c.name))
            continue;
        // The file commands go without the application object: it takes more memory than a
        // whole extraction.
        std::optional<QCoreApplication> app;
        if (c.application)
            app.emplace(argc, argv);
        return c.run(args);
    }
    return usage();
}
