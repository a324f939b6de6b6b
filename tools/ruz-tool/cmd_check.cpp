// check: a download folder read as the launcher reads it.
//
//   ruz-tool check DOWNLOADFOLDER
//       Prints one line "file:line: what is wrong" for every fault found (records that do not
//       parse, files the lists name that are missing, patch archives without their tool or .pat
//       file, chains that never reach a playable version, a recorded version that differs from
//       the version file, files in no list, a release list that no longer matches or expires
//       within a week). Exit 0 when nothing is wrong, 1 when something is, 2 on a usage error.
#include "commands.h"

#include "core/download_folder_check.h"

#include <cstdio>

namespace ruz::tool {

void printFaults(const QStringList& faults) {
    for (const QString& fault : faults)
        std::printf("%s\n", fault.toLocal8Bit().constData());
    std::fflush(stdout);
}

int cmdCheck(const QStringList& args) {
    if (args.size() != 1 || args[0].startsWith(u'-')) {
        std::fprintf(stderr, "usage: ruz-tool check DOWNLOADFOLDER\n");
        return 2;
    }
    try {
        const QStringList faults = checkDownloadFolder(args[0]);
        printFaults(faults);
        return faults.isEmpty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
}

} // namespace ruz::tool
