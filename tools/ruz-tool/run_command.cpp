#include "commands.h"

#include <QCoreApplication>

#include <cstdio>
#include <exception>
#include <optional>

namespace ruz::tool {

int runCommand(const Command& command, const QStringList& args, int argc, char** argv) {
    if (args.contains(QStringLiteral("-h")) || args.contains(QStringLiteral("--help"))) {
        std::printf("usage: ruz-tool %s\n", command.usage);
        return 0;
    }
    // The file commands go without the application object: it takes more memory than a whole
    // extraction.
    std::optional<QCoreApplication> app;
    if (command.application)
        app.emplace(argc, argv);
    try {
        return command.run(args);
    } catch (const UsageError&) {
        std::fprintf(stderr, "usage: ruz-tool %s\n", command.usage);
        return 2;
    } catch (const CommandError& e) {
        printErrorLine(e.message());
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace ruz::tool
