// An event that threads wait on. An auto-reset event lets one successful
// wait through per signal; a manual-reset one stays signalled until reset.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Orvanta {
namespace Audio {

class WaitableEvent {
public:
    explicit WaitableEvent(bool staysSignalled = false);
    WaitableEvent(const WaitableEvent&) = delete;
    WaitableEvent& operator=(const WaitableEvent&) = delete;

    // A negative timeout waits until signalled; 0 only tests.
    bool wait(int32_t timeoutMs = -1) const;
    void signal() const;
    void reset() const;

private:
    const bool mStaysSignalled;
    mutable std::mutex mMutex;
    mutable std::condition_variable mCondition;
    mutable std::atomic<bool> mSignalled{false};
};

}  // namespace Audio
}  // namespace Orvanta
