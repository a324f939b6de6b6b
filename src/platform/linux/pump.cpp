#include "platform/pump.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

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

// A job on a thread of its own, for the waits below: what it throws is kept for the caller, and
// `ended` runs on the job's thread once it is over.
class JobThread {
public:
    // False when no thread is to be had: the caller then runs the job itself.
    bool start(const std::function<void()>& job, std::function<void()> ended) {
        try {
            thread_ = std::thread([this, &job, ended = std::move(ended)] {
                try {
                    job();
                } catch (...) {
                    error_ = std::current_exception();
                }
                ended();
            });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    void join() { thread_.join(); }
    // Joins, then throws what the job threw.
    void finish() {
        thread_.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::thread thread_;
    std::exception_ptr error_;
};
} // namespace

void processMessages() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

void pauseAnswering(std::chrono::milliseconds pause, const std::function<void()>& checkpoint) {
    constexpr std::chrono::milliseconds Step{20};
    const QCoreApplication* app = QCoreApplication::instance();
    const bool answering = app && QThread::currentThread() == app->thread();
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (checkpoint)
            checkpoint();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds::zero())
            return;
        const auto step = std::min(left, Step);
        if (!answering) {
            std::this_thread::sleep_for(step);
            continue;
        }
        // The loop sleeps until an event or the timer comes, and takes the window's events
        // meanwhile.
        QEventLoop loop;
        QTimer::singleShot(step, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void detail::runWaiting(const std::function<void()>& job,
                        const std::function<void()>& whileWaiting) {
    if (!whileWaiting) {
        job();
        return;
    }
    // Well inside the 10 ms the contract allows: a window pinged every 10 ms sees a gap of up to
    // one step more than the ping, and one frame is 16 ms.
    constexpr std::chrono::milliseconds Step{4};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    JobThread worker;
    const bool started = worker.start(job, [&] {
        const std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    if (!started) {
        job();
        return;
    }
    try {
        for (;;) {
            whileWaiting();
            std::unique_lock lock(mutex);
            if (ended.wait_for(lock, Step, [&done] { return done; }))
                break;
        }
    } catch (...) {
        worker.join();
        throw;
    }
    worker.finish();
}

void detail::runBeside(const std::function<void()>& job, const std::function<void()>& checkpoint) {
    QCoreApplication* const app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        runWaiting(job, checkpoint);
        return;
    }
    constexpr std::chrono::milliseconds Step{4};
    std::atomic<bool> done{false};
    JobThread worker;
    const bool started = worker.start(job, [&] {
        done.store(true, std::memory_order_release);
        // Wakes the loop below at once.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });
    if (!started) {
        job();
        return;
    }
    try {
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.start(Step);
        for (;;) {
            checkpoint();
            if (done.load(std::memory_order_acquire))
                break;
            // Sleeps until the next event: the window's, the tick's or the job's end.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    } catch (...) {
        worker.join();
        throw;
    }
    worker.finish();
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
