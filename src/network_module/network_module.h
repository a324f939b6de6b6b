// The launcher program's network module (see network_calls.h): loaded by the first call that needs
// it, or ahead of that on a thread of its own.
#pragma once

namespace ruz::network_module {

struct NetworkCalls;

// The module's table. The first call loads the module, or waits for the load that loadAhead
// began; from any thread. Throws ruz::Error when the module cannot be loaded (then every call
// does).
const NetworkCalls& networkCalls();

// Begins loading the module on a thread of its own, so that the first request finds it loaded
// (the window calls it once its first frame is on the screen). Later calls do nothing.
void loadAhead();

} // namespace ruz::network_module
