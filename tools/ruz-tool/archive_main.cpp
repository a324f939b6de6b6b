// ruz-tool: runs the archive commands itself and hands every other command, help and unknown
// word to ruz-tool-full beside it, which holds them all. An extraction so loads QtCore, ISA-L and
// zlib only: libcurl and libcrypto, with all they pull in, would take half of its memory.
#include "commands.h"

#include <QByteArray>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <unistd.h>

using namespace ruz::tool;

namespace {

const Command ArchiveCommands[] = {ListCommand, UnzipCommand};

// The program beside this one, found through the kernel's link to this program's file.
QByteArray besideThisProgram(const char* name) {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    QByteArray path(self, length);
    return path.left(path.lastIndexOf('/') + 1) + name;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        QStringList args;
        for (int i = 2; i < argc; ++i)
            args.append(QString::fromLocal8Bit(argv[i]));
        for (const Command& c : ArchiveCommands)
            if (std::strcmp(argv[1], c.name) == 0)
                return runCommand(c, args, argc, argv);
    }
    const QByteArray full = besideThisProgram("ruz-tool-full");
    std::fflush(nullptr);
    if (!full.isEmpty())
        ::execv(full.constData(), argv);
    std::fprintf(stderr, "ruz-tool: cannot start %s: %s\n", full.constData(), std::strerror(errno));
    return 1;
}
