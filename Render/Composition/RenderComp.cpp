#include "Composition/RenderComp.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include <rapidjson/document.h>

#include "Base/DnTime.h"
#include "Base/TimeRemapper.h"
#include "Base/Unique.h"
#include "Base/VersionManager.h"
#include "Composition/RenderAdjustmentLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderNullLayer.h"
#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

namespace {

// The layer as an audio-visual layer: kind bit 0x1 on a layer of that
// class; null otherwise.
RenderAVLayer* asAVLayer(RenderLayer* layer) {
    if (!layer || (layer->layerType() & RenderLayer::kLayerTypeAudioVisual) == 0) {
        return nullptr;
    }
    return dynamic_cast<RenderAVLayer*>(layer);
}

// The composition that the layer's bound source shows, or null.
RenderComp* shownComp(RenderAVLayer* layer) {
    AVSource* source = layer ? layer->boundSource() : nullptr;
    if (!source || source->sourceType() != AVSource::kSourceTypeComp) {
        return nullptr;
    }
    return source->sourceComp();
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---- construction ----

RenderComp::RenderComp(RenderComp* parent, std::string name) : RenderAVLayer(parent), mName(std::move(name)) {
    if (RenderManager* root = manager()) {
        root->addComp(this);
    }
}

RenderComp::RenderComp(RenderComp* parent, int width, int height, unsigned long durationFrames,
                       std::string name)
    : RenderComp(parent, std::move(name)) {
    setCompSize(width, height);
    setCompDuration(durationFrames);
}

RenderComp::RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
                       int outputFramebuffer)
    : RenderAVLayer(parent), mCompType(CompTypeMain), mName(std::move(name)), mOutputPassEnabled(true) {
    mOutputPass = new FullScreenRenderPass(this, flip, outputTexture, outputFramebuffer);
}

RenderComp::RenderComp(RenderComp* parent, bool flip, int width, int height, unsigned long durationFrames,
                       std::string name, unsigned int outputTexture, int outputFramebuffer)
    : RenderComp(parent, std::move(name), flip, outputTexture, outputFramebuffer) {
    setCompSize(width, height);
    setCompDuration(durationFrames);
}

void RenderComp::copySettings(const RenderComp& other) {
    mCompType = other.mCompType;
    mFps = other.mFps;
    mBackgroundColor = other.mBackgroundColor;
    mOrthoProjection = other.mOrthoProjection;
    mOITBlend = other.mOITBlend;
    mOutputPassEnabled = other.mOutputPassEnabled;
    mName = Unique::GenerateID();
    // Frame 0; built from seconds so that a rate of 0 gives 0 s.
    mCurrentTime = TimeUnit(0.0, other.mFps);
    if (RenderManager* root = manager()) {
        root->addComp(this);
    }
    setCompSize(other.width(false), other.height(false));
    setCompDuration(static_cast<unsigned long>(other.mDurationFrames));
}

RenderLayer* RenderComp::copyLayer(RenderLayer* layer, bool sharing) {
    const long type = layer->layerType();
    if ((type & kLayerTypeNull) != 0) {
        if ((type & kLayerTypeCamera) != 0) {
            if (auto* camera = dynamic_cast<RenderCameraLayer*>(layer)) {
                auto* copy = new RenderCameraLayer(*camera);
                mCameras.push_back(copy);
                return copy;
            }
        }
        auto* null = dynamic_cast<RenderNullLayer*>(layer);
        return null ? new RenderNullLayer(*null) : nullptr;
    }
    if ((type & kLayerTypeAdjustment) != 0) {
        auto* adjustment = dynamic_cast<RenderAdjustmentLayer*>(layer);
        return adjustment ? new RenderAdjustmentLayer(*adjustment) : nullptr;
    }
    if (RenderAVLayer* av = asAVLayer(layer)) {
        return sharing ? new RenderAVLayer(av) : new RenderAVLayer(*av);
    }
    return nullptr;
}

void RenderComp::addCopiedLayer(RenderLayer* copy) {
    if (!copy) {
        return;
    }
    copy->setParentComp(this);
    addLayer(copy, false, GroupLayers);
}

RenderComp::RenderComp(const RenderComp& other) : RenderAVLayer(other), LayerManager() {
    copySettings(other);
    for (RenderLayer* layer : other.layers()) {
        addCopiedLayer(copyLayer(layer, false));
    }
    contentLoaded();
}

RenderComp::RenderComp(RenderComp* other, std::map<std::string, std::string>& sourceMap)
    : RenderAVLayer(static_cast<RenderAVLayer*>(other)), LayerManager() {
    copySettings(*other);
    RenderManager* root = manager();
    const std::vector<RenderLayer*> layers = other->layers();
    for (RenderLayer* layer : layers) {
        RenderAVLayer* av = asAVLayer(layer);
        if (!av || !root) {
            continue;
        }
        const std::string id = av->sourceID();
        AVSource* source = av->boundSource();
        if (!source || sourceMap.count(id) != 0) {
            continue;
        }
        std::string key;
        RenderComp* nested = shownComp(av);
        if (nested) {
            RenderComp* copy = root->comp(root->duplicateCompWithReusedSource(nested, sourceMap));
            if (copy) {
                key = root->createCompSource(copy, Unique::GenerateID(), "");
            }
        } else {
            key = root->duplicateSource(id);
        }
        sourceMap.emplace(id, key);
    }
    for (RenderLayer* layer : layers) {
        RenderLayer* copy = copyLayer(layer, true);
        const long type = layer->layerType();
        if (copy && (type & (kLayerTypeNull | kLayerTypeAdjustment)) == 0) {
            auto* avCopy = static_cast<RenderAVLayer*>(copy);
            auto mapped = sourceMap.find(static_cast<RenderAVLayer*>(layer)->sourceID());
            if (mapped != sourceMap.end()) {
                avCopy->setSourceID(mapped->second, true);
            }
        }
        addCopiedLayer(copy);
    }
    contentLoaded();
}

RenderComp::~RenderComp() {
    releaseDrawing();
    delete mOutputPass;
    mOutputPass = nullptr;
    // The layers go while the composition is whole; the layer manager
    // then finds an empty list.
    const std::vector<RenderLayer*> listed = layers();
    clearLayer();
    for (RenderLayer* layer : listed) {
        delete layer;
    }
}

void RenderComp::releaseDrawing() {
    if (mDepthStencilBuffer >= 0) {
        GLuint name = static_cast<GLuint>(mDepthStencilBuffer);
        Driver::GL()->glDeleteRenderbuffers(1, &name);
        mDepthStencilBuffer = -1;
    }
    for (unsigned int& texture : mTextures) {
        if (texture != 0) {
            GLuint name = texture;
            Driver::GL()->glDeleteTextures(1, &name);
            texture = 0;
        }
    }
    delete mDefaultCamera;
    mDefaultCamera = nullptr;
}

// ---- lifecycle ----

void RenderComp::contentLoaded() {
    for (RenderLayer* layer : layers()) {
        layer->contentLoaded();
    }
}

void RenderComp::unprepare() {
    for (RenderLayer* layer : layers()) {
        layer->unprepare();
    }
    releaseDrawing();
    if (mOutputPass) {
        mOutputPass->unprepare();
    }
    mCurrentOwner = nullptr;
    mContentDirty = true;
    RenderAVLayer::unprepare();
}

void RenderComp::layerAdded(RenderLayer* layer) {
    layer->setParentComp(this);
    markContentDirty(true);
}

void RenderComp::layerRemoved(RenderLayer*) {
    markContentDirty(true);
}

bool RenderComp::isDynamic() const {
    return false;
}

int RenderComp::dynamicElement() const {
    return -1;
}

bool RenderComp::hasAnimation() {
    for (RenderLayer* layer : layers()) {
        if (layer->hasAnimation()) {
            return true;
        }
    }
    return false;
}

bool RenderComp::isContentDirty() const {
    if (mContentDirty) {
        return true;
    }
    for (RenderLayer* layer : layers()) {
        RenderComp* nested = shownComp(asAVLayer(layer));
        if (nested && nested->isContentDirty()) {
            return true;
        }
    }
    return false;
}

void RenderComp::setBackgroundColor(const Color& color) {
    mBackgroundColor = color;
    if (mOutputPass) {
        mOutputPass->setBackgroundColor(color);
    }
}

// ---- size and time ----

void RenderComp::setCompSize(int width, int height) {
    setWidth(width);
    setHeight(height);
    const float w = static_cast<float>(this->width(true));
    const float h = static_cast<float>(this->height(true));
    mOrthoProjection.setIdentity();
    mOrthoProjection.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
}

double RenderComp::frameRate() {
    if (mFps != 0) {
        return mFps;
    }
    RenderComp* root = manager();
    if (!root || root == this) {
        return 0;
    }
    return root->frameRate();
}

void RenderComp::setFrameRate(double rate) {
    mFps = rate;
    mCurrentTime = TimeUnit(mCurrentTime.seconds(), rate);
    for (RenderLayer* layer : layers()) {
        layer->setLayerStartTime(TimeUnit(layer->layerStartTime().seconds(), rate));
        layer->setLayerInPoint(TimeUnit(layer->layerInPoint().seconds(), rate));
        layer->setLayerDuration(TimeUnit(layer->layerDuration().seconds(), rate));
    }
}

int64_t RenderComp::durationFrame() {
    return static_cast<int64_t>(mDurationFrames);
}

double RenderComp::duration() {
    return static_cast<double>(mDurationFrames) / frameRate();
}

void RenderComp::setCompDuration(unsigned long frames) {
    mDurationFrames = frames;
}

void RenderComp::setCompDuration(const TimeUnit& duration) {
    const long frames = DnSeconds2Frames(duration.seconds(), frameRate(), true);
    mDurationFrames = frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

TimeUnit RenderComp::currentLocalTime() {
    return mCurrentTime;
}

bool RenderComp::setCurrentCompTime(const TimeUnit& t) {
    const double fps = frameRate();
    if (t.seconds() < 0) {
        mCurrentTime = TimeUnit(0.0, fps);
        return false;
    }
    const int64_t duration = durationFrame();
    if (static_cast<uint64_t>(t.frame(false)) < static_cast<uint64_t>(duration)) {
        mCurrentTime = TimeUnit(t.seconds(), fps);
        return true;
    }
    mCurrentTime = TimeUnit(static_cast<long>(duration - 1), fps);
    return false;
}

void RenderComp::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    for (RenderLayer* layer : layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        if (av && av->enabled() && av->visibleAt(t) && av->layerHasContent()) {
            av->generateSourceTime(t, times);
        }
    }
}

// ---- searches ----

RenderLayer* RenderComp::getLayerByUIKey(const std::string& key) const {
    if (key.empty()) {
        return nullptr;
    }
    for (RenderLayer* layer : layers()) {
        if (layer->uiKey() == key) {
            return layer;
        }
    }
    return nullptr;
}

void RenderComp::getLayersWithUIKeyStartWith(const std::string& prefix,
                                             std::vector<RenderLayer*>& out) const {
    if (prefix.empty()) {
        return;
    }
    for (RenderLayer* layer : layers()) {
        if (startsWith(layer->uiKey(), prefix)) {
            out.push_back(layer);
        }
    }
}

void RenderComp::digLayers(const std::string& key, bool prefix, std::vector<RenderLayer*>& out) const {
    for (RenderLayer* layer : layers()) {
        const std::string uiKey = layer->uiKey();
        if (prefix ? startsWith(uiKey, key) : uiKey == key) {
            out.push_back(layer);
        }
        if (RenderComp* nested = shownComp(asAVLayer(layer))) {
            nested->digLayers(key, prefix, out);
        }
    }
}

void RenderComp::digLayersByUIKey(const std::string& key, std::vector<RenderLayer*>& out) const {
    if (!key.empty()) {
        digLayers(key, false, out);
    }
}

void RenderComp::digLayersWithUIKeyStartWith(const std::string& prefix,
                                             std::vector<RenderLayer*>& out) const {
    if (!prefix.empty()) {
        digLayers(prefix, true, out);
    }
}

void RenderComp::digCompForDynamicSources(std::vector<RenderComp*>& comps,
                                          std::vector<RenderAVLayer*>& layers) const {
    for (RenderLayer* layer : this->layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        RenderComp* nested = shownComp(av);
        if (!nested) {
            continue;
        }
        if (nested->isDynamic() && nested->dynamicElement() == 0) {
            const bool known = std::any_of(comps.begin(), comps.end(), [nested](const RenderComp* c) {
                return c->name() == nested->name();
            });
            if (!known) {
                comps.push_back(nested);
                layers.push_back(av);
            }
        } else {
            nested->digCompForDynamicSources(comps, layers);
        }
    }
}

void RenderComp::sourceTimeRange(std::map<std::string, std::vector<TimeData>>& ranges,
                                 TimeData window) const {
    const double base = window.inPoint - window.offset;
    for (RenderLayer* layer : layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        AVSource* source = av ? av->boundSource() : nullptr;
        if (!source) {
            continue;
        }
        const double start = av->layerStartTime().seconds();
        const double in = av->layerInPoint().seconds();
        const double length = av->layerDuration().seconds();
        TimeData entry;
        entry.inPoint = std::max(window.inPoint, base + in);
        entry.outPoint = std::min(window.outPoint, base + in + length);
        entry.offset = entry.inPoint - (base + start);
        if (!(entry.outPoint - entry.inPoint > 0.01)) {
            continue;
        }
        const DnReplaceableAssetInfo& asset = source->sourceExtraAttribute();
        entry.clipStart = asset.clipStart;
        entry.clipEnd = asset.clipEnd;
        entry.loop = asset.loop == 1;
        const bool normalSpeed = !av->getTimeRemapper() && DnSecondsEqual(av->stretch(), 1.0, true);
        entry.volume = normalSpeed ? asset.volume : 0.0f;
        ranges[source->key()].push_back(entry);
        if (RenderComp* nested = shownComp(av)) {
            nested->sourceTimeRange(ranges, entry);
        }
    }
}

// ---- loading ----

void RenderComp::loadFromJson(const rapidjson::Value& value, Config* config) {
    if (!value.IsObject()) {
        return;
    }
    auto member = [&value](const char* key) -> const rapidjson::Value* {
        auto it = value.FindMember(key);
        return it == value.MemberEnd() ? nullptr : &it->value;
    };
    if (const rapidjson::Value* v = member("fps")) {
        const bool integer = v->IsInt64() || v->IsUint64();
        if (integer || (v->IsDouble() && std::fabs(v->GetDouble()) <= FLT_MAX)) {
            // A negative rate would run every clock backwards.
            if (v->GetDouble() >= 0) {
                setFrameRate(v->GetDouble());
            } else {
                DNLogWarn("Composition %s: frame rate %f refused", mName.c_str(), v->GetDouble());
            }
        }
    }
    if (const rapidjson::Value* v = member("duration")) {
        if (v->IsInt()) {
            if (v->GetInt() >= 0) {
                setCompDuration(static_cast<unsigned long>(v->GetInt()));
            } else {
                DNLogWarn("Composition %s: duration %d refused", mName.c_str(), v->GetInt());
            }
        }
    }
    if (const rapidjson::Value* v = member("size")) {
        if (v->IsArray() && v->Size() >= 2 && (*v)[0].IsInt() && (*v)[1].IsInt()) {
            const int w = (*v)[0].GetInt();
            const int h = (*v)[1].GetInt();
            if (w >= 0 && h >= 0) {
                setCompSize(w, h);
            } else {
                DNLogWarn("Composition %s: size %d x %d refused", mName.c_str(), w, h);
            }
        }
    }
    mCameras.clear();
    const rapidjson::Value* list = member("layers");
    if (!list || !list->IsArray()) {
        return;
    }
    RenderManager* root = manager();
    const std::string version = root && root->config() ? root->config()->version() : std::string();
    for (const rapidjson::Value& element : list->GetArray()) {
        long type = 0;
        if (element.IsObject()) {
            auto it = element.FindMember("type");
            if (it != element.MemberEnd() && it->value.IsInt64()) {
                type = static_cast<long>(it->value.GetInt64());
            }
        }
        RenderLayer* layer = nullptr;
        if ((type & kLayerTypeNull) != 0) {
            layer = new RenderNullLayer(this);
        } else if ((type & kLayerTypeAdjustment) != 0) {
            layer = new RenderAdjustmentLayer(this);
        } else if ((type & kLayerTypeCamera) != 0) {
            auto* camera = new RenderCameraLayer(this);
            mCameras.push_back(camera);
            layer = camera;
        } else if ((type & kLayerTypeAudioVisual) != 0) {
            layer = new RenderAVLayer(this);
        } else {
            DNLogWarn("Composition %s: a layer of type %ld is skipped", mName.c_str(), type);
            continue;
        }
        layer->setLayerType(type & (kLayerType3D | kLayerTypeCollapse), true);
        layer->loadFromJson(element, config);
        if ((type & kLayerTypeCamera) != 0 && !version.empty() &&
            VersionManager::compareVersion(version, "1.4.0", false) == -1) {
            for (auto& record : layer->transformManager().transforms()) {
                record.second->setScale(Vec3(1, 1, 1));
            }
        }
        addLayer(layer, false, GroupLayers);
    }
}

}  // namespace Core
}  // namespace Orvanta
