/*
 * Gives each calling thread its own node in a shared list, found by thread id. The holder is
 * created once under a spin lock, while the list is changed with atomics alone. Nodes are pushed
 * at the head and stay linked until the holder is destroyed; a released one waits with id 0 for
 * another thread to claim it.
 */
#include "Audio/CurrentThreadHolder.h"

#include <pthread.h>

#include "Audio/SpinLock.h"

namespace Orvanta {
namespace Audio {

namespace {

SpinLock gHolderLock;
// Holds one reference for the life of the process.
CurrentThreadHolder* gHolder = nullptr;

uint64_t callingThreadId() {
    return static_cast<uint64_t>(pthread_self());
}

}  // namespace

CurrentThreadHolder::~CurrentThreadHolder() {
    Node* node = mHead.load();
    while (node) {
        Node* next = node->next;
        delete node;
        node = next;
    }
}

ReferenceCountedObjectPtr<CurrentThreadHolder> CurrentThreadHolder::getInstance() {
    SpinLock::ScopedLock lock(gHolderLock);
    if (!gHolder) {
        gHolder = new CurrentThreadHolder();
        gHolder->incReferenceCount();
    }
    return ReferenceCountedObjectPtr<CurrentThreadHolder>(gHolder);
}

CurrentThreadHolder::Node& CurrentThreadHolder::nodeForCurrentThread() {
    const uint64_t id = callingThreadId();
    for (Node* node = mHead.load(); node; node = node->next) {
        if (node->threadId.load() == id) {
            return *node;
        }
    }
    for (Node* node = mHead.load(); node; node = node->next) {
        uint64_t expected = 0;
        // Several threads may see the same free node; the exchange lets one win and the others
        // walk on.
        if (node->threadId.load() == 0 && node->threadId.compare_exchange_strong(expected, id)) {
            node->value.store(nullptr);
            return *node;
        }
    }
    Node* node = new Node();
    node->threadId.store(id);
    Node* head = mHead.load();
    do {
        // A failed exchange reloads head, so next must be set again before each retry.
        node->next = head;
    } while (!mHead.compare_exchange_weak(head, node));
    return *node;
}

void CurrentThreadHolder::releaseCurrentThread() {
    const uint64_t id = callingThreadId();
    for (Node* node = mHead.load(); node; node = node->next) {
        if (node->threadId.load() == id) {
            node->value.store(nullptr);
            // Cleared last: once the id is 0, another thread may claim the node and store its own
            // value.
            node->threadId.store(0);
            return;
        }
    }
}

}  // namespace Audio
}  // namespace Orvanta
