/*
 * Wraps a pthread mutex whose every successful enter or tryEnter needs a matching exit on the same
 * thread.
 */
#include "Audio/CriticalSection.h"

namespace Orvanta {
namespace Audio {

CriticalSection::CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&mMutex, &attr);
    // The mutex keeps its settings after the attributes are destroyed.
    pthread_mutexattr_destroy(&attr);
}

CriticalSection::~CriticalSection() {
    pthread_mutex_destroy(&mMutex);
}

void CriticalSection::enter() const noexcept {
    pthread_mutex_lock(&mMutex);
}

bool CriticalSection::tryEnter() const noexcept {
    // Returns false at once when another thread holds the lock.
    return pthread_mutex_trylock(&mMutex) == 0;
}

void CriticalSection::exit() const noexcept {
    pthread_mutex_unlock(&mMutex);
}

}  // namespace Audio
}  // namespace Orvanta
