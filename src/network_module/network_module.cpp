/*
 * Loads the network module from the library image embedded in the program and hands out its table,
 * loading it at most once. The first of networkCalls and loadAhead to run decides how:
 * networkCalls sets up a deferred load that the first get runs, and loadAhead starts it on a
 * thread of its own. Every later caller waits on the same shared future, and an exception from the
 * load is stored there and rethrown by each get.
 */
#include "network_module/network_module.h"

#include "network_module/network_calls.h"
#include "platform/embedded_library.h"

#include <future>
#include <mutex>

// The module's file, placed in the program by embedded_module.cpp.
extern "C" const char ruz_network_module_image[];
extern "C" const char ruz_network_module_image_end[];

namespace ruz::network_module {

namespace {

const NetworkCalls* load() {
    using Entry = const NetworkCalls* (*)();
    const QByteArrayView image(ruz_network_module_image,
                               ruz_network_module_image_end - ruz_network_module_image);
    return reinterpret_cast<Entry>(
        platform::loadEmbeddedLibrary(image, "ruzivoduv-network", EntryPoint))();
}

std::once_flag begun;
std::shared_future<const NetworkCalls*> loaded;

void begin(std::launch how) {
    // call_once makes sure only one future is ever stored in loaded, and that other threads see it
    // before they read it.
    std::call_once(begun, [how] { loaded = std::async(how, &load).share(); });
}

} // namespace

const NetworkCalls& networkCalls() {
    begin(std::launch::deferred);
    return *loaded.get();
}

void loadAhead() {
    begin(std::launch::async);
}

} // namespace ruz::network_module
