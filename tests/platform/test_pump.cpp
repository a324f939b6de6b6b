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
// checkpoint it was given let the event loop turn meanwhile.
TEST(RunWaiting, TheCheckpointRunsWhileTheJobBlocksElsewhere) {
    std::atomic<bool> fired{false};
    QTimer::singleShot(30, qApp, [&] { fired = true; });
    QThread* jobThread = nullptr;
    int checkpoints = 0;
    const bool released = runWaiting(
        [&] {
            jobThread = QThread::currentThread();
            return waitFor(fired);
        },
        [&] {
            ++checkpoints;
            processMessages();
        });
    EXPECT_TRUE(released);
    EXPECT_NE(jobThread, QThread::currentThread());
    EXPECT_GT(checkpoints, 0);
}

TEST(RunWaiting, ReturnsTheJobsResultOrThrowsItsException) {
    const auto checkpoint = [] { processMessages(); };
    EXPECT_EQ(runWaiting([] { return QStringLiteral("Map0.mul"); }, checkpoint),
              QStringLiteral("Map0.mul"));
    try {
        runWaiting([] { throw ruz::Error(QStringLiteral("Datei fehlt")); }, checkpoint);
        ADD_FAILURE() << "nothing thrown";
    } catch (const ruz::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Datei fehlt"));
    }
}

// A handler that runs during the wait waits for a job of its own; each wait ends with its job.
TEST(RunWaiting, AWaitInsideAnotherEndsFirstAndBothReturn) {
    const auto checkpoint = [] { processMessages(); };
    std::atomic<bool> innerDone{false};
    bool innerResult = false;
    QTimer::singleShot(10, qApp, [&] {
        innerResult = runWaiting(
            [] {
                std::this_thread::sleep_for(50ms);
                return true;
            },
            checkpoint);
        innerDone = true;
    });
    EXPECT_TRUE(runWaiting([&] { return waitFor(innerDone); }, checkpoint));
    EXPECT_TRUE(innerResult);
}

// Without a checkpoint the job runs right here, and no event is taken meanwhile; a checkpoint
// that throws ends the wait once the job has ended, and its exception goes on.
TEST(RunWaiting, WithoutACheckpointNoEventRunsAndAThrowingOneWaitsForTheJob) {
    bool fired = false;
    QTimer::singleShot(0, qApp, [&] { fired = true; });
    QThread* jobThread = nullptr;
    runWaiting(
        [&] {
            jobThread = QThread::currentThread();
            std::this_thread::sleep_for(20ms);
        },
        {});
    EXPECT_EQ(jobThread, QThread::currentThread());
    EXPECT_FALSE(fired);
    processMessages();
    EXPECT_TRUE(fired);

    std::atomic<bool> jobEnded{false};
    struct Cancelled {};
    EXPECT_THROW(runWaiting(
                     [&] {
                         std::this_thread::sleep_for(50ms);
                         jobEnded = true;
                     },
                     [] { throw Cancelled{}; }),
                 Cancelled);
    EXPECT_TRUE(jobEnded);
}

// The job runs on a thread of its own while this thread's event loop serves a timer by itself
// (the checkpoint here takes no event); the job's result, or its exception, comes back here.
TEST(RunBeside, TheEventLoopServesTimersWhileTheJobRunsAndItsResultComesBack) {
    std::atomic<bool> fired{false};
    QTimer::singleShot(30, qApp, [&] { fired = true; });
    QThread* jobThread = nullptr;
    int checkpoints = 0;
    const bool released = runBeside(
        [&](const std::function<void()>& stopCheck) {
            jobThread = QThread::currentThread();
            stopCheck();
            return waitFor(fired);
        },
        [&] { ++checkpoints; });
    EXPECT_TRUE(released);
    EXPECT_NE(jobThread, QThread::currentThread());
    EXPECT_GT(checkpoints, 0);

    const auto checkpoint = [] {};
    EXPECT_EQ(runBeside([](const std::function<void()>&) { return QStringLiteral("Map0.mul"); },
                        checkpoint),
              QStringLiteral("Map0.mul"));
    try {
        runBeside([](const std::function<void()>&) { throw ruz::Error(QStringLiteral("defekt")); },
                  checkpoint);
        ADD_FAILURE() << "nothing thrown";
    } catch (const ruz::Error& e) {
        EXPECT_EQ(e.message(), QStringLiteral("defekt"));
    }
}

