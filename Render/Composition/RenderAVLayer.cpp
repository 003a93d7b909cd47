#include "Composition/RenderAVLayer.h"

#include <set>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "Base/Shape.h"
#include "Composition/MaskRender.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffect.h"
#include "Composition/RenderLayerStyle.h"
#include "Composition/RenderLayerStyleManager.h"
#include "GL/AEBlendPass.h"
#include "GL/AEBlendPass2.h"
#include "GL/DrawableShape.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

RenderAVLayer::RenderAVLayer(RenderComp* parent)
    : RenderLayer(parent, kLayerTypeAudioVisual, false),
      mCompositePass(new CompositeRenderPass(this, kBlendModeNormal, kTrackMatteNone, 0, 0, false)) {}

RenderAVLayer::RenderAVLayer(const RenderAVLayer& other) : RenderLayer(other) {
    copyCompositing(other);
    if (other.mSource) {
        RenderManager* root = manager();
        const std::string id = root ? root->duplicateSource(other.mSourceID) : std::string();
        mSourceID = id;
        setAVSource(root && !id.empty() ? root->source(id) : nullptr);
    }
}

RenderAVLayer::RenderAVLayer(RenderAVLayer* other) : RenderLayer(*other) {
    copyCompositing(*other);
    setSourceID(other->mSourceID, true);
}

void RenderAVLayer::copyCompositing(const RenderAVLayer& other) {
    mBlendMode = other.mBlendMode;
    mMatteType = other.mMatteType;
    mCompositePass = new CompositeRenderPass(this, mBlendMode, mMatteType, 0, 0, false);
    if (other.mMask) {
        mMask = new MaskRender(*other.mMask);
        mMask->setParent(this);
    }
    for (RenderLayerStyle* style : other.mLayerStyles) {
        if (RenderLayerStyle* copy = RenderLayerStyleManager::cloneLayerStyle(style, this)) {
            mLayerStyles.push_back(copy);
        }
    }
}

RenderAVLayer::~RenderAVLayer() {
    removeSource();
    delete mCompositePass;
    delete mMask;
    delete mCollapsePass;
    delete mStyleBlendPass;
    delete mStyleBlendPass2;
    for (RenderLayerStyle* style : mLayerStyles) {
        delete style;
    }
}

// ---- source ----

bool RenderAVLayer::wouldNestItself(AVSource* source) const {
    if (!mParentComp || source->sourceType() != AVSource::kSourceTypeComp || !source->sourceComp()) {
        return false;
    }
    // Walks the compositions that the source shows, through the sources
    // their layers are bound to.
    std::set<RenderComp*> seen;
    std::vector<RenderComp*> pending{source->sourceComp()};
    while (!pending.empty()) {
        RenderComp* comp = pending.back();
        pending.pop_back();
        if (comp == mParentComp) {
            return true;
        }
        if (!seen.insert(comp).second) {
            continue;
        }
        for (RenderLayer* layer : comp->layers()) {
            auto* av = dynamic_cast<RenderAVLayer*>(layer);
            AVSource* shown = av ? av->mSource : nullptr;
            if (shown && shown->sourceType() == AVSource::kSourceTypeComp && shown->sourceComp()) {
                pending.push_back(shown->sourceComp());
            }
        }
    }
    return false;
}

