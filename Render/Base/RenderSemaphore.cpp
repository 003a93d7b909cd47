/*
 * Counting semaphore over a heap-allocated POSIX sem_t that the object owns, shared between the
 * threads of one process.
 */
#include "Base/RenderSemaphore.h"

#include <cerrno>
#include <climits>

namespace Orvanta {
namespace Core {

Semaphore::Semaphore(unsigned long count) : mSemaphore(new sem_t) {
    // sem_init refuses counts above SEM_VALUE_MAX.
    unsigned long value = count > static_cast<unsigned long>(SEM_VALUE_MAX) ? SEM_VALUE_MAX : count;
    sem_init(mSemaphore, 0, static_cast<unsigned>(value));
}

Semaphore::~Semaphore() {
    sem_destroy(mSemaphore);
    delete mSemaphore;
}

void Semaphore::wait() {
    // A signal handler can interrupt the wait without a unit being taken, so only that error is
    // retried.
    while (sem_wait(mSemaphore) != 0) {
        if (errno != EINTR) {
            return;
        }
    }
}

void Semaphore::signal(int n) {
    for (int i = 0; i < n; ++i) {
        sem_post(mSemaphore);
    }
}

}  // namespace Core
}  // namespace Orvanta
