/*
 * Shows the camera, raw or inside a camera template, through one holder layer of the context. The
 * setters only record requests and changed settings under the mutex. checkTemplateChange then
 * applies them once per frame: it removes the old template, adds the pending one or the raw
 * camera, updates the effects on the camera layers, and runs the ready callback after unlocking.
 * While a template plays, its main composition asks setCurrentTime for its frame, which
 * cameraFrame works out from the template's loop settings.
 */
#include "Manager/CameraTemplateManager.h"

#include <algorithm>

#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Face/FaceBeauty.h"
#include "Effects/Face/FaceReshape.h"
#include "Effects/Face/FaceTouch.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Log/corelog.h"
#include "Manager/CameraMainComp.h"
#include "Manager/FillTable.h"
#include "Manager/RenderContext.h"
#include "Media/AVSource.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Template/CameraTemplateData.h"
#include "Template/Config.h"
#include "Template/JsonRead.h"
#include "Template/TemplateType.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr const char* kChromaKeyName = "DN_Chroma_Key";
constexpr const char* kFaceTouchName = "DN_Face_Touch";
constexpr const char* kFaceBeautyName = "DN_Face_Beauty";
constexpr const char* kFaceReshapeName = "DN_Face_ReShape_Mediapipe";

// The four overloads compare field by field, so that setting equal values again marks no group as
// changed and costs no effect update.
bool same(const ChromaKeySettings& a, const ChromaKeySettings& b) {
    return a.enabled == b.enabled && a.keyColor == b.keyColor && a.similarity == b.similarity &&
           a.smoothness == b.smoothness && a.spillReduce == b.spillReduce;
}

bool same(const FaceBeautySettings& a, const FaceBeautySettings& b) {
    return a.enabled == b.enabled && a.blurAmount == b.blurAmount && a.skinColorRange == b.skinColorRange &&
           a.whiten == b.whiten && a.redden == b.redden && a.pinking == b.pinking && a.skinHue == b.skinHue;
}

bool same(const FaceBeautySettings2& a, const FaceBeautySettings2& b) {
    return a.enabled == b.enabled && a.complexionIntensity == b.complexionIntensity &&
           a.adjustIntensity == b.adjustIntensity;
}

bool same(const FaceReshapeSettings& a, const FaceReshapeSettings& b) {
    return a.enabled == b.enabled && a.faceShave == b.faceShave && a.eyeEnlarge == b.eyeEnlarge &&
           a.chinChange == b.chinChange && a.faceSlim == b.faceSlim && a.mouthAdjust == b.mouthAdjust &&
           a.noseAdjust == b.noseAdjust && a.noseWidth == b.noseWidth && a.foreHead == b.foreHead;
}

// Result in 0..b-1 for negative a too: positiveMod(-3, 10) is 7, where plain % gives -3. b must be
// positive; the callers check that first.
long positiveMod(long a, long b) { return ((a % b) + b) % b; }

}  // namespace

CameraTemplateManager::CameraTemplateManager(RenderContext* context) : mContext(context) {
    mHolderLayer = new RenderAVLayer(context);
    // Stays disabled until showHolder gives it a source. addTemplate also reads the enabled flag
    // as "something is already shown".
    mHolderLayer->setEnabled(false);
    context->addLayer(mHolderLayer, true, GroupCameraTemplate);
}

CameraTemplateManager::~CameraTemplateManager() {
    // Without the request removeTemplate would return at once when nothing is pending, and the
    // current template's compositions and sources would stay in the context. The context has to
    // outlive this object, as it is used down to the last step.
    mRemovalRequested = true;
    removeTemplate();
    delete mPending;
    mPending = nullptr;
    mContext->removeLayer(mHolderLayer);
    delete mHolderLayer;
    // The camera source goes last, after the layers that may show it.
    if (!mCameraSourceKey.empty()) {
        mContext->removeSource(mCameraSourceKey, true);
    }
}

