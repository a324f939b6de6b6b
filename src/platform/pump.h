// The message pump and the busy cursor. Long stages run on the user-interface thread and let the
// event loop run at the update's checkpoints (processMessages) so the window repaints and takes
// clicks; helpers never run it on their own.
#pragma once

#include <atomic>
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
void runWaiting(const std::function<void()>& job, const std::function<void()>& whileWaiting);
} // namespace detail

// Runs `job` on a thread of its own and calls `whileWaiting` on this thread at once and then at
// least every 10 ms until the job has ended; returns its result, or throws its exception again
// here, as a plain call would. For a file-system call that may wait for the disk (an fsync, the
// hash of a large file) on the update's way: the update passes its checkpoint, the one place where
// the event loop runs, so that the window answers meanwhile. A `whileWaiting` that throws ends the
// wait: the job is waited for, then the exception goes on. Without `whileWaiting` the job runs
// right here, and nothing else runs meanwhile.
template <class Job>
std::invoke_result_t<Job&> runWaiting(Job&& job, const std::function<void()>& whileWaiting) {
    using Result = std::invoke_result_t<Job&>;
    if constexpr (std::is_void_v<Result>) {
        detail::runWaiting([&job] { job(); }, whileWaiting);
    } else {
        std::optional<Result> result;
        detail::runWaiting([&] { result.emplace(job()); }, whileWaiting);
        return std::move(*result);
    }
}

// Thrown by runBeside's stop check on the job's thread once the caller's checkpoint has thrown.
struct JobStopped {};

namespace detail {
void runBeside(const std::function<void()>& job, const std::function<void()>& checkpoint);
} // namespace detail

// Runs job(stopCheck) on a thread of its own while `checkpoint` runs on this thread: for long
// processor work on the update's way (unpacking, a long file's CRC), which would otherwise hold
// the user-interface thread between its checkpoints, however short the slices, whenever the
// machine is busy. On the application's thread the event loop sleeps until its next event
// meanwhile, so that a timer or a click is served when it comes, and `checkpoint` runs after each
// of them and at least every 4 ms; elsewhere this is runWaiting. The job calls stopCheck at its
// own checkpoints and reports nothing to the window meanwhile. Once `checkpoint` has thrown,
// stopCheck throws JobStopped: the job unwinds as from any failure, and then the checkpoint's
// exception goes on here. Without `checkpoint` the job runs right here with a stop check that
// never throws.
template <class Job>
std::invoke_result_t<Job&, const std::function<void()>&>
runBeside(Job&& job, const std::function<void()>& checkpoint) {
    using Result = std::invoke_result_t<Job&, const std::function<void()>&>;
    std::atomic<bool> stop{false};
    const std::function<void()> stopCheck = [&stop] {
        if (stop.load(std::memory_order_relaxed))
            throw JobStopped{};
    };
    if (!checkpoint)
        return job(stopCheck);
    const auto stopping = [&] {
        try {
            checkpoint();
        } catch (...) {
            stop.store(true, std::memory_order_relaxed);
            throw;
        }
    };
    if constexpr (std::is_void_v<Result>) {
        detail::runBeside([&] { job(stopCheck); }, stopping);
    } else {
        std::optional<Result> result;
        detail::runBeside([&] { result.emplace(job(stopCheck)); }, stopping);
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
