// A block of a dynamic template's timeline that shows one or more source
// slots, each through a layer of its tree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Manager/DynamicComp.h"
#include "Template/DnReplaceableAssetInfo.h"

namespace Orvanta {
namespace Core {

class DynamicSourceComp;
class RenderAVLayer;

class DynamicSegmentComp : public DynamicComp {
public:
    DynamicSegmentComp(RenderComp* parent, std::string name);
    // Copies rebuild their own slot lists.
    DynamicSegmentComp(const DynamicSegmentComp& other);
    DynamicSegmentComp(DynamicSegmentComp* other, std::map<std::string, std::string>& keyMap);
    ~DynamicSegmentComp() override;

    // Plain composition behaviour.
    void contentLoaded() override;
    void loadFromJson(const rapidjson::Value& value, Config* config) override;

    // Rebuilds the slot lists: every source comp shown in the tree, once by
    // name, with the first layer showing it, depth first from the bottom.
    void loadSourceComps();
    size_t replaceableSourceCount() const { return mSourceComps.size(); }
    std::vector<DynamicSourceComp*> getSources() const { return mSourceComps; }
    // Lookups by the file a slot shows; an empty path finds nothing.
    DynamicSourceComp* getSourceForFile(const std::string& path) const;
    void getSourcesForFile(const std::string& path, std::vector<DynamicSourceComp*>& out) const;
    // The slot layer of the first slot showing the file.
    RenderAVLayer* getLayerForFile(const std::string& path) const;
    // Every layer that shows a slot showing the file, slot by slot.
    void getLayerForFile(const std::string& path, std::vector<RenderAVLayer*>& out) const;
    // Slot i gets file i when there are files for every slot; slotLayers,
    // when given, gets one entry per file: the slot layer, or null.
    void setReplaceableFiles(const std::vector<DnReplaceableAssetInfo>& files,
                             std::vector<RenderAVLayer*>* slotLayers);

protected:
    // For the entrance and the exit.
    DynamicSegmentComp(RenderComp* parent, std::string name, DynamicElementType element);

private:
    std::vector<DynamicSourceComp*> mSourceComps;
    std::vector<RenderAVLayer*> mSourceLayers;
};

}  // namespace Core
}  // namespace Orvanta
