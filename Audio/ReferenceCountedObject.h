// A base class with an atomic reference count, and the pointer that holds
// one reference to such an object.
#pragma once

#include <atomic>
#include <cstdint>

namespace Orvanta {
namespace Audio {

// Keeps an object alive for as long as something holds a counted reference to it. The count lives
// in the object itself and starts at 0, so a new object has no owner until the first pointer
// acquires it. Each non-null pointer accounts for one increment and gives it back when it is
// destroyed or reassigned. The count is atomic, but a single pointer instance is not protected
// against concurrent changes.
class ReferenceCountedObject {
public:
    void incReferenceCount() noexcept { ++mRefCount; }
    // Deletes the object when the last reference goes.
    void decReferenceCount() noexcept {
        if (--mRefCount == 0) {
            delete this;
        }
    }
    int32_t getReferenceCount() const noexcept { return mRefCount.load(); }

protected:
    ReferenceCountedObject() = default;
    ReferenceCountedObject(const ReferenceCountedObject&) = delete;
    ReferenceCountedObject& operator=(const ReferenceCountedObject&) = delete;
    virtual ~ReferenceCountedObject() = default;

private:
    std::atomic<int32_t> mRefCount{0};
};

template <class T>
class ReferenceCountedObjectPtr {
public:
    ReferenceCountedObjectPtr() noexcept = default;
    ReferenceCountedObjectPtr(T* object) noexcept : mObject(object) { acquire(); }
    ReferenceCountedObjectPtr(const ReferenceCountedObjectPtr& other) noexcept : mObject(other.mObject) {
        acquire();
    }
    // A move hands over the existing reference, so the count stays the same and the source becomes
    // null.
    ReferenceCountedObjectPtr(ReferenceCountedObjectPtr&& other) noexcept : mObject(other.mObject) {
        other.mObject = nullptr;
    }
    ~ReferenceCountedObjectPtr() { release(); }

    ReferenceCountedObjectPtr& operator=(const ReferenceCountedObjectPtr& other) noexcept {
        if (this != &other) {
            T* old = mObject;
            mObject = other.mObject;
            // The new object is acquired before the old one is dropped, because destroying the old
            // one could otherwise take the last reference to the new one with it.
            acquire();
            if (old) {
                old->decReferenceCount();
            }
        }
        return *this;
    }
    ReferenceCountedObjectPtr& operator=(ReferenceCountedObjectPtr&& other) noexcept {
        if (this != &other) {
            release();
            mObject = other.mObject;
            other.mObject = nullptr;
        }
        return *this;
    }

    T* get() const noexcept { return mObject; }
    T* operator->() const noexcept { return mObject; }
    T& operator*() const noexcept { return *mObject; }
    explicit operator bool() const noexcept { return mObject != nullptr; }

private:
    void acquire() noexcept {
        if (mObject) {
            mObject->incReferenceCount();
        }
    }
    void release() noexcept {
        if (mObject) {
            T* old = mObject;
            // Cleared first, so that a destructor that reaches this pointer again finds it null.
            mObject = nullptr;
            old->decReferenceCount();
        }
    }

    T* mObject = nullptr;
};

}  // namespace Audio
}  // namespace Orvanta
