#include "commands.h"

#include <cstdio>

namespace ruz::tool {

int cmdCrc32(const QStringList&) {
    std::fprintf(stderr, "ruz-tool crc32: not built yet\n");
    return 1;
}
int cmdVerify(const QStringList&) {
    std::fprintf(stderr, "ruz-tool verify: not built yet\n");
    return 1;
}
int cmdMkcrc(const QStringList&) {
    std::fprintf(stderr, "ruz-tool mkcrc: not built yet\n");
    return 1;
}

} // namespace ruz::tool
