#include "commands.h"

#include <cstdio>

namespace ruz::tool {

int cmdDemo(const QStringList&) {
    std::fprintf(stderr, "ruz-tool demo: not built yet\n");
    return 1;
}
int cmdServe(const QStringList&) {
    std::fprintf(stderr, "ruz-tool serve: not built yet\n");
    return 1;
}

} // namespace ruz::tool
