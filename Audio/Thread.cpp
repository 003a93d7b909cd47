/*
 * Runs the virtual run() on a detached POSIX thread and stops it by request, not by force.
 * startThread launches the OS thread, which parks in threadMain until mGoEvent is signalled, so
 * that handle and priority are in place before run() begins. A non-zero mHandle means running; the
 * thread clears it itself as it ends, and waitForThreadToExit polls it. A RunState shared by both
 * sides lets stopThread drop a slow run, while that run can still learn that it was abandoned and
 * report its end.
 */
#include "Audio/Thread.h"

#include <sched.h>
#include <time.h>

#include <chrono>
#include <mutex>

#include "Audio/CurrentThreadHolder.h"

namespace Orvanta {
namespace Audio {

// State that a running OS thread shares with its Thread object.
struct Thread::RunState {
    // Compared in threadShouldExit, so that the abandoned flag counts only for the Thread this run
    // belongs to.
    Thread* owner = nullptr;
    // Makes giving up and ending exclude each other: whichever side locks second sees the flag the
    // first one set.
    std::mutex mutex;
    std::atomic<bool> abandoned{false};  // the owner gave up on the thread
    std::atomic<bool> ended{false};
};

thread_local Thread::RunState* Thread::sCurrentRunState = nullptr;

// Heap-allocated argument of pthread_create. threadEntryPoint takes ownership; launchThread
// deletes it when creation fails.
struct Thread::StartInfo {
    Thread* thread;
    std::shared_ptr<RunState> state;
};

namespace {

int32_t normalisePriority(int32_t priority) {
    return priority == -1 ? 9 : priority;
}

int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Thread::Thread(const std::string& name, size_t stackSize)
    : mLabel(name), mGoEvent(false), mWakeEvent(false), mStackSize(stackSize) {}

Thread::~Thread() {
    // A self-deleting object skips this, as its run is already over when threadEntryPoint deletes
    // it.
    if (!mSelfDelete) {
        stopThread(-1);
    }
    waitForAbandonedRuns();
}

void Thread::waitForAbandonedRuns() {
    std::vector<std::shared_ptr<RunState>> runs;
    {
        // The list is taken under the lock but polled without it, so other control calls are not
        // held up by the wait.
        ScopedLock lock(mControlLock);
        runs.swap(mAbandonedRuns);
    }
    for (const auto& run : runs) {
        while (!run->ended.load()) {
            sleep(2);
        }
    }
}

void Thread::launchThread() {
    auto state = std::make_shared<RunState>();
    state->owner = this;
    auto* info = new StartInfo{this, state};
    pthread_attr_t attr;
    pthread_attr_t* attrPtr = nullptr;
    if (pthread_attr_init(&attr) == 0) {
        attrPtr = &attr;
        // Nothing here joins the thread; its end is seen through mHandle and RunState::ended.
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        if (mStackSize > 0) {
            pthread_attr_setstacksize(&attr, mStackSize);
        }
    }
    pthread_t handle = 0;
    int rc = pthread_create(&handle, attrPtr, &Thread::threadEntryPoint, info);
    if (attrPtr) {
        pthread_attr_destroy(&attr);
    } else if (rc == 0) {
        pthread_detach(handle);
    }
    // mHandle stays 0 on failure, which is how startThread sees that nothing was launched.
    if (rc != 0) {
        delete info;
        return;
    }
    mRunState = state;
    mHandle.store(handle);
    mOsThreadId.store(handle);
}

void Thread::startThread() {
    ScopedLock lock(mControlLock);
    // A call while the thread runs launches nothing, but still withdraws a pending exit request.
    mExitRequested.store(0);
    if (mHandle.load() == 0) {
        launchThread();
        if (mHandle.load() != 0) {
            // Applied while the thread is still parked. If the OS refuses, the thread starts all
            // the same.
            setThreadPriority(mHandle.load(), mPriority.load());
        }
        mGoEvent.signal();
    }
}

void Thread::startThread(int32_t priority) {
    ScopedLock lock(mControlLock);
    if (mHandle.load() != 0) {
        setPriority(priority);
    } else {
        mPriority.store(normalisePriority(priority));
        // Takes mControlLock a second time, so this relies on the lock being re-entrant.
        startThread();
    }
}

bool Thread::stopThread(int32_t timeoutMs) {
    ScopedLock lock(mControlLock);
    if (!isThreadRunning()) {
        return true;
    }
    signalThreadShouldExit();
    // Cuts short a wait() inside run(). With a timeout of 0 there is no grace period: a run still
    // going is given up on at once.
    notify();
    if (timeoutMs != 0) {
        waitForThreadToExit(timeoutMs);
    }
    if (!isThreadRunning()) {
        return true;
    }
    // Give up on it: it no longer owns the handle, and it keeps being asked
    // to exit, also when this object is started again.
    std::shared_ptr<RunState> state = mRunState;
    if (state) {
        std::lock_guard<std::mutex> stateLock(state->mutex);
        if (state->ended.load()) {
            return true;  // it ended just now
        }
        state->abandoned.store(true);
        mAbandonedRuns.push_back(state);
    }
    // Lets startThread launch a fresh run; the old one finds its abandoned flag set and leaves the
    // new handle alone.
    mHandle.store(0);
    mOsThreadId.store(0);
    mRunState.reset();
    return false;
}

void Thread::signalThreadShouldExit() {
    mExitRequested.store(1);
}

// startThread clears mExitRequested for its new run, so an abandoned run has to rely on the flag
// in its own RunState. That flag is visible only to the run itself, not to other threads that ask.
bool Thread::threadShouldExit() const {
    if (mExitRequested.load() != 0) {
        return true;
    }
    // A run given up on always should.
    return sCurrentRunState != nullptr && sCurrentRunState->owner == this &&
           sCurrentRunState->abandoned.load();
}

bool Thread::waitForThreadToExit(int32_t timeoutMs) const {
    const int64_t startMs = wallClockMs();
    while (isThreadRunning()) {
        if (timeoutMs >= 0 && wallClockMs() - startMs > timeoutMs) {
            return false;
        }
        sleep(2);
    }
    return true;
}

bool Thread::isThreadRunning() const {
    return mHandle.load() != 0;
}

Thread::ThreadID Thread::getThreadId() const {
    return mOsThreadId.load();
}

bool Thread::wait(int32_t timeoutMs) {
    return mWakeEvent.wait(timeoutMs);
}

void Thread::notify() const {
    mWakeEvent.signal();
}

bool Thread::setPriority(int32_t priority) {
    priority = normalisePriority(priority);
    // No lock on this path, so a run can change its own priority while stopThread holds
    // mControlLock and waits for it.
    if (getCurrentThreadId() == getThreadId()) {
        return setCurrentThreadPriority(priority);
    }
    ScopedLock lock(mControlLock);
    if (isThreadRunning()) {
        if (setThreadPriority(mHandle.load(), priority)) {
            mPriority.store(priority);
            return true;
        }
        return false;
    }
    mPriority.store(priority);
    return true;
}

int32_t Thread::getPriority() const {
    return mPriority.load();
}

void Thread::setAffinityMask(uint32_t mask) {
    mAffinityMask.store(mask);
}

// For example, 1500 becomes 1 s and 500000000 ns. A negative time returns at once.
void Thread::sleep(int32_t milliseconds) {
    if (milliseconds < 0) {
        return;
    }
    struct timespec time;
    time.tv_sec = milliseconds / 1000;
    time.tv_nsec = (milliseconds % 1000) * 1000000L;
    nanosleep(&time, nullptr);
}

void Thread::yield() {
    sched_yield();
}

Thread::ThreadID Thread::getCurrentThreadId() {
    return pthread_self();
}

void Thread::setCurrentThreadName(const std::string& name) {
    // The OS keeps at most 15 characters.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

bool Thread::setCurrentThreadPriority(int32_t priority) {
    return setThreadPriority(pthread_self(), normalisePriority(priority));
}

void Thread::setCurrentThreadAffinityMask(uint32_t) {}

Thread* Thread::getCurrentThread() {
    return CurrentThreadHolder::getInstance()->nodeForCurrentThread().value.load();
}

bool Thread::currentThreadShouldExit() {
    Thread* thread = getCurrentThread();
    return thread != nullptr && thread->threadShouldExit();
}

// Scales 0-10 linearly onto the range the OS reports for the policy. With a round-robin range of 1
// to 99, priority 5 gives 1 + 5 * 98 / 10 = 50 and priority 9 gives 1 + 882 / 10 = 89, the
// division truncating.
void Thread::osPriorityFor(int32_t priority, int* policy, int* osPriority) {
    if (priority < 0) {
        priority = 0;
    }
    if (priority > 10) {
        priority = 10;
    }
    *policy = priority == 0 ? SCHED_OTHER : SCHED_RR;
    const int minPriority = sched_get_priority_min(*policy);
    const int maxPriority = sched_get_priority_max(*policy);
    *osPriority = minPriority + priority * (maxPriority - minPriority) / 10;
}

bool Thread::setThreadPriority(ThreadID handle, int32_t priority) {
    struct sched_param param;
    int policy = 0;
    if (handle == 0 || pthread_getschedparam(handle, &policy, &param) != 0) {
        return false;
    }
    int osPriority = 0;
    osPriorityFor(priority, &policy, &osPriority);
    param.sched_priority = osPriority;
    return pthread_setschedparam(handle, policy, &param) == 0;
}

void* Thread::threadEntryPoint(void* arg) {
    std::unique_ptr<StartInfo> info(static_cast<StartInfo*>(arg));
    std::shared_ptr<RunState> state = info->state;
    Thread* thread = info->thread;
    info.reset();
    ReferenceCountedObjectPtr<CurrentThreadHolder> holder = CurrentThreadHolder::getInstance();
    holder->nodeForCurrentThread().value.store(thread);
    sCurrentRunState = state.get();

    thread->threadMain();

    holder->releaseCurrentThread();
    sCurrentRunState = nullptr;
    bool selfDelete = false;
    {
        // Under the mutex, stopThread either finds the run ended or marks it abandoned first. An
        // abandoned run must not clear the handle, which may already belong to a newer run.
        std::lock_guard<std::mutex> lock(state->mutex);
        selfDelete = thread->mSelfDelete;
        if (!state->abandoned.load()) {
            thread->mHandle.store(0);
            thread->mOsThreadId.store(0);
        }
        state->ended.store(true);
    }
    // Comes after ended is set: the destructor waits for abandoned runs, and this run could be one
    // of them.
    if (selfDelete) {
        delete thread;
    }
    return nullptr;
}

void Thread::threadMain() {
    if (!mLabel.empty()) {
        setCurrentThreadName(mLabel);
    }
    // Without a go signal within 10 seconds the thread ends and run() is not called.
    if (!mGoEvent.wait(10000)) {
        return;
    }
    if (mAffinityMask.load() != 0) {
        setCurrentThreadAffinityMask(mAffinityMask.load());
    }
    // An exception leaving the thread function would terminate the process; swallowed here, it
    // still lets threadEntryPoint do its cleanup.
    try {
        run();
    } catch (...) {
    }
}

}  // namespace Audio
}  // namespace Orvanta
