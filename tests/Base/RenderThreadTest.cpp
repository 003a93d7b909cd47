/*
 * Exercises Semaphore and the RenderThread queue with real threads. A Watchdog bounds each test,
 * Gate holds the worker inside a task, and Events records what ran so that the order can be
 * checked. With the worker parked at the gate, tests queue, clear, sync or destroy and observe
 * which calls block. Expected progress gets a long limit, while calls that should stay blocked are
 * watched only briefly. Events and Gate objects are declared ahead of the RenderThread, because
 * its tasks use them by reference and must be gone before they are.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Base/RenderSemaphore.h"
#include "Base/RenderThread.h"

using namespace Orvanta::Core;
using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 10s;     // bound of every wait that should succeed
constexpr auto kShort = 150ms;  // how long something that should stay blocked is watched

// Ends the process when a test is stuck, so that it fails instead of hanging.
class Watchdog {
public:
    explicit Watchdog(std::chrono::seconds limit = std::chrono::seconds(60)) {
        // Started in the constructor body, when the mutex, the condition variable and the flag
        // already exist for the new thread to use.
        mThread = std::thread([this, limit]() {
            std::unique_lock<std::mutex> lock(mMutex);
            // The result is false only if the limit passes with mDone still unset; a wake-up
            // without a reason goes back to waiting.
            if (!mCv.wait_for(lock, limit, [this]() { return mDone; })) {
                const auto* info = testing::UnitTest::GetInstance()->current_test_info();
                fprintf(stderr, "test stuck: %s.%s\n", info ? info->test_suite_name() : "?",
                        info ? info->name() : "?");
                fflush(stderr);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            // The lock keeps the change from falling between the watcher's check and its sleep.
            // The notification would then be lost and join would wait out the whole limit.
            std::lock_guard<std::mutex> lock(mMutex);
            mDone = true;
        }
        mCv.notify_all();
        // The thread uses the mutex and the condition variable, so it must end before they are
        // destroyed; destroying a joinable std::thread would also end the process.
        mThread.join();
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mDone = false;
    std::thread mThread;
};

// A one-shot gate that a task waits at until the test opens it.
class Gate {
public:
    // The flag stays set, so a task that reaches the gate after it was opened passes at once.
    void open() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mOpen = true;
        }
        mCv.notify_all();
    }
    bool wait(std::chrono::milliseconds limit = kLong) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCv.wait_for(lock, limit, [this]() { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    bool mOpen = false;
};

// Thread-safe record of what ran, in order.
class Events {
public:
    void add(const std::string& e) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mEvents.push_back(e);
        }
        mCv.notify_all();
    }
    // Returns a copy made under the lock, so the caller can walk through it while the worker keeps
    // adding.
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }
    // Succeeds at once for an event recorded earlier; otherwise each add wakes it to search the
    // list again.
    bool waitFor(const std::string& e, std::chrono::milliseconds limit = kLong) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCv.wait_for(lock, limit, [&]() {
            for (const auto& x : mEvents)
                if (x == e)
                    return true;
            return false;
        });
    }
    // Looks once and does not wait, so a false result only describes this moment.
    bool has(const std::string& e) {
        for (const auto& x : get())
            if (x == e)
                return true;
        return false;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    std::vector<std::string> mEvents;
};

// The async policy forces a separate thread; a deferred call would not start until someone waited
// for it. The future's destructor also blocks until the function has returned, so a future must
// not outlive what the function refers to.
std::future<void> runAside(std::function<void()> fn) {
    return std::async(std::launch::async, std::move(fn));
}

bool finished(std::future<void>& f, std::chrono::milliseconds limit = kLong) {
    return f.wait_for(limit) == std::future_status::ready;
}

// Starts a task that records "gate-start", waits at the gate and records "gate-end".
void startGateTask(RenderThread& rt, Gate& gate, Events& events) {
    rt.async(
        [&]() {
            events.add("gate-start");
            // The wait is bounded and its result is not used, so after kLong the worker goes on
            // even if the gate was never opened.
            gate.wait();
            events.add("gate-end");
        },
        true);
    // Returning only now means the worker is inside the task, and whatever the test queues next
    // must wait behind it. A failed assertion leaves just this helper, not the calling test.
    ASSERT_TRUE(events.waitFor("gate-start"));
}

}  // namespace

TEST(RenderThreadSemaphore, Counts) {
    Watchdog watchdog;
    Semaphore sem(0);
    // The three waits below use up this count without blocking, so the next waiter has nothing
    // left to take.
    sem.signal(3);
    for (int i = 0; i < 3; ++i)
        sem.wait();

    std::atomic<int> passed{0};
    std::thread waiter([&]() {
        sem.wait();
        passed++;
    });
    std::this_thread::sleep_for(kShort);
    EXPECT_EQ(passed.load(), 0);
    sem.signal(0);
    // Zero and negative amounts must neither release a waiter nor be subtracted. If -2 were
    // deducted, the single signal below would not be enough and join would hang.
    sem.signal(-2);
    std::this_thread::sleep_for(kShort);
    EXPECT_EQ(passed.load(), 0);
    sem.signal(1);
    waiter.join();
    EXPECT_EQ(passed.load(), 1);
}

TEST(RenderThreadSemaphore, InitialCountAndManyWaiters) {
    Watchdog watchdog;
    Semaphore sem(2);
    sem.wait();
    sem.wait();
    std::atomic<int> passed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 4; ++i) {
        waiters.emplace_back([&]() {
            sem.wait();
            passed++;
        });
    }
    // Three of the four waiters pass, whether they are already waiting or arrive later, because
    // unused signals are kept as a count.
    sem.signal(3);
    auto deadline = std::chrono::steady_clock::now() + kLong;
    while (passed.load() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // Gives a fourth waiter, if wrongly released, time to show up before the check.
    std::this_thread::sleep_for(kShort);
    EXPECT_EQ(passed.load(), 3);
    sem.signal(1);
    for (auto& t : waiters)
        t.join();
    EXPECT_EQ(passed.load(), 4);
}

TEST(RenderThread, TasksRunInOrderOnTheWorker) {
    Watchdog watchdog;
    Events events;
    std::atomic<int> running{0};
    std::atomic<bool> overlap{false}, offWorker{false};
    {
        // The inner scope destroys the thread before the flags are read, so no task can change
        // them any more.
        RenderThread rt;
        pthread_t worker = rt.getThreadID();
        EXPECT_FALSE(pthread_equal(worker, RenderThreadGetThreadID()));
        for (int i = 1; i <= 3; ++i) {
            rt.async(
                [&, i, worker]() {
                    // fetch_add returns the previous value; anything but 0 means another task is
                    // between its start and its end.
                    if (running.fetch_add(1) != 0)
                        overlap = true;
                    if (!pthread_equal(RenderThreadGetThreadID(), worker))
                        offWorker = true;
                    events.add("start" + std::to_string(i));
                    // Stretches each task so that a second one running alongside would be noticed.
                    std::this_thread::sleep_for(20ms);
                    events.add("end" + std::to_string(i));
                    running.fetch_sub(1);
                },
                true);
        }
        ASSERT_TRUE(events.waitFor("end3"));
    }
    EXPECT_EQ(events.get(), (std::vector<std::string>{"start1", "end1", "start2", "end2", "start3", "end3"}));
    EXPECT_FALSE(overlap.load());
    EXPECT_FALSE(offWorker.load());
}

TEST(RenderThread, ThreadIdIsTheSameForEveryCaller) {
    Watchdog watchdog;
    // Repeated with new threads, since the callers compete with the worker's own start-up.
    for (int round = 0; round < 20; ++round) {
        RenderThread rt;
        // Each caller writes only its own element, and the joins come before the reads, so no lock
        // is needed.
        std::vector<pthread_t> ids(4);
        std::vector<std::thread> callers;
        for (int i = 0; i < 4; ++i)
            callers.emplace_back([&, i]() { ids[i] = rt.getThreadID(); });
        for (auto& t : callers)
            t.join();
        pthread_t onWorker{};
        std::promise<void> done;
        rt.async(
            [&]() {
                // Must come before set_value: once the future is ready, the test reads this plain
                // variable without a lock.
                onWorker = RenderThreadGetThreadID();
                done.set_value();
            },
            true);
        ASSERT_EQ(done.get_future().wait_for(kLong), std::future_status::ready);
        for (auto id : ids)
            EXPECT_TRUE(pthread_equal(id, onWorker));
        EXPECT_TRUE(pthread_equal(rt.getThreadID(), onWorker));
    }
}

TEST(RenderThread, SyncInsideTaskRunsAtOnce) {
    Watchdog watchdog;
    Events events;
    RenderThread rt;
    rt.async(
        [&]() {
            events.add("before");
            // The caller is the worker itself. If this were queued and waited for, the worker
            // would wait for itself forever, so the callable has to run in place.
            rt.sync([&]() { events.add("sync"); });
            events.add("after");
        },
        true);
    ASSERT_TRUE(events.waitFor("after"));
    EXPECT_EQ(events.get(), (std::vector<std::string>{"before", "sync", "after"}));
}

TEST(RenderThread, SyncWaitsForRunningTaskAndPrecedesQueuedOnes) {
    Watchdog watchdog;
    Events events;
    Gate gate;
    RenderThread rt;
    startGateTask(rt, gate, events);
    // Already waiting when the sync call arrives, so the final order shows that sync goes ahead of
    // queued tasks.
    rt.async([&]() { events.add("queued"); }, true);

    pthread_t worker = rt.getThreadID();
    std::atomic<bool> syncOnWorker{false};
    // Called from a separate thread, because the call blocks until the gate opens and this test is
    // what opens it.
    auto caller = runAside([&]() {
        rt.sync([&]() {
            syncOnWorker = pthread_equal(RenderThreadGetThreadID(), worker) != 0;
            events.add("sync");
        });
        events.add("sync-returned");
    });
    EXPECT_FALSE(finished(caller, kShort));
    EXPECT_FALSE(events.has("sync"));
    gate.open();
    ASSERT_TRUE(finished(caller));
    ASSERT_TRUE(events.waitFor("queued"));
    // "sync-returned" is recorded by the caller and may come on either side of "queued".
    std::vector<std::string> onWorker;
    for (const auto& e : events.get()) {
        if (e != "sync-returned")
            onWorker.push_back(e);
    }
    EXPECT_EQ(onWorker, (std::vector<std::string>{"gate-start", "gate-end", "sync", "queued"}));
    EXPECT_TRUE(events.has("sync-returned"));
    EXPECT_TRUE(syncOnWorker.load());
}

TEST(RenderThread, ConcurrentSyncCallers) {
    Watchdog watchdog;
    RenderThread rt;
    std::atomic<int> inside{0}, maxInside{0}, calls{0};
    std::vector<std::future<void>> callers;
    for (int t = 0; t < 4; ++t) {
        callers.push_back(runAside([&]() {
            for (int i = 0; i < 50; ++i) {
                rt.sync([&]() {
                    // The old value plus one is the number of callables inside at this moment,
                    // counting this one.
                    int now = inside.fetch_add(1) + 1;
                    int seen = maxInside.load();
                    // Raises the maximum without a lock. A failed exchange reloads seen, and the
                    // loop ends once the stored value is at least now.
                    while (now > seen && !maxInside.compare_exchange_weak(seen, now)) {
                    }
                    calls++;
                    inside.fetch_sub(1);
                });
            }
        }));
    }
    for (auto& f : callers)
        ASSERT_TRUE(finished(f));
    EXPECT_EQ(calls.load(), 200);
    // 4 callers with 50 calls each make 200, and a maximum of 1 means that no two callables
    // overlapped.
    EXPECT_EQ(maxInside.load(), 1);
}

TEST(RenderThread, ConcurrentProducersKeepTheirOrder) {
    Watchdog watchdog;
    constexpr int kProducers = 4, kTasks = 300;
    // One list per producer. Tasks of different producers may mix, but within each list the
    // numbers must rise without gaps.
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> total{0};
    {
        RenderThread rt;
        std::vector<std::future<void>> producers;
        for (int p = 0; p < kProducers; ++p) {
            producers.push_back(runAside([&, p]() {
                for (int i = 0; i < kTasks; ++i) {
                    // Tasks alternate between the two flag values, so the order must also hold
                    // across clearable and kept ones.
                    rt.async(
                        [&, p, i]() {
                            seen[p].push_back(i);  // only the worker writes
                            total++;
                        },
                        i % 2 == 0);
                    // At 0, 100 and 200 a sync call cuts in between queued tasks; it must not
                    // disturb their order.
                    if (i % 100 == 0)
                        rt.sync([]() {});
                    (void)rt.hasAsyncTasks();
                }
            }));
        }
        for (auto& f : producers)
            ASSERT_TRUE(finished(f));
        std::promise<void> drained;
        // Queued after all producers have finished, so by the time it runs the 4 * 300 = 1200
        // earlier tasks have run.
        rt.async([&]() { drained.set_value(); }, false);
        ASSERT_EQ(drained.get_future().wait_for(kLong), std::future_status::ready);
    }
    EXPECT_EQ(total.load(), kProducers * kTasks);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kTasks));
        for (int i = 0; i < kTasks; ++i)
            EXPECT_EQ(seen[p][i], i);
    }
}

TEST(RenderThread, HasAsyncTasksWhileRunning) {
    Watchdog watchdog;
    Events events;
    Gate gate;
    RenderThread rt;
    EXPECT_FALSE(rt.hasAsyncTasks());
    startGateTask(rt, gate, events);
    // A running task has already left the queue and no longer counts, even though it is still held
    // at the gate.
    EXPECT_FALSE(rt.hasAsyncTasks());
    EXPECT_FALSE(rt.hasTask());
    rt.async([&]() { events.add("next"); }, true);
    EXPECT_TRUE(rt.hasAsyncTasks());
    EXPECT_TRUE(rt.hasTask());
    gate.open();
    ASSERT_TRUE(events.waitFor("next"));
    // "next" is recorded from inside the task, so by now it too has been taken off the queue.
    EXPECT_FALSE(rt.hasAsyncTasks());
}

namespace {

// The selective modes drop only tasks queued with true, and All drops every queued task.
// SelectiveWaiting and All also wait for the running task when called from another thread.
enum class Clear { Selective, SelectiveWaiting, All };

void doClear(RenderThread& rt, Clear mode) {
    switch (mode) {
        case Clear::Selective:
            rt.clearAsyncQueue(false);
            break;
        case Clear::SelectiveWaiting:
            rt.clearAsyncQueue(true);
            break;
        case Clear::All:
            rt.clearAllTask();
            break;
    }
}

// One row per way of clearing, with the outcome the tests expect; keepsB says whether the task
// queued with false survives.
struct ClearCase {
    Clear mode;
    bool blocksWhileRunning;  // from another thread
    bool keepsB;
    const char* name;
};

const ClearCase kClearCases[] = {
    {Clear::Selective, false, true, "clearAsyncQueue(false)"},
    {Clear::SelectiveWaiting, true, true, "clearAsyncQueue(true)"},
    {Clear::All, true, false, "clearAllTask()"},
};

// Queues A (clearable), B (kept by the selective clears), C (clearable),
// each holding a token whose use count shows whether the task still exists.
void queueABC(RenderThread& rt, Events& events, const std::shared_ptr<int>& token) {
    // The token is captured by value, so each queued task holds one reference until it is
    // destroyed, whether it ran or was removed.
    rt.async([&events, token]() { events.add("A"); }, true);
    rt.async([&events, token]() { events.add("B"); }, false);
    rt.async([&events, token]() { events.add("C"); }, true);
}

}  // namespace

TEST(RenderThread, ClearFromAnotherThread) {
    Watchdog watchdog;
    for (const auto& c : kClearCases) {
        SCOPED_TRACE(c.name);
        Events events;
        Gate gate;
        auto token = std::make_shared<int>(0);
        RenderThread rt;
        startGateTask(rt, gate, events);
        queueABC(rt, events, token);
        // One reference belongs to the test and one to each of the three queued tasks.
        EXPECT_EQ(token.use_count(), 4);

        auto clearer = runAside([&]() { doClear(rt, c.mode); });
        if (c.blocksWhileRunning) {
            // It waits for the running task to end.
            EXPECT_FALSE(finished(clearer, kShort));
            gate.open();
            ASSERT_TRUE(finished(clearer));
        } else {
            ASSERT_TRUE(finished(clearer));
            // The clear has returned while the gate is still closed, which shows that it did not
            // wait for the running task.
            EXPECT_FALSE(events.has("gate-end"));
            EXPECT_EQ(rt.hasAsyncTasks(), c.keepsB);
            gate.open();
        }
        // Queued last, so once D has run, whatever survived the clear has had its turn and the
        // record is complete.
        rt.async([&]() { events.add("D"); }, true);
        ASSERT_TRUE(events.waitFor("D"));

        std::vector<std::string> expected{"gate-start", "gate-end"};
        if (c.keepsB)
            expected.push_back("B");
        expected.push_back("D");
        EXPECT_EQ(events.get(), expected);
        EXPECT_EQ(token.use_count(), 1);  // removed and run tasks are all destroyed
    }
}

TEST(RenderThread, ClearFromInsideATask) {
    Watchdog watchdog;
    for (const auto& c : kClearCases) {
        SCOPED_TRACE(c.name);
        Events events;
        auto token = std::make_shared<int>(0);
        long countAfterClear = -1;
        bool queuedAfterClear = true;
        RenderThread rt;
        // Here the worker itself does the clearing. The waiting modes must not wait for the
        // running task, since that task is the caller and could never finish.
        rt.async(
            [&]() {
                queueABC(rt, events, token);
                doClear(rt, c.mode);
                // Read before the worker can start another task: 2 means the test's token plus the
                // one in B, and 1 means all three tasks are gone.
                countAfterClear = token.use_count();
                queuedAfterClear = rt.hasAsyncTasks();
                // Recorded last, so when waitFor returns the two plain variables above have been
                // written and can be read.
                events.add("T");
            },
            true);
        ASSERT_TRUE(events.waitFor("T"));
        rt.async([&]() { events.add("D"); }, true);
        ASSERT_TRUE(events.waitFor("D"));

        std::vector<std::string> expected{"T"};
        if (c.keepsB)
            expected.push_back("B");
        expected.push_back("D");
        EXPECT_EQ(events.get(), expected);
        EXPECT_EQ(countAfterClear, c.keepsB ? 2 : 1);
        EXPECT_EQ(queuedAfterClear, c.keepsB);
        EXPECT_EQ(token.use_count(), 1);
    }
}

TEST(RenderThread, DestructionDropsQueuedTasks) {
    Watchdog watchdog;
    Events events;
    Gate gate;
    auto token = std::make_shared<int>(0);
    // Created on the heap so that another thread can delete it while this one watches whether the
    // deletion blocks.
    auto* rt = new RenderThread;
    startGateTask(*rt, gate, events);
    rt->async([&events, token]() { events.add("Q1"); }, true);
    rt->async([&events, token]() { events.add("Q2"); }, false);
    EXPECT_EQ(token.use_count(), 3);

    auto destroyer = runAside([&]() { delete rt; });
    // The destructor waits for the running task.
    EXPECT_FALSE(finished(destroyer, kShort));
    gate.open();
    ASSERT_TRUE(finished(destroyer));
    // Neither queued task ran, so destruction drops them whatever their flag, unlike a selective
    // clear.
    EXPECT_EQ(events.get(), (std::vector<std::string>{"gate-start", "gate-end"}));
    // Back to the test's own reference: the dropped tasks were destroyed along with what they
    // captured.
    EXPECT_EQ(token.use_count(), 1);
}

TEST(RenderThread, DestroyRightAfterConstruction) {
    Watchdog watchdog;
    // The destructor may come before the worker has got going. Odd rounds also queue a task, which
    // may or may not get to run.
    for (int i = 0; i < 50; ++i) {
        RenderThread rt;
        if (i % 2)
            rt.async([]() {}, true);
    }
}

TEST(RenderThread, EmptyCallablesAreIgnored) {
    Watchdog watchdog;
    Events events;
    RenderThread rt;
    // Calling an empty std::function throws, and an exception leaving a thread's function ends the
    // process, so empty ones must be filtered out before the worker calls them.
    rt.async(std::function<void()>(), true);
    rt.sync(std::function<void()>());
    EXPECT_FALSE(rt.hasAsyncTasks());
    // Shows that the worker still takes and runs tasks after the ignored calls.
    rt.async([&]() { events.add("ran"); }, true);
    ASSERT_TRUE(events.waitFor("ran"));
}
