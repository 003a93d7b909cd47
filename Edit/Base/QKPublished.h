// A pointer written by one thread and read by another: the store publishes
// the object it points at (release), every read sees it whole (acquire).
// Used like the raw pointer it replaces; making the object once is the
// owner's business (under its lock).
#pragma once

#include <atomic>

namespace QKEdit {

template <class T>
class QKPublished {
public:
    QKPublished() = default;
    QKPublished(T* value) : mValue(value) {}  // NOLINT: used like the raw pointer
    QKPublished(const QKPublished&) = delete;
    QKPublished& operator=(const QKPublished&) = delete;

    QKPublished& operator=(T* value) {
        mValue.store(value, std::memory_order_release);
        return *this;
    }
    T* get() const { return mValue.load(std::memory_order_acquire); }
    operator T*() const { return get(); }  // NOLINT: used like the raw pointer
    T* operator->() const { return get(); }

private:
    std::atomic<T*> mValue{nullptr};
};

}  // namespace QKEdit
