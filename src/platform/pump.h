// The message pump and the busy cursor. Long stages run on the user-interface thread and call
// processMessages() between steps so the window repaints and takes clicks.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace ruz::platform {

// Lets the event loop run once (no-op without an application object).
void processMessages();

// Waits for `pause` while the event loop turns on this thread, without a busy loop: the window
// repaints and takes clicks throughout. `checkpoint` (when given) runs at the start and at least
// every 20 ms; one that throws ends the wait at once. Without an application object or off the
// application's thread the wait sleeps between the checkpoints.
void pauseAnswering(std::chrono::milliseconds pause, const std::function<void()>& checkpoint = {});

namespace detail {
void runWhilePumping(const std::function<void()>& job);
} // namespace detail

// Runs `job` on a thread of its own while the event loop turns on this thread, and returns when
// the job has ended: its result, or its exception thrown again here, as a plain call would. For a
// file-system call that may wait for the disk (removing a large file, an fsync), so that the
// window answers meanwhile; the caller must take events being processed, as with
// processMessages(). The job always ends before the helper returns. Without an application object
// or off the application's thread, the job runs right here.
template <class Job> std::invoke_result_t<Job&> runWhilePumping(Job&& job) {
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
        detail::runWhilePumping([&job] { job(); });
    } else {
        std::optional<Result> result;
        detail::runWhilePumping([&] { result.emplace(job()); });
        return std::move(*result);
    }
}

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
