// Counting semaphore over a process-private POSIX unnamed semaphore.
#pragma once

#include <semaphore.h>

#include "Common.h"

namespace Orvanta {
namespace Core {

class Semaphore {
public:
    explicit Semaphore(unsigned long count);
    virtual ~Semaphore();
    DN_DISALLOW_COPY(Semaphore);

    // Waits for one count; retried when a signal interrupts it.
    void wait();
    // Posts n counts; nothing for n <= 0.
    void signal(int n);

private:
    sem_t* mSemaphore;
};

// Holds one count of a semaphore used as a lock, for its own lifetime.
class SemaphoreHold {
public:
    explicit SemaphoreHold(Semaphore& lock) : mLock(lock) { mLock.wait(); }
    ~SemaphoreHold() { mLock.signal(1); }
    DN_DISALLOW_COPY(SemaphoreHold);

private:
    Semaphore& mLock;
};

}  // namespace Core
}  // namespace Orvanta