void CameraTemplateManager::setProvider(BaseVideoSourceProvider* provider) {
    std::lock_guard<std::mutex> guard(mMutex);
    // The camera layers are unbound before their source goes and show the
    // new one, if any.
    if (!mCameraSourceKey.empty()) {
        for (RenderAVLayer* layer : mCameraLayers) {
            layer->setSourceID("", true);
        }
        for (RenderAVLayer* layer : mCameraBackdrops) {
            layer->setSourceID("", true);
        }
        // The holder is unbound only when it shows the camera itself. While a template is up it
        // shows the main composition's source, which stays valid when the provider changes.
        if (mHolderLayer->sourceID() == mCameraSourceKey) {
            mHolderLayer->setSourceID("", true);
        }
        mContext->removeSource(mCameraSourceKey, true);
        mCameraSourceKey.clear();
    }
    mProvider = provider;
    if (provider) {
        mCameraSourceKey = mContext->createCustomVideoProviderSource(provider, "camera_source___0", 0.0);
        for (RenderAVLayer* layer : mCameraLayers) {
            layer->setSourceID(mCameraSourceKey, true);
        }
        for (RenderAVLayer* layer : mCameraBackdrops) {
            layer->setSourceID(mCameraSourceKey, true);
        }
    }
}

bool CameraTemplateManager::setTemplate(Config* config, std::function<void()> ready) {
    std::lock_guard<std::mutex> guard(mMutex);
    // Replaces a callback that has not run yet, even if this call then returns false. Without a
    // camera source nothing else changes.
    mReady = std::move(ready);
    if (mCameraSourceKey.empty()) {
        DNLogError("no camera provider");
        return false;
    }
    // The type is a bit mask, so a template may carry other type bits beside the camera one.
    if (config && config->mValid && (config->templateType() & kTemplateTypeCamera) != 0) {
        delete mPending;
        // The manager owns this copy. Two calls before the next frame leave only the second one
        // pending, as the first copy is deleted unused.
        mPending = new Config(*config);
        return true;
    }
    delete mPending;
    mPending = nullptr;
    // Carried out by the next checkTemplateChange, so that layers and sources are not taken away
    // in the middle of a frame.
    mRemovalRequested = true;
    return false;
}

// This and the next three setters only store the values and mark their group's bit; the effects
// themselves are touched later, in updateEffectParams.
void CameraTemplateManager::setChromaKeySettings(const ChromaKeySettings& settings) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!same(settings, mChromaKey)) {
        mChromaKey = settings;
        mChanged |= ChromaKey;
    }
}

void CameraTemplateManager::setFaceBeautySettings(const FaceBeautySettings& settings) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!same(settings, mFaceBeauty)) {
        mFaceBeauty = settings;
        mChanged |= SkinSmoothing;
    }
}

void CameraTemplateManager::setFaceBeautySettings2(const FaceBeautySettings2& settings) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!same(settings, mFaceBeauty2)) {
        mFaceBeauty2 = settings;
        mChanged |= Beauty;
    }
}

void CameraTemplateManager::setFaceReshapeSettings(const FaceReshapeSettings& settings) {
    std::lock_guard<std::mutex> guard(mMutex);
    if (!same(settings, mFaceReshape)) {
        mFaceReshape = settings;
        mChanged |= Reshape;
    }
}

void CameraTemplateManager::checkTemplateChange() {
    std::function<void()> ready;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // The order matters: removeTemplate frees mCurrent before addTemplate overwrites the
        // pointer, and the effects come last because newly shown layers have none yet.
        removeTemplate();
        addTemplate();
        updateEffectParams();
        ready = std::move(mReadyToCall);
        // A moved-from std::function has an unspecified state, so it is cleared by hand; otherwise
        // the callback might run again at the next frame.
        mReadyToCall = nullptr;
    }
    if (ready) {
        ready();
    }
}

