// Base of geometry whose derived data (boxes, lengths, tables) is rebuilt
// lazily: a dirty flag and one virtual cache() run on the first read after
// a change.
#pragma once

namespace Orvanta {
namespace Core {

class CacheableObject {
public:
    CacheableObject() : mDirty(true) {}
    CacheableObject(const CacheableObject& o) = default;
    CacheableObject& operator=(const CacheableObject& o) = default;
    virtual ~CacheableObject() = default;

    // Recomputes the derived data; the base has none.
    virtual void cache() {}

    void markDirty() { mDirty = true; }
    void markDirty(bool dirty) { mDirty = dirty; }
    bool isDirty() const { return mDirty; }
    // Runs cache() when dirty; true when it did.
    bool updateCache();

protected:
    bool mDirty;
};

}  // namespace Core
}  // namespace Orvanta
