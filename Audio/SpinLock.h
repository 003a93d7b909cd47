// A 32-bit spin lock taken by compare-and-swap from 0 to 1: twenty quick
// attempts, then a yield before every further attempt.
#pragma once

#include <atomic>
#include <cstdint>

namespace Orvanta {
namespace Audio {

class SpinLock {
public:
    SpinLock() = default;
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

    void enter() noexcept;
    bool tryEnter() noexcept;
    void exit() noexcept;

    // Holds the lock for one scope.
    class ScopedLock {
    public:
        explicit ScopedLock(SpinLock& lock) noexcept : mLock(lock) { mLock.enter(); }
        ~ScopedLock() { mLock.exit(); }
        ScopedLock(const ScopedLock&) = delete;
        ScopedLock& operator=(const ScopedLock&) = delete;

    private:
        SpinLock& mLock;
    };

private:
    std::atomic<int32_t> mLock{0};
};

}  // namespace Audio
}  // namespace Orvanta