void CameraTemplateManager::removeTemplate() {
    // A pending template also counts as a request, since it replaces the current one.
    if (!mRemovalRequested && !mPending) {
        return;
    }
    mRemovalRequested = false;
    // Without a template the holder may be showing the raw camera, which is left as it is.
    if (!mCurrent) {
        return;
    }
    // Unbound first: the holder shows the main composition's source.
    mHolderLayer->setSourceID("", true);
    for (const auto& entry : mTemplateComps) {
        mContext->removeComp(entry.first, true);
    }
    mTemplateComps.clear();
    for (const std::string& key : mTemplateSourceKeys) {
        mContext->removeSource(key, true);
    }
    mTemplateSourceKeys.clear();
    mCameraLayers.clear();
    // They went with their compositions.
    mCameraBackdrops.clear();
    // With the holder disabled, addTemplate falls through to the raw camera in the same frame if
    // no template is pending.
    mHolderLayer->setEnabled(false);
    mMainSourceKey.clear();
    delete mCurrent;
    mCurrent = nullptr;
}

void CameraTemplateManager::showHolder(const std::string& sourceKey) {
    const double fps = mContext->frameRate();
    const long now = mContext->currentLocalTime().frame(false);
    mHolderLayer->setSourceID(sourceKey, true);
    // In point and start time are both the current frame, so the content starts from its beginning
    // now: a template added at frame 120 shows its own frame 0 there, not its frame 120.
    mHolderLayer->setLayerInPoint(TimeUnit(now, fps));
    mHolderLayer->setLayerStartTime(TimeUnit(now, fps));
    mHolderLayer->setLayerDuration(TimeUnit(static_cast<long>(mContext->durationFrame()), fps));
    mHolderLayer->setEnabled(true);
    mHolderLayer->contentLoaded();
    // Sets every bit, so that the next updateEffectParams applies all four groups to the new
    // layers. That clears only bits 1, 2, 4 and 8 and leaves -16, so read changedGroups bit by bit
    // rather than comparing it with 0.
    mChanged = -1;
}

void CameraTemplateManager::addTemplate() {
    // Nothing to do without a camera, or when nothing is pending and the holder already shows
    // something. This keeps the raw camera setup below from running again at each frame.
    if (!mProvider || (!mPending && mHolderLayer->enabled())) {
        return;
    }
    // The holder may still carry effects from showing the raw camera. They are dropped before its
    // content changes, and the groups marked by showHolder build them anew.
    for (RenderAVLayer* layer : mCameraLayers) {
        layer->clearEffects();
    }
    if (mPending) {
        // Ownership moves from pending to current. This has to precede the load, because
        // setCameraLayerFitType reads the fill type through mCurrent.
        mCurrent = mPending;
        mPending = nullptr;
        loadCameraTemplate(mCurrent);
        // removeTemplate empties this key and loadCameraTemplate sets it on meeting the main
        // composition, so an empty key means that none was found.
        if (!mMainSourceKey.empty()) {
            // Undoes the centring and scaling that the raw camera may have left on the holder.
            mHolderLayer->setTransformAtTime(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(1, 1, 1), 0);
            showHolder(mMainSourceKey);
            // Called once the mutex is released: it may call the setters.
            mReadyToCall = std::move(mReady);
            mReady = nullptr;
            return;
        }
        // No main composition: the raw camera instead.
        mRemovalRequested = true;
        // The request set above is needed here: mPending is already null, so without it the call
        // would return early and keep the compositions just loaded.
        removeTemplate();
    }
    const VideoSourceMetadata& picture = mProvider->getMetadata();
    const float pw = static_cast<float>(picture.width);
    const float ph = static_cast<float>(picture.height);
    const float w = static_cast<float>(mContext->width(false));
    const float h = static_cast<float>(mContext->height(false));
    // The larger ratio makes the picture cover the whole output, cropping what sticks out. A 1920
    // x 1080 camera in a 1080 x 1920 render gives max(0.5625, 1.78) = 1.78, so the height fits and
    // the sides are cut. An unknown picture size gives 1 instead of a division by zero.
    const float scale = pw > 0 && ph > 0 ? std::max(w / pw, h / ph) : 1.0f;
    // Listed as a camera layer so that effects and a new provider reach the holder too, and only
    // once however often the raw camera is shown.
    if (std::find(mCameraLayers.begin(), mCameraLayers.end(), mHolderLayer) == mCameraLayers.end()) {
        mCameraLayers.push_back(mHolderLayer);
    }
    mHolderLayer->setTransformAtTime(Vec3(pw / 2, ph / 2, 0), Vec3(w / 2, h / 2, 0), Vec3(0, 0, 0),
                                     Vec3(scale, scale, 1), 0);
    showHolder(mCameraSourceKey);
}

