// First generation of replaceable content: reads the configuration's
// replace json into records of the layers each entry feeds, and applies
// such records. Every render manager owns one.
#pragma once

#include <vector>

#include <rapidjson/fwd.h>

#include "Common.h"
#include "Manager/ReplaceableData.h"

namespace Orvanta {
namespace Core {

class RenderManager;

class ReplaceSourceManager {
public:
    explicit ReplaceSourceManager(RenderManager* manager);
    ~ReplaceSourceManager();
    DN_DISALLOW_COPY(ReplaceSourceManager);

    RenderManager* manager() const { return mManager; }

    // The operations below are not part of this build yet: each logs an
    // error and changes nothing (lists come back empty).
    // Dynamic templates: one record per replace entry; normal templates:
    // power texts applied, no records.
    std::vector<ReplaceableData> getReplacedLayers();
    // Applies the enabled records with layers.
    void replace(std::vector<ReplaceableData>& records);
    void parseReplaceAssetJson(const rapidjson::Value& entry, ReplaceAssetData& out);
    void handleNormalTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out);
    void handleDynamicTemplate(rapidjson::Value& array, std::vector<ReplaceableData>& out);

private:
    RenderManager* mManager;
};

}  // namespace Core
}  // namespace Orvanta