void RenderAVLayer::setAVSource(AVSource* source) {
    if (source && wouldNestItself(source)) {
        DNLogError("Layer %s: composition %s would show itself through source %s, the template is invalid",
                   mLayerID.c_str(), mParentComp->name().c_str(), source->key().c_str());
        RenderManager* root = manager();
        if (root && root->config()) {
            root->config()->mValid = false;
        }
        source = nullptr;
    }
    if (mParentComp) {
        mParentComp->markContentDirty(true);
    }
    if (mSource) {
        mSource->unuseThisSource(this);
    }
    mSource = source;
    long bits = kLayerTypeAudioVisual;
    if (!source) {
        mSourceID.clear();
        setLayerType(bits, true);
        return;
    }
    mSourceID = source->key();
    const int width = source->width(false);
    const int height = source->height(false);
    setWidth(width);
    setHeight(height);
    mSizeExtendData.contentSize = Vec2i(width, height);
    source->useThisSource(this);
    switch (source->sourceType()) {
        case AVSource::kSourceTypeFile:
            switch (source->fileType()) {
                case kAVFileTypeImage:
                    bits |= kLayerTypeImage;
                    break;
                case kAVFileTypeVideo:
                    bits |= kLayerTypeVideo;
                    break;
                case kAVFileTypeImageSequence:
                    bits |= kLayerTypeImageSequence;
                    break;
                default:
                    break;
            }
            break;
        case AVSource::kSourceTypeComp:
            bits |= kLayerTypeComp;
            if (isCollapse() && source->sourceComp() && mParentComp) {
                RenderComp* comp = source->sourceComp();
                comp->setCompSize(mParentComp->width(false), mParentComp->height(false));
                for (RenderLayer* layer : comp->layers()) {
                    layer->setCollapseID(mParentComp->name(), mLayerID);
                }
            }
            break;
        case AVSource::kSourceTypeSolid:
            bits |= kLayerTypeSolid;
            break;
        case AVSource::kSourceTypeCustomProvider:
            bits |= kLayerTypeVideo;
            break;
        case AVSource::kSourceTypeText:
            bits |= kLayerTypeText;
            break;
        default:
            break;
    }
    if (layerDuration().isZero()) {
        setLayerDuration(source->sourceDuration());
    }
    setLayerType(bits, true);
}

void RenderAVLayer::setSourceID(const std::string& id, bool bind) {
    mSourceID = id;
    if (bind) {
        RenderManager* root = manager();
        setAVSource(root ? root->source(id) : nullptr);
    }
}

void RenderAVLayer::removeSource() {
    if (mSource) {
        mSource->unuseThisSource(this);
    }
    mSource = nullptr;
    mSourceID.clear();
}

AVSource* RenderAVLayer::layerSource() {
    if (mSource && mSource->key() == mSourceID) {
        return mSource;
    }
    RenderManager* root = manager();
    return root ? root->source(mSourceID) : nullptr;
}

bool RenderAVLayer::timedSourceDuration(double& seconds) const {
    AVSource* source = const_cast<RenderAVLayer*>(this)->layerSource();
    if (!source) {
        return false;
    }
    const int kind = source->sourceType();
    const int file = source->fileType();
    const bool timed =
        kind == AVSource::kSourceTypeComp || kind == AVSource::kSourceTypeCustomProvider ||
        (kind == AVSource::kSourceTypeFile && file != kAVFileTypeNone && file != kAVFileTypeImage);
    if (!timed) {
        return false;
    }
    seconds = source->sourceDuration().seconds();
    return true;
}

// ---- compositing ----

void RenderAVLayer::setBlendMode(BlendMode mode) {
    mBlendMode = mode;
    mCompositePass->setBlendMode(mode);
}

void RenderAVLayer::setMatteType(TrackMatteType type) {
    mMatteType = type;
    mCompositePass->setMatteType(type);
}

RenderLayer* RenderAVLayer::matteLayer() const {
    if (!mParentComp || mMatteType == kTrackMatteNone) {
        return nullptr;
    }
    RenderLayer* above = mParentComp->nextLayer(mLayerID);
    if (above && (above->layerType() & kLayerTypeCamera) != 0) {
        return nullptr;
    }
    return above;
}

// ---- masks ----

MaskRender* RenderAVLayer::ensureMask() {
    if (!mMask) {
        RenderLayer* owner =
            isAdjustmentLayer() && mParentComp ? static_cast<RenderLayer*>(mParentComp) : this;
        mMask = new MaskRender(owner);
    }
    return mMask;
}

void RenderAVLayer::setMaskShapeData(const std::vector<Shape*>& shapes, bool take) {
    if (!mMask && shapes.empty()) {
        return;
    }
    MaskRender* mask = ensureMask();
    mask->setShapeData(shapes, take);
    mask->setEnable(!shapes.empty());
    if (mParentComp) {
        mParentComp->markContentDirty(true);
    }
}

void RenderAVLayer::removeMaskRender() {
    delete mMask;
    mMask = nullptr;
}

bool RenderAVLayer::hasMask() const {
    return mMask && mMask->isEnable();
}