// A checkpoint that throws stops the job at its next stop check: the job unwinds (its clean-up
// runs) and the checkpoint's exception, not the job's, goes on. A job that never checks is not
// stopped and the exception waits for its end.
TEST(RunBeside, ACheckpointThatThrowsStopsTheJobAtItsNextStopCheck) {
    struct Cancelled {};
    std::atomic<bool> cancel{false};
    bool cleanedUp = false;
    bool stoppedByCheck = false;
    QTimer::singleShot(20, qApp, [&] { cancel = true; });
    EXPECT_THROW(runBeside(
                     [&](const std::function<void()>& stopCheck) {
                         struct CleanUp {
                             bool& done;
                             ~CleanUp() { done = true; }
                         } cleanUp{cleanedUp};
                         try {
                             for (;;) {
                                 stopCheck();
                                 std::this_thread::sleep_for(1ms);
                             }
                         } catch (const JobStopped&) {
                             stoppedByCheck = true;
                             throw;
                         }
                     },
                     [&] {
                         if (cancel)
                             throw Cancelled{};
                     }),
                 Cancelled);
    EXPECT_TRUE(stoppedByCheck);
    EXPECT_TRUE(cleanedUp);

    std::atomic<bool> jobEnded{false};
    EXPECT_THROW(runBeside(
                     [&](const std::function<void()>&) {
                         std::this_thread::sleep_for(30ms);
                         jobEnded = true;
                     },
                     [] { throw Cancelled{}; }),
                 Cancelled);
    EXPECT_TRUE(jobEnded);
}

// Without a checkpoint the job runs right here and its stop check never throws; off the
// application's thread it runs beside as runWaiting does.
TEST(RunBeside, WithoutACheckpointTheJobRunsHereAndOffTheAppThreadItStillRunsBeside) {
    QThread* jobThread = nullptr;
    runBeside(
        [&](const std::function<void()>& stopCheck) {
            jobThread = QThread::currentThread();
            stopCheck();
        },
        {});
    EXPECT_EQ(jobThread, QThread::currentThread());

    QThread* callerThread = nullptr;
    std::thread([&] {
        callerThread = QThread::currentThread();
        runBeside([&](const std::function<void()>&) { jobThread = QThread::currentThread(); },
                  [] {});
    }).join();
    EXPECT_NE(jobThread, callerThread);
}

// A pause on the application's thread lets its timers fire and calls the checkpoint throughout;
// a checkpoint that throws ends the pause at once, long before the pause is over.
TEST(PauseAnswering, TheEventLoopTurnsAndTheCheckpointRunsThroughout) {
    int fired = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++fired; });
    ticker.start(5);
    int checkpoints = 0;
    pauseAnswering(200ms, [&] { ++checkpoints; });
    ticker.stop();
    EXPECT_GE(fired, 2);
    EXPECT_GE(checkpoints, 3); // at least at the start and once per 20 ms step, whatever the load
}

TEST(PauseAnswering, ACheckpointThatThrowsEndsThePause) {
    int checkpoints = 0;
    struct Stop {};
    EXPECT_THROW(pauseAnswering(1h,
                                [&] {
                                    if (++checkpoints == 3)
                                        throw Stop{};
                                }),
                 Stop);
    EXPECT_EQ(checkpoints, 3);
}

// Off the application's thread the pause still takes its checkpoints (it sleeps between them).
TEST(PauseAnswering, OffTheApplicationsThreadThePauseSleepsBetweenCheckpoints) {
    int checkpoints = 0;
    std::thread([&] { pauseAnswering(60ms, [&] { ++checkpoints; }); }).join();
    EXPECT_GE(checkpoints, 2);
}