void CameraTemplateManager::loadCameraTemplate(Config* config) {
    if (!config) {
        return;
    }
    const std::string mainName = config->mainCompName();
    forEachNamedComp(config->configContent(), [&](const rapidjson::Value& element, const std::string& name) {
        RenderComp* comp = nullptr;
        if (name == mainName) {
            // Only the main composition takes its time from the camera block; the others are plain
            // compositions.
            auto* main = new CameraMainComp(mContext, name, this);
            mMainSourceKey = mContext->createCompSource(main, mainName, "");
            // Each source key made for the template is kept, as removeTemplate finds the sources
            // to delete through this list.
            mTemplateSourceKeys.push_back(mMainSourceKey);
            comp = main;
        } else {
            comp = new RenderComp(mContext, name);
        }
        comp->loadFromJson(element, config);
        if (name == mainName) {
            // The source was made before the comp had its size.
            if (AVSource* source = mContext->source(mMainSourceKey)) {
                source->setSourceComp(comp);
            }
        }
        // Kept by name, which is what removeTemplate hands to removeComp.
        mTemplateComps[name] = comp;
    });
    for (const std::string& key : RenderManager::loadTemplateAsset(mContext, config)) {
        mTemplateSourceKeys.push_back(key);
    }
    const CameraTemplateData* block = config->cameraTemplateData();
    // Not needed again.
    config->clearConfigContent();
    // A second pass, once all compositions and assets are loaded. Layers whose source is the
    // block's camera key are placeholders and get the live camera; without a block no layer is
    // bound to it.
    for (const auto& entry : mTemplateComps) {
        RenderComp* comp = entry.second;
        if (block) {
            // Collected first: a backdrop joins the comp's layers.
            std::vector<RenderAVLayer*> found;
            for (RenderLayer* layer : comp->layers()) {
                auto* av = dynamic_cast<RenderAVLayer*>(layer);
                if (av && av->sourceID() == block->cameraKey) {
                    found.push_back(av);
                }
            }
            for (RenderAVLayer* av : found) {
                av->setSourceID(mCameraSourceKey, true);
                setCameraLayerFitType(comp, av);
                mCameraLayers.push_back(av);
            }
        }
        comp->setOITBlend(false);
        comp->contentLoaded();
    }
}

void CameraTemplateManager::setCameraLayerFitType(RenderComp* comp, RenderAVLayer* layer) {
    if (!comp || !layer || !mProvider) {
        return;
    }
    const CameraTemplateData* block = mCurrent ? mCurrent->cameraTemplateData() : nullptr;
    // A template without a camera block uses fill type 2.
    const int fill = block ? block->filling : 2;
    const VideoSourceMetadata& picture = mProvider->getMetadata();
    const float pw = static_cast<float>(picture.width);
    const float ph = static_cast<float>(picture.height);
    const float cw = static_cast<float>(comp->width(false));
    const float ch = static_cast<float>(comp->height(false));
    // Scale factors that would fit the picture's width and height to the composition. A 1920 x
    // 1080 picture in a 1080 x 1080 composition gives rw = 0.5625 and rh = 1. A missing size gives
    // 1 and avoids dividing by zero.
    const float rw = pw > 0 ? cw / pw : 1.0f;
    const float rh = ph > 0 ? ch / ph : 1.0f;
    // Centre on centre, so that the scale chosen below grows or shrinks the picture evenly to all
    // sides.
    layer->setAnchorAtTime(Vec3(pw / 2, ph / 2, 0), 0);
    layer->setPositionAtTime(Vec3(cw / 2, ch / 2, 0), 0);
    float scale = 0;
    bool backdrop = false;
    // When the table has no scale for the fill type, the layer is centred but keeps the scale it
    // was loaded with.
    if (!FillTable::scaleFor(fill, rw, rh, scale, backdrop)) {
        return;
    }
    layer->setScaleAtTime(Vec3(scale, scale, 1), 0);
    if (backdrop) {
        // The larger ratio lets the backdrop cover the composition behind a picture that may leave
        // borders; in the example above that is 1.
        mCameraBackdrops.push_back(FillTable::addBlurredBackdrop(comp, layer, std::max(rw, rh)));
    }
}

