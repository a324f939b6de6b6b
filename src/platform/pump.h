// The message pump and the busy cursor. Long stages run on the user-interface thread and call
// processMessages() between steps so the window repaints and takes clicks.
#pragma once

#include <functional>

namespace ruz::platform {

// Lets the event loop run once (no-op without an application object). Throws StagesCalledOff
// (error.h) while the stages are called off.
void processMessages();

// Calls the running stages off, so that each ends at its next processMessages() (the main window
// closes during an update and the program ends), or lets stages run again.
void callOffStages(bool off);
bool stagesCalledOff();

// The hourglass while a shell operation runs. The application installs the real cursor calls;
// without them the guard does nothing.
void setBusyCursorHooks(std::function<void()> show, std::function<void()> restore);

class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace ruz::platform
