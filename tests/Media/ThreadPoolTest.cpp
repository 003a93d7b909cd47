// The priority pool of the frame cache. Every test runs under ThreadSanitizer
// too (their names contain "Tsan").
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <queue>
#include <set>
#include <thread>
#include <vector>

#include "Media/ThreadPool.h"

using namespace Orvanta::Core;
using namespace std::chrono_literals;

namespace {

constexpr auto kLong = 10s;

// A gate that tasks wait at until it opens; it opens at the latest when the
// last holder lets go, so that a failing test never leaves workers blocked.
class Gate {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        int waiting = 0;
    };

    Gate() : mState(std::make_shared<State>()) {}
    ~Gate() { open(); }

    void open() {
        {
            std::lock_guard<std::mutex> lock(mState->mutex);
            mState->open = true;
        }
        mState->cv.notify_all();
    }
    // A task that waits at the gate (bounded).
    std::function<void()> waiter() const {
        std::shared_ptr<State> state = mState;
        return [state]() {
            std::unique_lock<std::mutex> lock(state->mutex);
            ++state->waiting;
            state->cv.notify_all();
            state->cv.wait_for(lock, kLong, [&]() { return state->open; });
        };
    }
    bool waitForWaiting(int count) {
        std::unique_lock<std::mutex> lock(mState->mutex);
        return mState->cv.wait_for(lock, kLong, [&]() { return mState->waiting >= count; });
    }

private:
    std::shared_ptr<State> mState;
};

// Thread-safe list of task ids in the order they ran.
class Ran {
public:
    std::function<void()> task(int id) {
        return [this, id]() {
            std::lock_guard<std::mutex> lock(mMutex);
            mIds.push_back(id);
            mCv.notify_all();
        };
    }
    bool waitForCount(size_t count) {
        std::unique_lock<std::mutex> lock(mMutex);
        return mCv.wait_for(lock, kLong, [&]() { return mIds.size() >= count; });
    }
    std::vector<int> ids() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mIds;
    }

private:
    std::mutex mMutex;
    std::condition_variable mCv;
    std::vector<int> mIds;
};

// Ids of the threads of this process, from /proc (a sanitizer may add a
// thread of its own at any time, so tests look at ids, not counts).
std::set<int> threadIds() {
    std::set<int> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::atoi(entry->d_name));
            }
        }
        closedir(dir);
    }
    return ids;
}

std::set<int> minus(const std::set<int>& a, const std::set<int>& b) {
    std::set<int> rest;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(rest, rest.end()));
    return rest;
}

// Threads that appeared since `before`, once at least `count` did.
std::set<int> newThreads(const std::set<int>& before, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kLong;
    std::set<int> fresh = minus(threadIds(), before);
    while (fresh.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
        fresh = minus(threadIds(), before);
    }
    return fresh;
}

// How many of the threads have ended, once `expected` did or the bound
// passed.
size_t endedThreads(const std::set<int>& threads, size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + kLong;
    size_t ended = 0;
    for (;;) {
        const std::set<int> now = threadIds();
        ended = 0;
        for (int tid : threads) {
            ended += now.count(tid) == 0 ? 1 : 0;
        }
        if (ended >= expected || std::chrono::steady_clock::now() >= deadline) {
            return ended;
        }
        std::this_thread::sleep_for(2ms);
    }
}

// Takes every queued task on the calling thread and runs it, while the
// workers are held at the gate.
std::vector<int> takeAll(ThreadPool& pool, Ran& ran, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        std::function<void()> task = pool.take();
        EXPECT_TRUE(static_cast<bool>(task));
        if (task) {
            task();
        }
    }
    EXPECT_FALSE(static_cast<bool>(pool.take()));
    return ran.ids();
}

}  // namespace

TEST(ThreadPoolTsan, TaskQueuedBeforeStartRunsAfterIt) {
    Ran ran;
    ThreadPool pool;
    pool.addTask(ran.task(1));
    pool.addTask(PriorityTask(kTaskPriorityLow, ran.task(2)));
    std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(ran.ids().empty());
    EXPECT_FALSE(pool.isRunning());
    // Stopped: nothing is handed out.
    EXPECT_FALSE(static_cast<bool>(pool.take()));
    EXPECT_EQ(pool.queuedCount(), 2u);
    pool.start();
    ASSERT_TRUE(ran.waitForCount(2));
    std::vector<int> ids = ran.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{1, 2}));
}

