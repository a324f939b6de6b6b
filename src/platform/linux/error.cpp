/*
 * Builds the exception type from a Qt message and sends error reports through one replaceable
 * callback, which writes each message as a line on standard error until another is installed.
 */
#include "platform/error.h"

#include <cstdio>

namespace ruz {

Error::Error(const QString& message) : std::runtime_error(message.toStdString()) {}

} // namespace ruz

namespace ruz::platform {

namespace {
ErrorReporter& reporter() {
    static ErrorReporter r = [](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    };
    return r;
}
} // namespace

ErrorReporter setErrorReporter(ErrorReporter r) {
    ErrorReporter old = std::move(reporter());
    reporter() = std::move(r);
    return old;
}

void reportError(const QString& message) {
    // An empty reporter makes reports silent.
    if (reporter())
        reporter()(message);
}

} // namespace ruz::platform