void RenderAVLayer::setMaskShapeInverse(bool inverse) {
    if (mMask) {
        mMask->setShapeInverse(inverse);
    }
}

void RenderAVLayer::setMaskShapeTransform(const Affine& transform) {
    if (mMask && mMask->getDrawableShape()) {
        mMask->getDrawableShape()->setLocalTransform(transform);
    }
}

// ---- queries ----

bool RenderAVLayer::break3DDepthTest() {
    if (!mLayerStyles.empty() || isAdjustmentLayer()) {
        return true;
    }
    const long collapsedComp = kLayerTypeComp | kLayerTypeCollapse;
    if ((mLayerType & collapsedComp) == collapsedComp) {
        return hasMask() || !mEffects.empty();
    }
    return false;
}

bool RenderAVLayer::hasAnimation() {
    if (RenderLayer::hasAnimation()) {
        return true;
    }
    return mSource && mSource->hasAnimatedSource();
}

bool RenderAVLayer::layerHasContent() const {
    if (!RenderLayer::layerHasContent()) {
        return false;
    }
    return (mSource && mSource->isValid()) || (isAdjustmentLayer() && !mEffects.empty());
}

void RenderAVLayer::setParentComp(RenderComp* comp) {
    RenderLayer::setParentComp(comp);
}

void RenderAVLayer::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    RenderLayer* matte = matteLayer();
    if (matte && matte->visibleAt(t) && matte->layerHasContent()) {
        if (auto* av = dynamic_cast<RenderAVLayer*>(matte)) {
            av->generateSourceTime(t, times);
        }
    }
    // The bound source's own times (AVSource::generateSourceTime with this
    // layer and parentTimeToSourceTime(t), text sources excepted) come with
    // the source's per-frame update.
    for (RenderEffect* effect : mEffects) {
        effect->generateSourceTime(t, times);
    }
}

// ---- loading ----

void RenderAVLayer::contentLoaded() {
    RenderManager* root = manager();
    setAVSource(root ? root->source(mSourceID) : nullptr);
    mCompositePass->contentLoaded();
    if (mMask) {
        mMask->contentLoaded();
    }
    RenderLayer::contentLoaded();
}

void RenderAVLayer::loadFromJson(const rapidjson::Value& json, Config* config) {
    if (!json.IsObject()) {
        return;
    }
    auto member = [&json](const char* key) -> const rapidjson::Value* {
        auto it = json.FindMember(key);
        return it == json.MemberEnd() ? nullptr : &it->value;
    };
    if (const rapidjson::Value* v = member("source")) {
        if (v->IsString()) {
            setSourceID(v->GetString(), false);
        }
    }
    if (const rapidjson::Value* v = member("blend")) {
        if (v->IsInt()) {
            // Modes without a shader would leave the layer undrawable.
            if (v->GetInt() >= 0 && v->GetInt() < kBlendModeCount) {
                setBlendMode(static_cast<BlendMode>(v->GetInt()));
            } else {
                DNLogWarn("Layer %s: unknown blend mode %d, normal is used", mLayerID.c_str(), v->GetInt());
            }
        }
    }
    if (const rapidjson::Value* v = member("matte")) {
        if (v->IsInt()) {
            if (v->GetInt() >= kTrackMatteNone && v->GetInt() <= kTrackMatteLumaInverted) {
                setMatteType(static_cast<TrackMatteType>(v->GetInt()));
            } else {
                DNLogWarn("Layer %s: unknown track matte %d, none is used", mLayerID.c_str(), v->GetInt());
            }
        }
    }
    if (const rapidjson::Value* v = member("mask")) {
        if ((v->IsArray() && !v->Empty()) || v->IsString()) {
            ensureMask()->loadFromJson(*v, config);
        }
    }
    if (const rapidjson::Value* v = member("layerStyles")) {
        if (v->IsArray()) {
            for (RenderLayerStyle* style : RenderLayerStyleManager::loadLayerStyles(*v, this, config)) {
                mLayerStyles.push_back(style);
            }
        }
    }
    RenderLayer::loadFromJson(json, config);
}

}  // namespace Core
}  // namespace Orvanta