TEST(ThreadPoolTsan, DoubleStartMakesThreeWorkers) {
    Ran ran;
    ThreadPool pool;
    for (int round = 0; round < 2; ++round) {
        // A stopped pool starts again with three new workers.
        const std::set<int> before = threadIds();
        pool.start();
        pool.start();
        EXPECT_EQ(pool.workerCount(), 3u);
        const std::set<int> started = newThreads(before, 3);
        EXPECT_GE(started.size(), 3u);
        pool.addTask(ran.task(round));
        EXPECT_TRUE(ran.waitForCount(round + 1));
        pool.stop();
        EXPECT_EQ(pool.workerCount(), 0u);
        // Exactly the three workers end with the stop.
        EXPECT_EQ(endedThreads(started, 3), 3u) << "round " << round;
    }
}

TEST(ThreadPoolTsan, EqualPrioritiesLeaveInHeapOrder) {
    struct Case {
        int count;
        std::vector<int> order;
    };
    const Case cases[] = {
        {5, {1, 3, 5, 2, 4}},
        {10, {1, 3, 7, 10, 9, 6, 8, 5, 2, 4}},
    };
    for (const Case& c : cases) {
        Ran ran;
        ThreadPool pool;
        Gate gate;
        pool.start();
        for (int i = 0; i < 3; ++i) {
            pool.addTask(PriorityTask(kTaskPriorityHighest, gate.waiter()));
        }
        ASSERT_TRUE(gate.waitForWaiting(3));
        // The standard priority queue over the same comparator as the
        // outside reference.
        std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>,
                            bool (*)(const std::pair<int, int>&, const std::pair<int, int>&)>
            reference(
                [](const std::pair<int, int>& a, const std::pair<int, int>& b) { return a.first > b.first; });
        for (int id = 1; id <= c.count; ++id) {
            pool.addTask(ran.task(id));
            reference.push({2, id});
        }
        std::vector<int> expected;
        while (!reference.empty()) {
            expected.push_back(reference.top().second);
            reference.pop();
        }
        EXPECT_EQ(expected, c.order);
        EXPECT_EQ(takeAll(pool, ran, c.count), c.order) << c.count << " tasks";
        gate.open();
    }
}

TEST(ThreadPoolTsan, SmallerPriorityValueIsTakenFirst) {
    struct Case {
        std::vector<taskPriorityE> queued;  // task i + 1 gets queued[i]
        int first;                          // the task taken first
    };
    const Case cases[] = {
        {{kTaskPriorityNormal, kTaskPriorityNormal, kTaskPriorityHighest}, 3},
        {{kTaskPriorityLow, kTaskPriorityHigh, kTaskPriorityNormal, kTaskPriorityHighest}, 4},
        {{kTaskPriorityHighest, kTaskPriorityLow, kTaskPriorityLow}, 1},
        {{kTaskPriorityLow, kTaskPriorityLow, kTaskPriorityLow, kTaskPriorityHigh, kTaskPriorityLow}, 4},
    };
    using Entry = std::pair<int, int>;
    for (const Case& c : cases) {
        Ran ran;
        ThreadPool pool;
        Gate gate;
        pool.start();
        for (int i = 0; i < 3; ++i) {
            pool.addTask(PriorityTask(kTaskPriorityHighest, gate.waiter()));
        }
        ASSERT_TRUE(gate.waitForWaiting(3));
        // The standard priority queue comparing priorities only.
        std::priority_queue<Entry, std::vector<Entry>, bool (*)(const Entry&, const Entry&)> reference(
            [](const Entry& a, const Entry& b) { return a.first > b.first; });
        for (size_t i = 0; i < c.queued.size(); ++i) {
            pool.addTask(PriorityTask(c.queued[i], ran.task(static_cast<int>(i) + 1)));
            reference.push({c.queued[i], static_cast<int>(i) + 1});
        }
        std::vector<int> expected;
        while (!reference.empty()) {
            expected.push_back(reference.top().second);
            reference.pop();
        }
        const std::vector<int> taken = takeAll(pool, ran, c.queued.size());
        EXPECT_EQ(taken, expected);
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(taken.front(), c.first);
        // Priorities never rise along the order taken.
        for (size_t i = 1; i < taken.size(); ++i) {
            EXPECT_LE(c.queued[taken[i - 1] - 1], c.queued[taken[i] - 1]);
        }
        gate.open();
    }
}

