#include "platform/error.h"
#include "platform/pump.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace ruz::platform;
using namespace std::chrono_literals;

namespace {

// Waits on the job's thread until the flag is set; the bound only keeps a broken helper from
// hanging the test program. True when the flag came.
bool waitFor(const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    return flag;
}

} // namespace

// The job blocks until a timer of this thread has fired: the helper returns only because the
// event loop turned meanwhile.
TEST(RunWhilePumping, TheEventLoopTurnsWhileTheJobBlocksElsewhere) {
    std::atomic<bool> fired{false};
    QTimer::singleShot(30, qApp, [&] { fired = true; });
    QThread* jobThread = nullptr;
    const bool released = runWhilePumping([&] {
        jobThread = QThread::currentThread();
        return waitFor(fired);
    });
    EXPECT_TRUE(released);
    EXPECT_NE(jobThread, QThread::currentThread());
}

TEST(RunWhilePumping, ReturnsTheJobsResultOrThrowsItsException) {
    EXPECT_EQ(runWhilePumping([] { return QStringLiteral("Map0.mul"); }),
              QStringLiteral("Map0.mul"));
    try {
        runWhilePumping([] { throw ruz::Error(QStringLiteral("Datei fehlt")); });
        ADD_FAILURE() << "nothing thrown";
    } catch (const ruz::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Datei fehlt"));
    }
}

// A handler that runs during the wait waits for a job of its own; each wait ends with its job.
TEST(RunWhilePumping, AWaitInsideAnotherEndsFirstAndBothReturn) {
    std::atomic<bool> innerDone{false};
    bool innerResult = false;
    QTimer::singleShot(10, qApp, [&] {
        innerResult = runWhilePumping([] {
            std::this_thread::sleep_for(50ms);
            return true;
        });
        innerDone = true;
    });
    EXPECT_TRUE(runWhilePumping([&] { return waitFor(innerDone); }));
    EXPECT_TRUE(innerResult);
}
