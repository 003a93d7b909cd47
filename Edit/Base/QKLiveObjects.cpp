/*
 * Keeps one set of addresses per kind under one mutex, so calls from several threads take turns;
 * the addresses are compared and never dereferenced.
 */
#include "Edit/Base/QKLiveObjects.h"

#include <mutex>
#include <unordered_set>

namespace QKEdit {

namespace {

// GLContext must stay the last enumerator, as its value plus one sizes the array the kinds index.
constexpr int kKinds = static_cast<int>(QKLiveKind::GLContext) + 1;

struct LiveSets {
    std::mutex mutex;
    std::unordered_set<const void*> sets[kKinds];
};

// Never destroyed: objects may still go away during exit.
LiveSets& liveSets() {
    static LiveSets* sets = new LiveSets;
    return *sets;
}

}  // namespace

void QKLiveObjects::add(QKLiveKind kind, const void* object) {
    auto& s = liveSets();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sets[static_cast<int>(kind)].insert(object);
}

void QKLiveObjects::remove(QKLiveKind kind, const void* object) {
    auto& s = liveSets();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sets[static_cast<int>(kind)].erase(object);
}

bool QKLiveObjects::contains(QKLiveKind kind, const void* object) {
    // Null counts as not live, whatever was added.
    if (!object) return false;
    auto& s = liveSets();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.sets[static_cast<int>(kind)].count(object) != 0;
}

}  // namespace QKEdit
