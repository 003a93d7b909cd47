// A recursive lock with priority inheritance: the same thread may enter it
// again, and a high-priority waiter lifts the holder.
#pragma once

#include <pthread.h>

namespace Orvanta {
namespace Audio {

class CriticalSection {
public:
    CriticalSection();
    virtual ~CriticalSection();
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() const noexcept;
    bool tryEnter() const noexcept;
    void exit() const noexcept;

private:
    mutable pthread_mutex_t mMutex;
};

// Holds a CriticalSection for one scope.
class ScopedLock {
public:
    explicit ScopedLock(const CriticalSection& lock) noexcept : mLock(lock) { mLock.enter(); }
    ~ScopedLock() { mLock.exit(); }
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    const CriticalSection& mLock;
};

// Releases a held CriticalSection for one scope.
class ScopedUnlock {
public:
    explicit ScopedUnlock(const CriticalSection& lock) noexcept : mLock(lock) { mLock.exit(); }
    ~ScopedUnlock() { mLock.enter(); }
    ScopedUnlock(const ScopedUnlock&) = delete;
    ScopedUnlock& operator=(const ScopedUnlock&) = delete;

private:
    const CriticalSection& mLock;
};

}  // namespace Audio
}  // namespace Orvanta
