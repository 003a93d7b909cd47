#include "Audio/SpinLock.h"

#include <sched.h>

namespace Orvanta {
namespace Audio {

bool SpinLock::tryEnter() noexcept {
    int32_t expected = 0;
    return mLock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

void SpinLock::enter() noexcept {
    for (int i = 0; i < 20; ++i) {
        if (tryEnter()) {
            return;
        }
    }
    while (!tryEnter()) {
        sched_yield();
    }
}

void SpinLock::exit() noexcept {
    // A sequentially consistent store: a full fence after the release.
    mLock.store(0);
}

}  // namespace Audio
}  // namespace Orvanta
