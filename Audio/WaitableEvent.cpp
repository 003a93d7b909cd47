/*
 * Builds an event from a flag, a mutex and a condition variable, with the flag set and consumed
 * under the mutex.
 */
#include "Audio/WaitableEvent.h"

#include <chrono>

namespace Orvanta {
namespace Audio {

WaitableEvent::WaitableEvent(bool staysSignalled) : mStaysSignalled(staysSignalled) {}

bool WaitableEvent::wait(int32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mSignalled.load()) {
        if (timeoutMs < 0) {
            mCondition.wait(lock, [this] { return mSignalled.load(); });
        } else {
            // A fixed deadline keeps spurious wake-ups from extending the wait.
            auto deadline = std::chrono::system_clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!mSignalled.load()) {
                if (mCondition.wait_until(lock, deadline) == std::cv_status::timeout && !mSignalled.load()) {
                    return false;
                }
            }
        }
    }
    if (!mStaysSignalled) {
        reset();
    }
    return true;
}

void WaitableEvent::signal() const {
    std::lock_guard<std::mutex> lock(mMutex);
    mSignalled.store(true);
    // Wakes all waiters; with auto-reset the first to regain the mutex clears the flag and the
    // others wait on.
    mCondition.notify_all();
}

void WaitableEvent::reset() const {
    mSignalled.store(false);
}

}  // namespace Audio
}  // namespace Orvanta
