// The process-wide registry that maps OS threads to the Thread objects
// running on them: a lock-free list with one node per OS thread that asked.
#pragma once

#include <atomic>
#include <cstdint>

#include "Audio/ReferenceCountedObject.h"

namespace Orvanta {
namespace Audio {

class Thread;

class CurrentThreadHolder : public ReferenceCountedObject {
public:
    struct Node {
        std::atomic<uint64_t> threadId{0};  // 0: free for reuse
        Node* next = nullptr;
        std::atomic<Thread*> value{nullptr};
    };

    CurrentThreadHolder() = default;
    ~CurrentThreadHolder() override;

    // The process-wide holder, created on first use.
    static ReferenceCountedObjectPtr<CurrentThreadHolder> getInstance();

    // The calling thread's node; claims or adds one when it has none.
    Node& nodeForCurrentThread();
    // Frees the calling thread's node, if it has one.
    void releaseCurrentThread();

private:
    std::atomic<Node*> mHead{nullptr};
};

}  // namespace Audio
}  // namespace Orvanta
