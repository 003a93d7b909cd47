/*
 * Checks the locking, waiting, threading and reference-counting classes by driving them from real
 * threads and comparing what they report with measured time, pthread calls and atomic counters.
 * FunctionThread turns a lambda into a Thread, and CountingClient records how a TimeSliceThread
 * calls it. The tests share no state: a thread body writes atomics local to its test, and the test
 * polls them through eventually() before it asserts. Time bounds leave slack on both sides, since
 * sleeps and scheduling are inexact.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

#include "Audio/CriticalSection.h"
#include "Audio/ReferenceCountedObject.h"
#include "Audio/Thread.h"
#include "Audio/TimeSliceThread.h"
#include "Audio/WaitableEvent.h"

using namespace Orvanta::Audio;
using Clock = std::chrono::steady_clock;

namespace {

// The cast truncates towards zero, so 99.9 ms reads as 99; lower bounds in the tests therefore sit
// a little under the nominal wait.
long msSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Waits up to timeoutMs for a condition, polling.
bool eventually(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto start = Clock::now();
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping. It runs on the calling thread, so whatever it reads from another thread has to be
    // atomic.
    while (!condition()) {
        if (msSince(start) > timeoutMs) {
            return false;
        }
        Thread::sleep(1);
    }
    return true;
}

// A thread running a function.
class FunctionThread : public Thread {
public:
    explicit FunctionThread(std::function<void(FunctionThread&)> body,
                            const std::string& name = "test thread")
        : Thread(name), mBody(std::move(body)) {}
    // Stopping belongs in this destructor and not in the base one: mBody is destroyed right after
    // this body ends, and run() may still be executing it until the thread has stopped.
    ~FunctionThread() override { stopThread(5000); }
    void run() override { mBody(*this); }
    // For objects made with new and then left alone: set it before startThread(), and do not touch
    // the object afterwards, as it may be gone.
    void setSelfDelete() { mSelfDelete = true; }

private:
    std::function<void(FunctionThread&)> mBody;
};

}  // namespace

TEST(CriticalSection, RecursiveEntriesNeedAsManyExits) {
    CriticalSection lock;
    lock.enter();
    lock.enter();
    // The attempt has to come from a second thread, because the lock is recursive and the owner's
    // own tryEnter() would succeed.
    auto tryFromOtherThread = [&] {
        auto result = std::async(std::launch::async, [&] {
            const bool got = lock.tryEnter();
            if (got) {
                // The thread that entered must also exit, before it ends, or the lock would stay
                // taken.
                lock.exit();
            }
            return got;
        });
        EXPECT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        return result.get();
    };
    EXPECT_FALSE(tryFromOtherThread());
    // The entry count goes from 2 to 1, so the lock is still held; the second exit brings it to 0
    // and frees it.
    lock.exit();
    EXPECT_FALSE(tryFromOtherThread());
    lock.exit();
    EXPECT_TRUE(tryFromOtherThread());
}

TEST(WaitableEvent, WaitsSignalsAndResets) {
    // With false, a successful wait consumes the signal; with true, as further down, the signal
    // stays until reset().
    WaitableEvent autoReset(false);
    auto start = Clock::now();
    EXPECT_FALSE(autoReset.wait(0));
    EXPECT_LT(msSince(start), 50);

    start = Clock::now();
    EXPECT_FALSE(autoReset.wait(100));
    EXPECT_GE(msSince(start), 95);

    // One signal lets one wait through.
    autoReset.signal();
    EXPECT_TRUE(autoReset.wait(0));
    EXPECT_FALSE(autoReset.wait(0));

    // wait(-1) blocks until another thread signals.
    std::atomic<bool> released{false};
    auto waiter = std::async(std::launch::async, [&] {
        const bool ok = autoReset.wait(-1);
        // Set after the wait returns, so a false value 50 ms later shows that the waiter is still
        // blocked.
        released = true;
        return ok;
    });
    Thread::sleep(50);
    EXPECT_FALSE(released.load());
    autoReset.signal();
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(waiter.get());

    WaitableEvent manual(true);
    manual.signal();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(0));
    manual.reset();
    EXPECT_FALSE(manual.wait(0));
}

TEST(Thread, PriorityScale) {
    // With a range of 1 to 99, as on Linux, priority 1 gives 1 + 98 / 10 = 10, priority 5 gives 1
    // + 490 / 10 = 50 and priority 10 gives 99. Multiplying before dividing matters: 5 * (98 / 10)
    // would give 45 instead of 49.
    const int rrMin = sched_get_priority_min(SCHED_RR);
    const int rrMax = sched_get_priority_max(SCHED_RR);
    struct Case {
        int priority, policy, osPriority;
    } cases[] = {
        {0, SCHED_OTHER, 0},
        {-3, SCHED_OTHER, 0},
        {1, SCHED_RR, rrMin + (rrMax - rrMin) / 10},
        {5, SCHED_RR, rrMin + 5 * (rrMax - rrMin) / 10},
        {10, SCHED_RR, rrMax},
        {11, SCHED_RR, rrMax},
    };
    for (const Case& c : cases) {
        int policy = -1, osPriority = -1;
        Thread::osPriorityFor(c.priority, &policy, &osPriority);
        EXPECT_EQ(policy, c.policy) << c.priority;
        EXPECT_EQ(osPriority, c.osPriority) << c.priority;
    }

    FunctionThread idle([](FunctionThread& self) {
        while (!self.threadShouldExit()) {
            self.wait(10);
        }
    });
    EXPECT_EQ(idle.getPriority(), 5);
    // The thread has not been started, so this exercises the stored value: a fresh object reports
    // 5, and -1 is kept as 9.
    EXPECT_TRUE(idle.setPriority(-1));
    EXPECT_EQ(idle.getPriority(), 9);
    EXPECT_TRUE(idle.setPriority(0));

    // Priority 0 runs with the normal policy; 11 is applied as 10 when the
    // system allows real-time scheduling.
    std::atomic<int> seenPolicy{-1};
    FunctionThread probe([&](FunctionThread& self) {
        struct sched_param param;
        int policy = 0;
        pthread_getschedparam(pthread_self(), &policy, &param);
        // Publishes the policy; -1 means the thread has not reported yet, which is what the test
        // polls for.
        seenPolicy = policy;
        while (!self.threadShouldExit()) {
            self.wait(10);
        }
    });
    probe.startThread(0);
    ASSERT_TRUE(eventually([&] { return seenPolicy.load() != -1; }));
    EXPECT_EQ(seenPolicy.load(), SCHED_OTHER);
    if (probe.setPriority(11)) {
        struct sched_param param;
        int policy = 0;
        // Asks the system about the live thread, so the applied priority is checked apart from the
        // stored one.
        ASSERT_EQ(pthread_getschedparam(probe.getThreadId(), &policy, &param), 0);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(param.sched_priority, rrMax);
        EXPECT_EQ(probe.getPriority(), 11);  // stored as given, applied clamped
    }
    EXPECT_TRUE(probe.stopThread(2000));
}

TEST(Thread, StartStopAndCurrentThread) {
    std::atomic<Thread*> seen{nullptr};
    std::atomic<int> runs{0};
    FunctionThread thread([&](FunctionThread& self) {
        // Stored before the counter goes up, so whoever sees the new count also sees this pointer.
        seen = Thread::getCurrentThread();
        ++runs;
        while (!Thread::currentThreadShouldExit()) {
            self.wait(-1);
        }
    });
    EXPECT_FALSE(thread.isThreadRunning());
    EXPECT_EQ(Thread::getCurrentThread(), nullptr);
    EXPECT_FALSE(Thread::currentThreadShouldExit());
    // Two rounds show that one object can be started again after a stop.
    for (int round = 1; round <= 2; ++round) {
        thread.startThread();
        EXPECT_TRUE(thread.isThreadRunning());
        ASSERT_TRUE(eventually([&] { return runs.load() == round; }));
        EXPECT_EQ(seen.load(), &thread);
        // notify() cuts the wait short, so the stop is quick.
        const auto start = Clock::now();
        EXPECT_TRUE(thread.stopThread(2000));
        EXPECT_LT(msSince(start), 1000);
        EXPECT_FALSE(thread.isThreadRunning());
        EXPECT_EQ(thread.getThreadId(), pthread_t());
    }
    EXPECT_EQ(Thread::getCurrentThread(), nullptr);
}

TEST(Thread, StopGivesUpOnAThreadThatDoesNotListen) {
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
    std::atomic<bool> ended{false};
    std::atomic<bool> toldToExit{false};
    auto* stubborn = new FunctionThread([&](FunctionThread& self) {
        // The run number picks the role: the first run ignores the stop request, the second obeys
        // it.
        if (runs++ == 0) {
            // Does not listen until released.
            while (!release.load()) {
                Thread::sleep(5);
            }
            // Recorded before ended is set, so the test can read it as soon as ended is true.
            toldToExit = self.threadShouldExit();
            ended = true;
        } else {
            while (!self.threadShouldExit()) {
                self.wait(-1);
            }
        }
    });
    stubborn->startThread();
    ASSERT_TRUE(eventually([&] { return runs.load() == 1; }));
    const auto start = Clock::now();
    EXPECT_FALSE(stubborn->stopThread(2000));
    const long elapsed = msSince(start);
    EXPECT_GE(elapsed, 1990);
    EXPECT_LT(elapsed, 3500);
    // The object gives up its thread at the timeout, although that thread is still looping.
    EXPECT_FALSE(stubborn->isThreadRunning());
    EXPECT_EQ(stubborn->getThreadId(), pthread_t());

    // Started again, the object runs a new thread; the abandoned one still
    // reads that it should exit.
    stubborn->startThread();
    EXPECT_TRUE(stubborn->isThreadRunning());
    ASSERT_TRUE(eventually([&] { return runs.load() == 2; }));
    // Released after the second run has begun, so the old thread asks threadShouldExit() while the
    // object has a live run that was not told to stop.
    release = true;
    ASSERT_TRUE(eventually([&] { return ended.load(); }));
    EXPECT_TRUE(toldToExit.load());
    EXPECT_TRUE(stubborn->isThreadRunning());
    // Destroying stops the new run and waits for the abandoned one.
    delete stubborn;
}

TEST(Thread, SelfDeletingThreadAndExceptions) {
    std::atomic<bool> ran{false};
    auto* thread = new FunctionThread([&](FunctionThread&) {
        ran = true;
        // An exception leaving a thread's entry function would terminate the process, so it has to
        // be caught around run().
        throw std::runtime_error("swallowed");
    });
    thread->setSelfDelete();
    thread->startThread();
    // Polls a local flag and not the object, which may already have deleted itself.
    ASSERT_TRUE(eventually([&] { return ran.load(); }));
    // Nothing to check but that the object went without a crash or leak.
    Thread::sleep(50);
}

TEST(ReferenceCountedObject, LastReferenceDeletes) {
    // Static because member functions of a local struct cannot use the enclosing function's
    // automatic variables.
    static std::atomic<int> alive{0};
    struct Counted : ReferenceCountedObject {
        Counted() { ++alive; }
        ~Counted() override { --alive; }
    };
    {
        ReferenceCountedObjectPtr<Counted> a(new Counted());
        EXPECT_EQ(a->getReferenceCount(), 1);
        ReferenceCountedObjectPtr<Counted> b = a;
        EXPECT_EQ(a->getReferenceCount(), 2);
        // Drops the count from 2 to 1; b still holds the object, so it stays alive until the scope
        // ends.
        a = ReferenceCountedObjectPtr<Counted>();
        EXPECT_EQ(alive.load(), 1);
    }
    EXPECT_EQ(alive.load(), 0);
}

namespace {

class CountingClient : public TimeSliceClient {
public:
    explicit CountingClient(int32_t result, int32_t sleepMs = 0) : mResult(result), mSleepMs(sleepMs) {}
    // A negative result takes the client off the list, a positive one keeps it there. calls rises
    // on entry and finished on leaving, so they differ while a call is in progress.
    int32_t useTimeSlice() override {
        ++calls;
        if (mSleepMs) {
            Thread::sleep(mSleepMs);
        }
        ++finished;
        return mResult;
    }
    std::atomic<int> calls{0};
    std::atomic<int> finished{0};

private:
    int32_t mResult;
    int32_t mSleepMs;
};

}  // namespace

TEST(TimeSliceThread, ClientsAreCalledWhenDue) {
    TimeSliceThread thread("slices");
    CountingClient once(-1);
    CountingClient often(1);
    CountingClient later(1);
    thread.addTimeSliceClient(nullptr);
    thread.addTimeSliceClient(&once);
    thread.addTimeSliceClient(&often);
    thread.addTimeSliceClient(&often);  // not added twice
    thread.addTimeSliceClient(&later, 60000);
    EXPECT_EQ(thread.getNumClients(), 3);
    EXPECT_EQ(thread.getClient(0), &once);
    EXPECT_EQ(thread.getClient(3), nullptr);
    EXPECT_EQ(thread.getClient(-1), nullptr);
    EXPECT_FALSE(thread.isThreadRunning());  // registering does not start it
    Thread::sleep(20);
    EXPECT_EQ(often.calls.load(), 0);

    thread.startThread();
    ASSERT_TRUE(eventually([&] { return often.calls.load() > 50; }));
    EXPECT_EQ(once.calls.load(), 1);
    EXPECT_FALSE(thread.contains(&once));
    EXPECT_EQ(later.calls.load(), 0);
    // Makes the client due now, in spite of the 60000 it was added with.
    thread.moveToFrontOfQueue(&later);
    EXPECT_TRUE(eventually([&] { return later.calls.load() > 0; }));
    Thread::sleep(20);
    EXPECT_EQ(once.calls.load(), 1);

    // Removing a client in the middle of its call waits for the call.
    CountingClient slow(1, 200);
    thread.addTimeSliceClient(&slow);
    ASSERT_TRUE(eventually([&] { return slow.calls.load() > 0; }));
    thread.removeTimeSliceClient(&slow);
    // Equal counts show that removal waited for the 200 ms call; returning early would leave
    // finished one behind.
    EXPECT_EQ(slow.calls.load(), slow.finished.load());
    const int callsAfterRemoval = slow.calls.load();
    Thread::sleep(50);
    EXPECT_EQ(slow.calls.load(), callsAfterRemoval);

    // The clients are declared after the thread and so destroyed before it; emptying the list
    // first leaves it no pointers to them.
    thread.removeAllClients();
    EXPECT_EQ(thread.getNumClients(), 0);
    EXPECT_TRUE(thread.stopThread(2000));
}
