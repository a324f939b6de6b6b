#include "commands.h"

#include <cstdio>

namespace ruz::tool {

int cmdList(const QStringList&) {
    std::fprintf(stderr, "ruz-tool list: not built yet\n");
    return 1;
}
int cmdUnzip(const QStringList&) {
    std::fprintf(stderr, "ruz-tool unzip: not built yet\n");
    return 1;
}

} // namespace ruz::tool
