/*
 * Keeps two parallel lists, the slots found in the block's tree and the layer that shows each, and
 * answers lookups by file from them. loadSourceComps fills both; here only the copy constructors
 * call it, so a block loaded from JSON has empty lists until someone else does.
 * setReplaceableFiles hands the slots their files, and the lookups compare paths with what each
 * slot holds at that moment.
 */
#include "Manager/DynamicSegmentComp.h"

#include "Composition/RenderAVLayer.h"
#include "Manager/DynamicSourceComp.h"
#include "Media/AVSource.h"

namespace Orvanta {
namespace Core {

DynamicSegmentComp::DynamicSegmentComp(RenderComp* parent, std::string name)
    : DynamicComp(parent, std::move(name), kDynamicElementSegment) {}

DynamicSegmentComp::DynamicSegmentComp(RenderComp* parent, std::string name, DynamicElementType element)
    : DynamicComp(parent, std::move(name), element) {}

// Copied pointers would lead back to the other block's slots and layers, so the lists start empty
// and are filled from this block's tree.
DynamicSegmentComp::DynamicSegmentComp(const DynamicSegmentComp& other) : DynamicComp(other) {
    loadSourceComps();
}

DynamicSegmentComp::DynamicSegmentComp(DynamicSegmentComp* other, std::map<std::string, std::string>& keyMap)
    : DynamicComp(other, keyMap) {
    loadSourceComps();
}

DynamicSegmentComp::~DynamicSegmentComp() = default;

void DynamicSegmentComp::contentLoaded() {
    RenderComp::contentLoaded();
}

void DynamicSegmentComp::loadFromJson(const rapidjson::Value& value, Config* config) {
    RenderComp::loadFromJson(value, config);
}

void DynamicSegmentComp::loadSourceComps() {
    std::vector<RenderComp*> comps;
    std::vector<RenderAVLayer*> layers;
    digCompForDynamicSources(comps, layers);
    mSourceComps.clear();
    mSourceLayers.clear();
    // Both lists grow under the same test, which keeps entry i of one matched to entry i of the
    // other; the lookups depend on that.
    for (size_t i = 0; i < comps.size(); ++i) {
        if (auto* slot = dynamic_cast<DynamicSourceComp*>(comps[i])) {
            mSourceComps.push_back(slot);
            mSourceLayers.push_back(layers[i]);
        }
    }
}

DynamicSourceComp* DynamicSegmentComp::getSourceForFile(const std::string& path) const {
    if (path.empty()) {
        return nullptr;
    }
    for (DynamicSourceComp* slot : mSourceComps) {
        if (slot->sourceFile() == path) {
            return slot;
        }
    }
    return nullptr;
}

void DynamicSegmentComp::getSourcesForFile(const std::string& path, std::vector<DynamicSourceComp*>& out) const {
    if (path.empty()) {
        return;
    }
    for (DynamicSourceComp* slot : mSourceComps) {
        if (slot->sourceFile() == path) {
            out.push_back(slot);
        }
    }
}

RenderAVLayer* DynamicSegmentComp::getLayerForFile(const std::string& path) const {
    if (path.empty()) {
        return nullptr;
    }
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        if (mSourceComps[i]->sourceFile() == path) {
            return mSourceLayers[i];
        }
    }
    return nullptr;
}

void DynamicSegmentComp::getLayerForFile(const std::string& path, std::vector<RenderAVLayer*>& out) const {
    if (path.empty()) {
        return;
    }
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        if (mSourceComps[i]->sourceFile() != path || !mSourceLayers[i]) {
            continue;
        }
        AVSource* source = mSourceLayers[i]->layerSource();
        if (!source) {
            continue;
        }
        // Goes from the slot layer to its source and on to the layers using it, so one slot shown
        // by three layers adds three entries. Repeats are not filtered out.
        for (RenderAVLayer* user : source->passesUseThisSource()) {
            out.push_back(user);
        }
    }
}

void DynamicSegmentComp::setReplaceableFiles(const std::vector<DnReplaceableAssetInfo>& files,
                                             std::vector<RenderAVLayer*>* slotLayers) {
    if (slotLayers) {
        slotLayers->assign(files.size(), nullptr);
    }
    // All or nothing: with three slots, two files change no slot and leave two null entries, while
    // five files fill the three slots and leave entries 3 and 4 null.
    if (mSourceComps.empty() || files.size() < mSourceComps.size()) {
        return;
    }
    for (size_t i = 0; i < mSourceComps.size(); ++i) {
        mSourceComps[i]->setNewSourceFile(files[i], TimeUnit(0L, 6000.0));
        if (slotLayers) {
            (*slotLayers)[i] = mSourceLayers[i];
        }
    }
}

}  // namespace Core
}  // namespace Orvanta