void CameraTemplateManager::updateEffectParams() {
    // Brings one effect group up to date on all camera layers: removes the effect when disabled,
    // otherwise creates it where it is absent and applies the settings. Existing effects are
    // reused, so moving a slider does not rebuild them.
    auto each = [&](int32_t bit, bool enabled, const char* name, const std::function<void(RenderEffect*)>& apply,
                    const std::function<void()>& beforeCreate, const std::function<void()>& beforeRemove) {
        if ((mChanged & bit) == 0) {
            return;
        }
        // Cleared even if there is no layer yet or an effect cannot be created. A group is then
        // applied again only after its settings change or showHolder marks all groups.
        mChanged &= ~bit;
        if (!enabled && beforeRemove) {
            beforeRemove();
        }
        for (RenderAVLayer* layer : mCameraLayers) {
            RenderEffect* effect = layer->getEffectByName(name);
            if (!enabled) {
                if (effect) {
                    layer->removeEffect(effect, true);
                }
                continue;
            }
            if (!effect) {
                if (beforeCreate) {
                    beforeCreate();
                }
                effect = RenderEffectManager::createEffect(name, layer);
                if (!effect) {
                    continue;
                }
                layer->addEffect(effect);
            }
            apply(effect);
        }
    };
    AVSource* camera = mContext->source(mCameraSourceKey);
    const ChromaKeySettings key = mChromaKey;
    each(ChromaKey, key.enabled, kChromaKeyName,
         [&](RenderEffect* e) {
             // The effect was looked up by name alone, so its type is checked before the settings
             // are applied; another type is left untouched.
             if (auto* chroma = dynamic_cast<ChromaKeyEffect*>(e)) {
                 chroma->setKeyColor(key.keyColor);
                 chroma->setSmoothness(static_cast<float>(key.smoothness));
                 chroma->setSpillReduce(static_cast<float>(key.spillReduce));
                 chroma->setSimilarity(static_cast<float>(key.similarity));
             }
         },
         nullptr, nullptr);
    const FaceBeautySettings touch = mFaceBeauty;
    each(SkinSmoothing, touch.enabled, kFaceTouchName,
         [&](RenderEffect* e) {
             if (auto* t = dynamic_cast<FaceTouch*>(e)) {
                 t->setBlurAmount(static_cast<float>(touch.blurAmount));
                 t->setWhiten(static_cast<float>(touch.whiten));
                 t->setRedden(static_cast<float>(touch.redden));
                 t->setPinking(static_cast<float>(touch.pinking));
                 t->setSkinColorRange(static_cast<float>(touch.skinColorRange));
                 // The only value of this group that is rescaled: 5 becomes 0.05.
                 t->setSkinHue(static_cast<float>(touch.skinHue) / 100.0f);
             }
         },
         nullptr, nullptr);
    const FaceBeautySettings2 beauty = mFaceBeauty2;
    each(Beauty, beauty.enabled, kFaceBeautyName,
         [&](RenderEffect* e) {
             if (auto* b = dynamic_cast<FaceBeauty*>(e)) {
                 b->setAdjustIntensity(beauty.adjustIntensity);
                 b->setComplexionIntensity(beauty.complexionIntensity);
             }
         },
         nullptr, nullptr);
    const FaceReshapeSettings reshape = mFaceReshape;
    each(Reshape, reshape.enabled, kFaceReshapeName,
         [&](RenderEffect* e) {
             if (auto* r = dynamic_cast<FaceReshape*>(e)) {
                 // Most strengths are divided by 50, so 25 becomes 0.5. The mouth uses 100, giving
                 // 0.25, and the nose width -50, which turns the direction round: 25 becomes -0.5.
                 r->updateFaceShaveStrength(static_cast<float>(reshape.faceShave) / 50.0f);
                 r->updateEyeEnlargeStrength(static_cast<float>(reshape.eyeEnlarge) / 50.0f);
                 r->updateChinChangeStrength(static_cast<float>(reshape.chinChange) / 50.0f);
                 r->updateFaceSlimStrength(static_cast<float>(reshape.faceSlim) / 50.0f);
                 r->updateMouthAdjustStrength(static_cast<float>(reshape.mouthAdjust) / 100.0f);
                 r->updateNoseAdjustStrength(static_cast<float>(reshape.noseAdjust) / 50.0f);
                 r->updateNoseWidthStrength(static_cast<float>(reshape.noseWidth) / -50.0f);
                 r->updateForeHeadStrength(static_cast<float>(reshape.foreHead) / 50.0f);
             }
         },
         [&]() {
             // Landmark detection is requested on the camera source before the reshape effect is
             // created, and taken away again before the effects are removed. The source may be
             // absent.
             if (camera) {
                 camera->addFaceLandmarkDetection(false, 1);
             }
         },
         [&]() {
             if (camera) {
                 camera->removeFaceLandmarkDetection();
             }
         });
}