TEST(ThreadPoolTsan, RemovedTasksNeverRun) {
    Ran ran;
    ThreadPool pool;
    Gate gate;
    pool.start();
    for (int i = 0; i < 3; ++i) {
        pool.addTask(gate.waiter());
    }
    ASSERT_TRUE(gate.waitForWaiting(3));
    auto alive = std::make_shared<int>(0);
    for (int id = 1; id <= 10; ++id) {
        pool.addTask([&ran, id, alive]() { ran.task(id)(); });
    }
    EXPECT_EQ(alive.use_count(), 11);
    pool.removeAllTask();
    EXPECT_EQ(pool.queuedCount(), 0u);
    // The removed functions are destroyed at once.
    EXPECT_EQ(alive.use_count(), 1);
    gate.open();
    // The workers wake for the removed tasks, find nothing, and still run
    // what comes next.
    pool.addTask(ran.task(100));
    ASSERT_TRUE(ran.waitForCount(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ran.ids(), std::vector<int>{100});
}

TEST(ThreadPoolTsan, TaskMayClearAndFeedItsOwnPool) {
    Ran ran;
    ThreadPool pool;
    Gate gate;
    pool.start();
    for (int i = 0; i < 2; ++i) {
        pool.addTask(gate.waiter());
    }
    ASSERT_TRUE(gate.waitForWaiting(2));
    // The third worker runs a task that drops what is queued behind it and
    // queues a follower.
    Gate hold;
    pool.addTask(hold.waiter());
    ASSERT_TRUE(hold.waitForWaiting(1));
    for (int id = 1; id <= 5; ++id) {
        pool.addTask(ran.task(id));
    }
    pool.addTask(PriorityTask(kTaskPriorityHighest, [&]() {
        pool.removeAllTask();
        pool.addTask(ran.task(50));
    }));
    // Only the hold task's worker comes free: it takes the highest priority
    // first.
    hold.open();
    ASSERT_TRUE(ran.waitForCount(1));
    gate.open();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(ran.ids(), std::vector<int>{50});
}

TEST(ThreadPoolTsan, StopKeepsQueuedTasksForTheNextStart) {
    Ran ran;
    ThreadPool pool;
    pool.start();
    pool.stop();
    EXPECT_FALSE(pool.isRunning());
    pool.addTask(ran.task(1));
    pool.addTask(ran.task(2));
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(ran.ids().empty());
    pool.start();
    EXPECT_TRUE(ran.waitForCount(2));
}

TEST(ThreadPoolTsan, DestroyingARunningPoolJoinsAndDrops) {
    auto alive = std::make_shared<int>(0);
    std::atomic<int> finished{0};
    Ran ran;
    Gate gate;
    std::thread opener;
    std::set<int> workers;
    {
        const std::set<int> before = threadIds();
        ThreadPool pool;
        pool.setCallBack([]() {});
        EXPECT_FALSE(pool.isWaitTask());
        pool.start();
        workers = newThreads(before, 3);
        for (int i = 0; i < 3; ++i) {
            std::function<void()> wait = gate.waiter();
            pool.addTask([wait, &finished]() {
                wait();
                std::this_thread::sleep_for(20ms);
                ++finished;
            });
        }
        ASSERT_TRUE(gate.waitForWaiting(3));
        for (int id = 1; id <= 4; ++id) {
            pool.addTask([&ran, id, alive]() { ran.task(id)(); });
        }
        // The running tasks end only once the destructor has stopped the
        // pool.
        opener = std::thread([&gate, &pool]() {
            const auto deadline = std::chrono::steady_clock::now() + kLong;
            while (pool.isRunning() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            gate.open();
        });
    }
    opener.join();
    // The destructor joined: every started task had finished, no queued one
    // ran, and its function was destroyed.
    EXPECT_EQ(finished.load(), 3);
    EXPECT_TRUE(ran.ids().empty());
    EXPECT_EQ(alive.use_count(), 1);
    EXPECT_GE(workers.size(), 3u);
    EXPECT_EQ(endedThreads(workers, 3), 3u);
}
