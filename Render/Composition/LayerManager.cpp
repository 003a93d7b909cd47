/*
 * Keeps layers in one list and marks the groups by their end indices alone; a group starts where
 * the one below it ends. Changes to the list therefore go together with updateGroupIndex, which
 * shifts the ends of the group concerned and those above it. The ends must not decrease from group
 * to group, and the last one matches the list size. Inserting and removing single layers calls the
 * hooks, while bulk clearing only unlinks.
 */
#include "Composition/LayerManager.h"

#include <algorithm>
#include <iterator>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayer.h"

namespace Orvanta {
namespace Core {

LayerManager::LayerManager() {
    resetGroup();
}

LayerManager::~LayerManager() {
    for (RenderLayer* layer : mLayers) {
        delete layer;
    }
    mLayers.clear();
}

void LayerManager::layerAdded(RenderLayer*) {}

void LayerManager::layerRemoved(RenderLayer*) {}

int32_t LayerManager::groupEnd(LayerGroupType group) const {
    auto it = mGroupEnds.find(group);
    return it == mGroupEnds.end() ? 0 : it->second;
}

// With ends 0, 0, 3, 3, 5, 5 for groups 1 to 6, group 3 is {0, 3}, group 4 is the empty {3, 3} and
// group 5 is {3, 5}. The lowest group has no neighbour below and starts at 0.
std::vector<int32_t> LayerManager::groupRange(LayerGroupType group) const {
    if (!isGroup(group)) {
        return {0, 0};
    }
    if (group == GroupReserved) {
        return {0, groupEnd(GroupReserved)};
    }
    return {groupEnd(static_cast<LayerGroupType>(group - 1)), groupEnd(group)};
}

// Moving the higher ends also moves the starts derived from them, so the other groups keep their
// sizes.
void LayerManager::updateGroupIndex(LayerGroupType group, int delta) {
    for (auto& entry : mGroupEnds) {
        if (entry.first >= group) {
            entry.second += delta;
        }
    }
}

// An empty range matches no index, so the ranges never compete for one; an index outside the list
// gives GroupNone.
LayerGroupType LayerManager::groupOfIndex(int32_t index) const {
    for (int g = GroupReserved; g <= GroupWatermark; ++g) {
        std::vector<int32_t> range = groupRange(static_cast<LayerGroupType>(g));
        if (index >= range[0] && index < range[1]) {
            return static_cast<LayerGroupType>(g);
        }
    }
    return GroupNone;
}

bool LayerManager::find(RenderLayer* layer, std::list<RenderLayer*>::iterator& it, int32_t& index) {
    index = 0;
    for (it = mLayers.begin(); it != mLayers.end(); ++it, ++index) {
        if (*it == layer) {
            return true;
        }
    }
    return false;
}

void LayerManager::insertAt(RenderLayer* layer, int32_t position, LayerGroupType group) {
    auto it = mLayers.begin();
    // The position is clamped to 0 and the list size, because advancing a list iterator past the
    // end is undefined.
    std::advance(it, std::min<size_t>(static_cast<size_t>(std::max(position, 0)), mLayers.size()));
    mLayers.insert(it, layer);
    // The hook sees the layer in the list but the group ends still unchanged, so an override that
    // asks for ranges gets the old ones.
    layerAdded(layer);
    updateGroupIndex(group, 1);
}

void LayerManager::addLayer(RenderLayer* layer, bool atStart, LayerGroupType group) {
    if (!layer || !isGroup(group)) {
        return;
    }
    if (RenderComp* comp = layer->parentComp()) {
        comp->removeLayer(layer);
    } else {
        // Without a composition it can only be listed here.
        removeLayer(layer);
    }
    // Read only after the removal above, which may have shifted this group's ends if the layer was
    // listed here.
    std::vector<int32_t> range = groupRange(group);
    insertAt(layer, atStart ? range[0] : range[1], group);
}

void LayerManager::insertLayerAt(RenderLayer* layer, unsigned long index, LayerGroupType group) {
    if (!layer || !isGroup(group)) {
        return;
    }
    std::vector<int32_t> range = groupRange(group);
    // An index equal to the count already means the end of the group, so it takes the same branch
    // as one far past it.
    const unsigned long count = static_cast<unsigned long>(range[1] - range[0]);
    const int32_t position = index < count ? range[0] + static_cast<int32_t>(index) : range[1];
    insertAt(layer, position, group);
}

// The index passed on is relative to the group. For a reference at index 4 in range {3, 5} it is
// 2, which equals the count and so gives position 5, still inside the same group.
void LayerManager::insetLayerAbove(RenderLayer* layer, RenderLayer* reference) {
    std::list<RenderLayer*>::iterator it;
    int32_t index = 0;
    if (!find(reference, it, index)) {
        return;
    }
    LayerGroupType group = groupOfIndex(index);
    insertLayerAt(layer, static_cast<unsigned long>(index - groupRange(group)[0] + 1), group);
}

void LayerManager::insetLayerBelow(RenderLayer* layer, RenderLayer* reference) {
    std::list<RenderLayer*>::iterator it;
    int32_t index = 0;
    if (!find(reference, it, index)) {
        return;
    }
    LayerGroupType group = groupOfIndex(index);
    // Inserting at the reference's own index pushes the reference up by one, which leaves the new
    // layer directly below it.
    insertLayerAt(layer, static_cast<unsigned long>(index - groupRange(group)[0]), group);
}

bool LayerManager::removeLayer(RenderLayer* layer) {
    std::list<RenderLayer*>::iterator it;
    int32_t index = 0;
    if (!layer || !find(layer, it, index)) {
        return false;
    }
    // The group has to be found before the erase; afterwards the same index belongs to the next
    // layer, perhaps in another group.
    LayerGroupType group = groupOfIndex(index);
    mLayers.erase(it);
    layerRemoved(layer);
    updateGroupIndex(group, -1);
    return true;
}

void LayerManager::swapLayer(RenderLayer* a, RenderLayer* b) {
    auto ia = std::find(mLayers.begin(), mLayers.end(), a);
    auto ib = std::find(mLayers.begin(), mLayers.end(), b);
    if (ia == mLayers.end() || ib == mLayers.end()) {
        return;
    }
    // Only the pointers in the two nodes change places, so the group ends stay right without an
    // update.
    std::swap(*ia, *ib);
}

RenderLayer* LayerManager::layer(const std::string& id) const {
    if (id.empty()) {
        return nullptr;
    }
    for (RenderLayer* l : mLayers) {
        if (l->layerID() == id) {
            return l;
        }
    }
    return nullptr;
}

RenderLayer* LayerManager::nextLayer(const std::string& id) const {
    if (id.empty()) {
        return nullptr;
    }
    for (auto it = mLayers.begin(); it != mLayers.end(); ++it) {
        if ((*it)->layerID() == id) {
            auto next = std::next(it);
            return next == mLayers.end() ? nullptr : *next;
        }
    }
    return nullptr;
}

RenderLayer* LayerManager::lastLayer(const std::string& id) const {
    if (id.empty()) {
        return nullptr;
    }
    for (auto it = mLayers.rbegin(); it != mLayers.rend(); ++it) {
        if ((*it)->layerID() == id) {
            // In a reverse walk the next element is the one drawn just below.
            auto below = std::next(it);
            return below == mLayers.rend() ? nullptr : *below;
        }
    }
    return nullptr;
}

LayerGroupType LayerManager::layerGroup(const std::string& id) const {
    if (id.empty()) {
        return GroupNone;
    }
    int32_t index = 0;
    for (RenderLayer* l : mLayers) {
        if (l->layerID() == id) {
            return groupOfIndex(index);
        }
        ++index;
    }
    return GroupNone;
}

std::vector<RenderLayer*> LayerManager::layers() const {
    return std::vector<RenderLayer*>(mLayers.begin(), mLayers.end());
}

void LayerManager::clearGroup(LayerGroupType group) {
    if (!isGroup(group)) {
        return;
    }
    std::vector<int32_t> range = groupRange(group);
    const int32_t count = range[1] - range[0];
    if (count <= 0) {
        return;
    }
    auto first = mLayers.begin();
    std::advance(first, range[0]);
    auto last = first;
    std::advance(last, count);
    mLayers.erase(first, last);
    // For range {3, 5} this lowers the ends from this group up by 2, leaving it as the empty {3,
    // 3}.
    updateGroupIndex(group, -count);
}

void LayerManager::resetGroup() {
    mGroupEnds.clear();
    // Each group needs an entry, even an empty one, because updateGroupIndex only changes entries
    // that exist.
    for (int g = GroupReserved; g <= GroupWatermark; ++g) {
        mGroupEnds[static_cast<LayerGroupType>(g)] = 0;
    }
}

void LayerManager::clearLayer() {
    mLayers.clear();
    resetGroup();
}

void LayerManager::clearLayerSource() {
    // Walks a copy, so the loop holds even if unbinding a source changes the list.
    for (RenderLayer* layer : layers()) {
        if (RenderAVLayer* av = asAVLayer(layer)) {
            av->setAVSource(nullptr);
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