long CameraTemplateManager::cameraFrame(const CameraTemplateData* block, long t, long duration) {
    const long d = duration;
    if (!block) {
        // Plain repetition: with 100 frames, frame 130 of the render shows frame 30.
        return d > 0 ? positiveMod(t, d) : 0;
    }
    if (block->loopType == 1) {
        const long period = d + block->interval;
        if (period <= 0 || d <= 0) {
            return 0;
        }
        const long u = positiveMod(t, period);
        // The whole composition repeats and holds its last frame during the interval. With d = 100
        // and interval = 20, t = 110 shows frame 99 and t = 120 shows frame 0.
        return u < d ? u : d - 1;
    }
    const long s = block->startTime;
    const long e = block->endTime;
    // One round of the segment from s to e plus the pause after it. With s = 20, e = 80 and
    // interval = 10, p is 70.
    const long p = block->interval + (e - s);
    auto segment = [&](long at) {
        const long u = positiveMod(at - s, p);
        // Past the segment's end the last frame is held for the interval: with the numbers above,
        // 85 gives u = 65 and shows frame 80, while 90 gives u = 0 and starts again at 20.
        return u <= e - s ? s + u : e;
    };
    if (block->loop) {
        // The lead-in up to s plays once; after that the segment repeats without end and the part
        // after e is never reached.
        if (t <= s) {
            return t;
        }
        return p > 0 ? segment(t) : 0;
    }
    // A limited loop: the composition plays once with loopNum extra rounds inserted, and then all
    // of it repeats. With d = 100, p = 70 and loopNum = 2 the total is 240 frames.
    const long total = block->loopNum * p + d;
    if (total <= 0) {
        return 0;
    }
    const long tp = positiveMod(t, total);
    if (tp <= s) {
        return tp;
    }
    // The tail after the last round, counted back from the end. In the example it starts after 80
    // - 100 + 240 = 220: frame 220 still gives 80 from the segment, 221 gives 100 - 19 = 81, and
    // 239 gives 99.
    if (tp > e - d + total) {
        return d - (total - tp);
    }
    return p > 0 ? segment(tp) : 0;
}

void CameraTemplateManager::setCurrentTime(RenderComp* comp, const TimeUnit& time) {
    if (!comp) {
        return;
    }
    const CameraTemplateData* block = mCurrent ? mCurrent->cameraTemplateData() : nullptr;
    const long duration = static_cast<long>(comp->durationFrame());
    const long t = time.frame(false);
    const long period = block ? (block->loopType == 1 ? duration + block->interval
                                                      : block->interval + block->endTime - block->startTime)
                              : duration;
    // Only a warning; the frame still comes from cameraFrame, which checks its periods before
    // dividing by them.
    if (period <= 0 || duration <= 0) {
        DNLogWarn("Camera template: a cycle of no length shows frame 0");
    }
    const long f = cameraFrame(block, t, duration);
    // The cast is unchecked, so comp must be a CameraMainComp, as it is when setCurrentCompTime
    // passes itself. setTimeFrame writes the time directly; going through setCurrentCompTime would
    // lead back here without end.
    static_cast<CameraMainComp*>(comp)->setTimeFrame(f);
}

}  // namespace Core
}  // namespace Orvanta
