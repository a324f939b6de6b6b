#include "platform/pump.h"

#include <QCoreApplication>

namespace ruz::platform {

namespace {
std::function<void()>& showHook() {
    static std::function<void()> f;
    return f;
}
std::function<void()>& restoreHook() {
    static std::function<void()> f;
    return f;
}
} // namespace

void processMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void setBusyCursorHooks(std::function<void()> show, std::function<void()> restore) {
    showHook() = std::move(show);
    restoreHook() = std::move(restore);
}

BusyCursor::BusyCursor() {
    if (showHook())
        showHook()();
}

BusyCursor::~BusyCursor() {
    if (restoreHook())
        restoreHook()();
}

} // namespace ruz::platform
