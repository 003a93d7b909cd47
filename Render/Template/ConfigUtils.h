// The GL-free analysis of a template's "config.json" text: its composition
// tree, assets, UI keys, the time ranges of its replaceable assets and its
// duration, and for dynamic templates the plan that lays a list of
// replacement files out over entrance, segments and exit.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Common.h"
#include "Media/VideoSourceMetadata.h"
#include "Template/CompData.h"
#include "Template/DnReplaceableAssetInfo.h"
#include "Template/DynamicPlan.h"
#include "Template/LayerData.h"
#include "Template/OrderedComp.h"
#include "Template/RangeData.h"
#include "Template/TemplateAsset.h"
#include "Template/TemplateAssetTimeRange.h"

namespace Orvanta {
namespace Core {

class ConfigUtils {
public:
    // The metadata of a video file; used for the length of spread videos.
    using MetadataProbe = std::function<VideoSourceMetadata(const std::string& path)>;

    // Plans count empty replacement files, adapt-video off.
    ConfigUtils(const std::string& text, uint64_t count);
    // Plans the given files. Without a probe, each spread video is probed
    // with a temporary provider (probeVideo).
    ConfigUtils(const std::string& text, const std::vector<DnReplaceableAssetInfo>& files, bool adaptVideo,
                MetadataProbe probe = nullptr);
    // Reads the files from a replace json first; its failure makes the
    // analysis invalid.
    ConfigUtils(const std::string& text, const std::string& replaceJson, bool adaptVideo,
                MetadataProbe probe = nullptr);
    ~ConfigUtils();
    DN_DISALLOW_COPY(ConfigUtils);

    // mDuration / mFps, seconds.
    float getDuration() const;
    std::vector<TemplateAsset> getReplaceableAsset() const;
    // An empty asset when no layer or asset has the key.
    TemplateAsset getAssetByUIKey(const std::string& uiKey) const;
    // Empty unless the template type has bit 1.
    std::vector<TemplateAssetTimeRange> getReplaceableAssetTimeRange() const;
    // The assets of the numbered UI keys of the slot that shows a file.
    std::vector<TemplateAsset> getRelatedAssetForFile(int32_t index) const;
    // The plan of a dynamic template; empty otherwise.
    const DynamicPlan& plan() const { return mPlan; }

    // Metadata of a video file from a temporary provider without GL.
    static VideoSourceMetadata probeVideo(const std::string& path);
    // Files that a plan takes at most; larger counts are cut (logged).
    static constexpr uint64_t kMaxFiles = 65536;

    std::string mVersion = "1.0.0";
    std::string mUiVersion = "1.0";
    std::string mDescription;
    std::string mUuid;
    bool mAdaptVideo = false;
    bool mValid = false;
    float mFps = 0;
    uint64_t mDuration = 0;  // frames
    int64_t mWidth = 0;
    int64_t mHeight = 0;
    int32_t mTemplateType = 1;
    int32_t mModType = 0;
    CompData* mMainComp = nullptr;
    std::map<std::string, CompData*> mOtherComps;
    std::map<std::string, CompData*> mSourceComps;
    std::vector<CompData*> mSegments;
    CompData* mEntrance = nullptr;
    CompData* mExit = nullptr;
    CompData* mBackground = nullptr;
    CompData* mForeground = nullptr;
    std::map<std::string, TemplateAsset*> mCompAssets;
    std::map<std::string, TemplateAsset*> mAssets;
    std::vector<TemplateAsset*> mReplaceableAssets;
    std::vector<OrderedComp> mOrderedComps;
    std::map<std::string, std::vector<LayerData*>> mLayersBySource;
    // Per replacement file, the composition and slot that show it; (null, -1)
    // for a file that is not placed.
    std::vector<std::pair<CompData*, int32_t>> mFileSlots;
    std::map<std::string, std::pair<CompData*, std::vector<uint64_t>>> mCompPlacements;

private:
    ConfigUtils(const std::string& text, bool adaptVideo, MetadataProbe probe);

    bool isDynamic() const { return (mTemplateType & 2) != 0; }
    bool load(const std::string& text);
    void readNormal(const rapidjson::Value& root);
    void readDynamic(const rapidjson::Value& root);
    CompData* readComp(const rapidjson::Value& object);
    void readAsset(const rapidjson::Value& object);
    void markTextAssets();
    // True when a composition contains itself, directly or nested.
    bool hasNestingCycle() const;
    // The composition a layer's composition asset names in a map, or null.
    CompData* nestedIn(const LayerData& layer, const std::map<std::string, CompData*>& comps) const;

    void sourceTimeRange(const CompData* comp, std::map<std::string, std::vector<RangeData>>& ranges,
                         const RangeData& parent, std::set<const CompData*>& path) const;
    void computeReplaceNum(const CompData* comp, std::vector<std::string>& sources,
                           std::set<const CompData*>& path) const;
    void collectUIKeyLayer(const CompData* comp, std::vector<const LayerData*>& layers,
                           std::set<const CompData*>& path) const;
    void processSegmentSourceRelatedAsset(CompData* comp);
    bool parseReplaceJson(const std::string& text, std::vector<DnReplaceableAssetInfo>& files) const;

    // Planning.
    struct Cursor;
    void setReplaceFile(const std::vector<DnReplaceableAssetInfo>& files, bool adaptVideo);
    void place(Cursor& cursor, DynamicPlan::Role role, CompData* comp, std::vector<int32_t> files);
    bool spreadVideo(Cursor& cursor, const DnReplaceableAssetInfo& file, int32_t fileIndex,
                     size_t firstSegment);
    // The length in seconds of one piece shown by a single-slot segment, or
    // a negative value when the segment cannot show a piece.
    double pieceLength(const CompData* segment) const;
    void finishPlan(int64_t position);

    MetadataProbe mProbe;
    DynamicPlan mPlan;
    std::vector<std::unique_ptr<CompData>> mOwnedComps;
    std::vector<std::unique_ptr<TemplateAsset>> mOwnedAssets;
};

}  // namespace Core
}  // namespace Orvanta
