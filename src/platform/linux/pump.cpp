#include "platform/pump.h"

#include "platform/error.h"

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

namespace {
bool calledOff = false; // the user-interface thread's alone
} // namespace

void processMessages() {
    if (calledOff)
        throw StagesCalledOff{};
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    if (calledOff)
        throw StagesCalledOff{};
}

void callOffStages(bool off) {
    calledOff = off;
}

bool stagesCalledOff() {
    return calledOff;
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
