#include "Manager/RenderContext.h"

#include "Composition/RenderComp.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/CameraTemplateManager.h"
#include "Manager/FilterManager.h"
#include "Manager/ReplaceSourceManager2.h"
#include "Manager/StickerManager.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

RenderContext::RenderContext(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                             int outputFramebuffer)
    : RenderManager(config, context, flipOutput, outputTexture, outputFramebuffer) {
    build(true);
}

RenderContext::RenderContext(Config* config, bool flipOutput, unsigned int outputTexture, int outputFramebuffer)
    : RenderManager(config, flipOutput, outputTexture, outputFramebuffer) {
    build(false);
}

void RenderContext::build(bool withCache) {
    mFilterManager = new FilterManager(this);
    mStickerManager = new StickerManager(this);
    mCameraTemplateManager = new CameraTemplateManager(this);
    if (withCache) {
        createSourceManager();
    }
    loadTemplate();
    if (withCache) {
        startSourceManager();
    }
}

RenderContext::~RenderContext() {
    delete mFilterManager;
    mFilterManager = nullptr;
    delete mStickerManager;
    mStickerManager = nullptr;
    delete mCameraTemplateManager;
    mCameraTemplateManager = nullptr;
    mConstructResults.clear();
    mUsedSegments.clear();
    mTemplateSegments.clear();
    mTemplateSourceComps.clear();
}

void RenderContext::loadTemplate() {
    Config* cfg = config();
    if (cfg && cfg->mValid && !cfg->folder().empty()) {
        const bool dynamic = (cfg->templateType() & kTemplateTypeDynamic) != 0;
        if (dynamic) {
            loadDynamicTemplate();
        } else {
            loadNormalTemplate();
        }
        RenderManager::loadTemplateAsset(this, cfg);
        const bool oit = (cfg->attrSettings() & 1) != 0;
        std::vector<RenderComp*> comps;
        for (const auto& entry : allComps()) {
            if (entry.second) {
                comps.push_back(entry.second);
            }
        }
        for (RenderComp* comp : comps) {
            comp->setOITBlend(oit);
            comp->contentLoaded();
        }
        setOITBlend(oit);
        if (isValid() && dynamic) {
            constructDynamicCompWithFiles(cfg->replaceableAssetInfos());
        }
    }
    RenderComp::contentLoaded();
}

void RenderContext::loadNormalTemplate() {
    Config* cfg = config();
    bool mainLoaded = false;
    forEachNamedComp(cfg->configContent(), [this, cfg, &mainLoaded](const rapidjson::Value& element,
                                                                   const std::string& name) {
        // A name given twice keeps its first composition.
        if (name == cfg->mainCompName() ? mainLoaded : comp(name) != nullptr) {
            DNLogError("Template composition %s is named twice, the later one is skipped", name.c_str());
            return;
        }
        if (name == cfg->mainCompName()) {
            mainLoaded = true;
            loadFromJson(element, cfg);
        } else {
            RenderComp* comp = new RenderComp(this, name);
            comp->loadFromJson(element, cfg);
        }
    });
}

void RenderContext::loadDynamicTemplate() {
    // Dynamic templates cannot be built yet: refusing them keeps a render
    // of only the background from passing as a success.
    DNLogError("Dynamic template (type 2) cannot be rendered by this build: the template is invalid");
    config()->mValid = false;
}

int RenderContext::constructDynamicCompWithFiles(const std::vector<DnReplaceableAssetInfo>& files) {
    (void)files;
    return 0;
}

RenderAVLayer* RenderContext::addNewSegmentLayer(TimeUnit& time, DynamicSegmentComp* segment,
                                                 const std::vector<DnReplaceableAssetInfo>& files,
                                                 std::vector<RenderAVLayer*>* slotLayers) {
    (void)time;
    (void)segment;
    (void)files;
    (void)slotLayers;
    return nullptr;
}

DynamicSegmentComp* RenderContext::getRandomSegmentSupportNumOfSource(int count) {
    (void)count;
    return nullptr;
}

RenderComp* RenderContext::dynamicSourceComp(const std::string& name) {
    (void)name;
    return nullptr;
}

DynamicSegmentComp* RenderContext::segmentThatUsesFile(const std::string& path) {
    (void)path;
    return nullptr;
}

DynamicSourceComp* RenderContext::sourceCompThatUsesFile(const std::string& path) {
    (void)path;
    return nullptr;
}

DynamicSegmentComp* RenderContext::segmentThatUsesFileAt(int index) {
    (void)index;
    return nullptr;
}

void RenderContext::segmentsThatUsesFile(const std::string& path, std::vector<DynamicSegmentComp*>& out) {
    (void)path;
    (void)out;
}

DynamicConstructResult* RenderContext::dynamicConstructResult(unsigned long index) {
    if (index >= mConstructResults.size()) {
        return nullptr;
    }
    return &mConstructResults[index];
}

void RenderContext::draw(GLTexture target) {
    if (isValid()) {
        mFilterManager->clearRemovedFilter(false);
        mStickerManager->clearRemovedSticker(false);
        mCameraTemplateManager->checkTemplateChange();
    }
    RenderManager::draw(target);
}

void RenderContext::handleConfigReplaceJson(TextImageCallback callback) {
    Config* cfg = config();
    if (cfg && (cfg->templateType() & kTemplateTypeDynamic) != 0) {
        ReplaceSourceManager2::replace(this, {}, cfg->replaceJson(), callback);
        return;
    }
    RenderManager::handleConfigReplaceJson(callback);
}

void RenderContext::beginReadContent() {
    if (!isValid()) {
        return;
    }
    GLRenderDestination* destination = nullptr;
    FullScreenRenderPass* pass = outputPass();
    if (pass && pass->useCustomOutputDestination()) {
        destination = pass->getDestination();
    } else {
        destination = getDestination();
    }
    frameBufferManager()->pushDestination(destination);
}

void RenderContext::endReadContent() {
    if (!isValid()) {
        return;
    }
    frameBufferManager()->popDestination(false);
}

}  // namespace Core
}  // namespace Orvanta
