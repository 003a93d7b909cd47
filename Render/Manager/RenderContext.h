// The root composition of one template render: a render manager that loads
// the template, owns the filter, sticker and camera-template managers, does
// their housekeeping before each draw and lets a task read the output back.
#pragma once

#include <string>
#include <vector>

#include "Manager/DynamicConstructResult.h"
#include "Manager/RenderManager.h"
#include "Template/DnReplaceableAssetInfo.h"

namespace Orvanta {
namespace Core {

class CameraTemplateManager;
class DynamicComp;
class DynamicEntranceComp;
class DynamicExitComp;
class DynamicSegmentComp;
class DynamicSourceComp;
class FilterManager;
class RenderAVLayer;
class StickerManager;

class RenderContext : public RenderManager {
public:
    // Loads the template at once. The first form asks for the decoded-frame
    // cache (when the settings enable it); the second never does.
    RenderContext(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                  int outputFramebuffer);
    RenderContext(Config* config, bool flipOutput, unsigned int outputTexture, int outputFramebuffer);
    ~RenderContext() override;
    DN_DISALLOW_COPY(RenderContext);

    // Null for an index past the records.
    DynamicConstructResult* dynamicConstructResult(unsigned long index) override;
    // Finishes requested filter and sticker removals and camera template
    // changes, then draws.
    void draw(GLTexture target) override;
    using RenderManager::draw;
    void handleConfigReplaceJson(TextImageCallback callback) override;

    void loadTemplate();
    void loadNormalTemplate();

    // Dynamic templates: the building blocks from the configuration, and
    // the timeline laid out for the files (1 when built, else 0).
    void loadDynamicTemplate();
    int constructDynamicCompWithFiles(const std::vector<DnReplaceableAssetInfo>& files);
    RenderAVLayer* addNewSegmentLayer(TimeUnit& time, DynamicSegmentComp* segment,
                                      const std::vector<DnReplaceableAssetInfo>& files,
                                      std::vector<RenderAVLayer*>* slotLayers);
    DynamicSegmentComp* getRandomSegmentSupportNumOfSource(int count);
    RenderComp* dynamicSourceComp(const std::string& name);
    DynamicSegmentComp* segmentThatUsesFile(const std::string& path);
    DynamicSourceComp* sourceCompThatUsesFile(const std::string& path);
    DynamicSegmentComp* segmentThatUsesFileAt(int index);
    void segmentsThatUsesFile(const std::string& path, std::vector<DynamicSegmentComp*>& out);

    // Bracket a pixel read of the final image: its destination is pushed
    // on the framebuffer stack and popped again. Nothing for an invalid
    // manager.
    void beginReadContent();
    void endReadContent();

    FilterManager* filterManager() const { return mFilterManager; }
    StickerManager* stickerManager() const { return mStickerManager; }
    CameraTemplateManager* cameraTemplateManager() const { return mCameraTemplateManager; }
    DynamicEntranceComp* entranceComp() const { return mEntranceComp; }
    DynamicExitComp* exitComp() const { return mExitComp; }
    DynamicComp* foregroundComp() const { return mForegroundComp; }
    DynamicComp* backgroundComp() const { return mBackgroundComp; }
    const std::vector<DynamicSourceComp*>& templateSourceComps() const { return mTemplateSourceComps; }
    const std::vector<DynamicSegmentComp*>& templateSegments() const { return mTemplateSegments; }
    const std::vector<DynamicSegmentComp*>& usedSegments() const { return mUsedSegments; }
    const std::vector<DynamicConstructResult>& constructResults() const { return mConstructResults; }

private:
    void build(bool withCache);
    // Shows the block from start on, on top of the layers group or, with
    // below, at its bottom when the root has layers.
    void placeBlockLayer(RenderAVLayer* layer, RenderComp* block, const TimeUnit& start, bool below);
    // Copies of the block one after the other over the root's duration.
    void tileBlock(DynamicComp* block, bool below);

    FilterManager* mFilterManager = nullptr;
    StickerManager* mStickerManager = nullptr;
    CameraTemplateManager* mCameraTemplateManager = nullptr;
    DynamicEntranceComp* mEntranceComp = nullptr;
    DynamicExitComp* mExitComp = nullptr;
    DynamicComp* mForegroundComp = nullptr;
    DynamicComp* mBackgroundComp = nullptr;
    std::vector<DynamicSourceComp*> mTemplateSourceComps;
    std::vector<DynamicSegmentComp*> mTemplateSegments;
    std::vector<DynamicSegmentComp*> mUsedSegments;
    std::vector<DynamicConstructResult> mConstructResults;
};

}  // namespace Core
}  // namespace Orvanta
