// The layers of one composition in drawing order, bottom first, divided
// into consecutive ranges, one per group; groups stack in ascending number.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class RenderLayer;

enum LayerGroupType : int32_t {
    GroupNone = 0,
    GroupReserved = 1,
    GroupCameraTemplate = 2,
    GroupLayers = 3,
    GroupFilters = 4,
    GroupStickers = 5,
    GroupWatermark = 6,
};

class LayerManager {
public:
    LayerManager();
    LayerManager(const LayerManager&) = delete;
    LayerManager& operator=(const LayerManager&) = delete;

    // Called after a layer went into or out of the list.
    virtual void layerAdded(RenderLayer* layer);
    virtual void layerRemoved(RenderLayer* layer);
    // Deletes every layer still listed.
    virtual ~LayerManager();

    // Takes the layer out of the list of its composition (or of this one)
    // first, then puts it at the start or the end of the group. Nothing
    // for a null layer or a group outside 1..6.
    void addLayer(RenderLayer* layer, bool atStart, LayerGroupType group);
    // At the group's first index plus index, or at its end when index is
    // past the group. The layer must be in no list.
    void insertLayerAt(RenderLayer* layer, unsigned long index, LayerGroupType group);
    // Directly above or below the reference, in its group.
    void insetLayerAbove(RenderLayer* layer, RenderLayer* reference);
    void insetLayerBelow(RenderLayer* layer, RenderLayer* reference);
    // Unlinks the layer (it is not deleted); false when it is not listed.
    bool removeLayer(RenderLayer* layer);
    // The two exchange positions and so groups.
    void swapLayer(RenderLayer* a, RenderLayer* b);

    // Lookups by layer ID; an empty ID finds nothing.
    RenderLayer* layer(const std::string& id) const;
    // The layer above the lowest layer with the ID.
    RenderLayer* nextLayer(const std::string& id) const;
    // The layer below the topmost layer with the ID.
    RenderLayer* lastLayer(const std::string& id) const;
    LayerGroupType layerGroup(const std::string& id) const;

    // [first, end) of the group's list indices.
    std::vector<int32_t> groupRange(LayerGroupType group) const;
    // Adds delta to the end of the group and of every higher group.
    void updateGroupIndex(LayerGroupType group, int delta);
    // A copy of the list in drawing order.
    std::vector<RenderLayer*> layers() const;
    size_t layerCount() const { return mLayers.size(); }

    // Unlink without hooks and without deleting.
    void clearGroup(LayerGroupType group);
    void resetGroup();
    void clearLayer();
    // Unbinds the source of every listed audio-visual layer.
    void clearLayerSource();

private:
    static bool isGroup(LayerGroupType group) { return group >= GroupReserved && group <= GroupWatermark; }
    // The group whose range holds the list index.
    LayerGroupType groupOfIndex(int32_t index) const;
    int32_t groupEnd(LayerGroupType group) const;
    // First occurrence from the bottom; false when not listed.
    bool find(RenderLayer* layer, std::list<RenderLayer*>::iterator& it, int32_t& index);
    void insertAt(RenderLayer* layer, int32_t position, LayerGroupType group);

    std::list<RenderLayer*> mLayers;
    std::map<LayerGroupType, int32_t> mGroupEnds;
};

}  // namespace Core
}  // namespace Orvanta
