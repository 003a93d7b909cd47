// Threads around an edit: tasks queued from the editing thread run on the
// drawing thread at the next draw, a task may queue tasks, the current frame
// crosses threads, and the draw lock is a semaphore of one. Built and run
// under ThreadSanitizer by scripts/test.sh --tsan.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Edit/Model/QKEditManagerInternal.h"
#include "QKDNEditManager.h"
#include "support/GLTestFixture.h"

using namespace QKEdit;

namespace {

constexpr auto kTimeout = std::chrono::seconds(20);

// A thread whose end is waited for with a timeout.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> body) {
        std::packaged_task<void()> task(std::move(body));
        mDone = task.get_future();
        mThread = std::thread(std::move(task));
    }
    ~BoundedThread() {
        if (mThread.joinable()) {
            mThread.detach();
        }
    }
    // False when the thread did not end in time.
    bool join() {
        if (mDone.wait_for(kTimeout) != std::future_status::ready) {
            return false;
        }
        mThread.join();
        return true;
    }

private:
    std::future<void> mDone;
    std::thread mThread;
};

bool waitFor(const std::atomic<bool>& flag) {
    const auto end = std::chrono::steady_clock::now() + kTimeout;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class QKEditTasksTsan : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        // llvmpipe's rasteriser threads synchronise in driver code that the
        // sanitizer does not see; drawing on the calling thread keeps its
        // reports to the edit's own threads.
        setenv("LP_NUM_THREADS", "0", 0);
        TestUtil::GLTestFixture::SetUp();
        edit.reset(new QKDNEditManager(QKDNOptions(kWidth, kHeight, 30), true, 0, -1));
        edit->setDurationInFrame(100);
    }
    void TearDown() override {
        edit.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    QKEditManagerInternal* internal() { return edit->internal(); }

    std::unique_ptr<QKDNEditManager> edit;
};

}  // namespace

TEST_F(QKEditTasksTsan, TasksFromAnotherThreadRunAtTheNextDrawInOrder) {
    std::vector<int> ran;
    BoundedThread producer([&] {
        for (int i = 0; i < 100; ++i) {
            internal()->addContextSafeTask([&ran, i] { ran.push_back(i); });
        }
    });
    ASSERT_TRUE(producer.join());
    EXPECT_TRUE(ran.empty());
    edit->draw();
    ASSERT_EQ(ran.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
    }
    edit->draw();
    EXPECT_EQ(ran.size(), 100u);
}

TEST_F(QKEditTasksTsan, TasksQueuedWhileDrawingRunOnceInOrder) {
    std::vector<int> ran;
    std::atomic<bool> done{false};
    BoundedThread producer([&] {
        for (int i = 0; i < 2000; ++i) {
            internal()->addContextSafeTask([&ran, i] { ran.push_back(i); });
        }
        done.store(true);
    });
    while (!done.load()) {
        edit->draw();
    }
    ASSERT_TRUE(producer.join());
    edit->draw();
    ASSERT_EQ(ran.size(), 2000u);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(ran[i], i);
    }
}

TEST_F(QKEditTasksTsan, ATaskThatQueuesATaskCompletes) {
    std::vector<int> ran;
    internal()->addContextSafeTask([&] {
        ran.push_back(1);
        internal()->addContextSafeTask([&] {
            ran.push_back(3);
            internal()->addContextSafeTask([&] { ran.push_back(4); });
        });
    });
    internal()->addContextSafeTask([&] { ran.push_back(2); });
    edit->draw();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(QKEditTasksTsan, CurrentFrameSetOnAnotherThreadIsDrawn) {
    BoundedThread editor([&] { edit->setCurrentFrame(42); });
    ASSERT_TRUE(editor.join());
    edit->draw();
    EXPECT_EQ(internal()->QKCompositeImpl::currentFrame(), 42);
    EXPECT_EQ(edit->currentFrame(), 42);
}

TEST_F(QKEditTasksTsan, SecondWaitDrawLockWaitsForSignal) {
    std::atomic<bool> first{false};
    std::atomic<bool> second{false};
    BoundedThread holder([&] {
        edit->waitDrawLock();
        first.store(true);
        edit->waitDrawLock();
        second.store(true);
        edit->signalDrawLock();
    });
    ASSERT_TRUE(waitFor(first));
    // The count is used up: the second wait is still blocked a while later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second.load());
    edit->signalDrawLock();
    ASSERT_TRUE(holder.join());
    EXPECT_TRUE(second.load());
    // One count is back.
    edit->waitDrawLock();
    edit->signalDrawLock();
}
