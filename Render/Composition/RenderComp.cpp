/*
 * Runs a composition: it owns a list of layers, keeps a clock in frames and draws the layers from
 * the bottom up into a pair of textures that swap roles. prepareForFrame makes the GPU objects and
 * must come before drawSelf, which stops without a destination. drawSelf has layersReserve gather
 * neighbouring 3D layers into runs, drawLayers and peelRun draw them, and drawOutput settles where
 * the finished picture lies. These steps share mReadIndex, which tells the finished texture from
 * the target, and mContentOpaque, which allows shortcuts over opaque content. Loading, copying and
 * the searches follow nested compositions through the sources of the layers.
 */
#include "Composition/RenderComp.h"

#include <unistd.h>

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
#include "GL/CompositeRenderPass.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"
#include "Template/Config.h"

namespace Orvanta {
namespace Core {

namespace {

// The composition that the layer's bound source shows, or null.
RenderComp* shownComp(RenderAVLayer* layer) {
    // A null layer gives null, so callers can pass the result of asAVLayer straight in.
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

// The delegated constructor adds the composition to the manager first; size and duration are set
// after that.
RenderComp::RenderComp(RenderComp* parent, int width, int height, unsigned long durationFrames,
                       std::string name)
    : RenderComp(parent, std::move(name)) {
    setCompSize(width, height);
    setCompDuration(durationFrames);
}

// The form for a main composition: it gets its output pass at once and, unlike the form above,
// does not add itself to the render manager.
RenderComp::RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
                       int outputFramebuffer)
    : RenderAVLayer(parent),
      mCompType(CompTypeMain),
      mName(std::move(name)),
      mOutputPassEnabled(true),
      mOutputFlip(flip) {
    mOutputPass = new FullScreenRenderPass(this, flip, outputTexture, outputFramebuffer);
}

RenderComp::RenderComp(RenderComp* parent, bool flip, int width, int height, unsigned long durationFrames,
                       std::string name, unsigned int outputTexture, int outputFramebuffer)
    : RenderComp(parent, std::move(name), flip, outputTexture, outputFramebuffer) {
    setCompSize(width, height);
    setCompDuration(durationFrames);
}

// The copy gets a fresh name before it is added to the manager, so the two compositions do not
// share one. The output pass is not copied; shouldDrawFlipVerticalPass makes one when the
// background colour calls for it.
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
    // The sizes are template sizes. setCompSize also rebuilds the orthographic projection copied
    // above, this time from the copy's own render size.
    setCompSize(other.width(false), other.height(false));
    setCompDuration(static_cast<unsigned long>(other.mDurationFrames));
}

// Chooses the class by the kind bits, the most special first. A camera is looked for among the
// layers with the null bit, and an adjustment layer is tested before the plain one because its
// type 0x201 also holds the audio-visual bit 0x1. With sharing the plain copy keeps the very
// source of layer; otherwise it gets a duplicate. Null comes back when the bits and the class do
// not agree, and the caller then owns nothing.
RenderLayer* RenderComp::copyLayer(RenderLayer* layer, bool sharing) {
    const long type = layer->layerType();
    if ((type & kLayerTypeNull) != 0) {
        if ((type & kLayerTypeCamera) != 0) {
            if (auto* camera = dynamic_cast<RenderCameraLayer*>(layer)) {
                auto* copy = new RenderCameraLayer(*camera);
                // mCameras only points at the camera. The layer list owns it once addCopiedLayer
                // has run, so the destructor does not delete anything through mCameras.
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

// Null is accepted so that a layer which copyLayer could not copy is simply left out.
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
    // Called after the loop, when the whole list stands, so that layers which look at their
    // neighbours, such as a matte, find them.
    contentLoaded();
}

// Works in two passes. The first duplicates the sources of other's layers and notes old ID and new
// key in sourceMap; the second copies the layers and binds them to the new keys. Two layers with
// the same source therefore share one duplicate. The map also goes down into nested compositions,
// so a source used both here and in a nested composition is still duplicated once.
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
        // An ID already in the map was handled by an earlier layer or by another composition of
        // the same copy operation.
        if (!source || sourceMap.count(id) != 0) {
            continue;
        }
        std::string key;
        RenderComp* nested = shownComp(av);
        if (nested) {
            // A nested composition is copied as a whole, with the same map, and the copy then gets
            // a new composition source of its own.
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
        // With the null and adjustment kinds ruled out, copyLayer can only have returned a plain
        // audio-visual layer, which is what makes the two static casts below valid.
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
    delete mOITCopyPass;
    mOITCopyPass = nullptr;
    delete mOutputTexturePass;
    mOutputTexturePass = nullptr;
    delete mOutputPass;
    mOutputPass = nullptr;
    delete mGLVersion;
    mGLVersion = nullptr;
    // The layers go while the composition is whole; the layer manager
    // then finds an empty list.
    const std::vector<RenderLayer*> listed = layers();
    clearLayer();
    for (RenderLayer* layer : listed) {
        delete layer;
    }
}

// Deletes the GPU objects and the default camera, and puts each member back to its "none" value:
// -1 for the renderbuffer, 0 for names, null for pointers. That lets unprepare and the destructor
// both call it, one after the other, and lets prepareForFrame make the objects again. The GL
// context that owns the names has to be current.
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
    delete mDestination;
    mDestination = nullptr;
    for (GLRenderDestination* destination : mOITDestinations) {
        delete destination;
    }
    mOITDestinations.clear();
    // Used and free destinations are both owned here, so a pointer from generateDestination does
    // not outlive this call, even if it was never given back.
    for (GLRenderDestination* destination : mUsedDestinations) {
        delete destination;
    }
    mUsedDestinations.clear();
    for (GLRenderDestination* destination : mFreeDestinations) {
        delete destination;
    }
    mFreeDestinations.clear();
    for (unsigned int texture : mOITDepthTextures) {
        if (texture != 0) {
            GLuint name = texture;
            Driver::GL()->glDeleteTextures(1, &name);
        }
    }
    mOITDepthTextures.clear();
    // The index belongs to the two destinations just deleted; swapOITReadAndWrite starts again
    // from it when it makes new ones.
    mOITIndex = 0;
    if (mOITQuery != 0) {
        GLuint name = mOITQuery;
        Driver::GL()->glDeleteQueries(1, &name);
        mOITQuery = 0;
    }
    // The default camera was placed for the size at the time it was made. Dropping it makes
    // getDefaultCamera build one for the size then in force.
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
    // The layers let go first, while the composition's destinations that they may have borrowed
    // still exist.
    releaseDrawing();
    if (mOITCopyPass) {
        mOITCopyPass->unprepare();
    }
    if (mOutputTexturePass) {
        mOutputTexturePass->unprepare();
    }
    if (mOutputPass) {
        mOutputPass->unprepare();
    }
    // The owner is the layer through which cameraLayer climbs to an outer composition; clearing it
    // cuts that link until the composition is shown again.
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

// Asks downwards instead of having changes reported upwards: a change two levels deep is found
// because each nested composition asks the ones it shows. The recursion ends because setAVSource
// refuses a composition that would nest itself.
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
    // The projection uses the render size, not the template size passed in. Its box is centred on
    // the origin: a render size of 1920 x 1080 gives -960 to 960 across, and 540 and -540 for the
    // vertical limits.
    const float w = static_cast<float>(this->width(true));
    const float h = static_cast<float>(this->height(true));
    mOrthoProjection.setIdentity();
    mOrthoProjection.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
}

// A rate of 0 means "take the manager's". The manager is itself a composition, so the test against
// this keeps it from asking itself without end.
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

// Times keep their seconds and change their frame numbers: a layer starting at 2 s moves from
// frame 60 at 30 fps to frame 50 at 25 fps. The composition's own length is kept in frames, so its
// seconds change instead: 300 frames are 10 s at 30 fps and 12 s at 25 fps.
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
    // The seconds are turned into frames at the rate in force now, so the rate has to be set
    // before the duration.
    const long frames = DnSeconds2Frames(duration.seconds(), frameRate(), true);
    mDurationFrames = frames > 0 ? static_cast<uint64_t>(frames) : 0;
}

TimeUnit RenderComp::currentLocalTime() {
    return mCurrentTime;
}

// Returns whether t lies inside the composition, and leaves the clock on a frame that can be drawn
// in either case. With 300 frames, frame 299 is accepted, while frame 300 returns false and leaves
// the clock on 299. Negative seconds give frame 0.
bool RenderComp::setCurrentCompTime(const TimeUnit& t) {
    const double fps = frameRate();
    if (t.seconds() < 0) {
        mCurrentTime = TimeUnit(0.0, fps);
        return false;
    }
    const int64_t duration = durationFrame();
    // Compared as unsigned, so a negative frame number becomes a huge one and fails the test
    // together with the frames past the end.
    if (static_cast<uint64_t>(t.frame(false)) < static_cast<uint64_t>(duration)) {
        mCurrentTime = TimeUnit(t.seconds(), fps);
        return true;
    }
    // Past the end: hold the last frame (frame 0 for an empty composition).
    mCurrentTime = TimeUnit(static_cast<long>(duration > 0 ? duration - 1 : 0), fps);
    return false;
}

void RenderComp::generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) {
    for (RenderLayer* layer : layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        // The same conditions decide whether a layer is drawn, so no times are requested for a
        // layer that would not show.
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
    // Every key starts with the empty prefix, so without this test an empty prefix would return
    // the whole list.
    if (prefix.empty()) {
        return;
    }
    for (RenderLayer* layer : layers()) {
        if (startsWith(layer->uiKey(), prefix)) {
            out.push_back(layer);
        }
    }
}

// Goes depth first: a layer is added before the matches inside the composition it shows. A
// composition shown by two layers is searched twice, so its layers can stand in out twice. Nothing
// already in out is removed.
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

// Fills two lists in step: layers[i] is the first layer found that shows comps[i]. Compositions
// count as the same when their names match. One that is dynamic with element 0 is listed and not
// entered; the others are searched further.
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
    // The outer time at which this composition's own time 0 falls. A window from 5 to 9 s with
    // offset 2 gives 3. A layer with start 0, in point 1 and length 4 then covers 4 to 8, is cut
    // to 5 to 8 by the window, and gets offset 5 - 3 = 2: its source is 2 s in when the range
    // begins.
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
        // Ranges of a hundredth of a second or less are dropped, as are those the window cuts away
        // entirely, where the out point lies before the in point. Written as a negated test, it
        // drops NaN too.
        if (!(entry.outPoint - entry.inPoint > 0.01)) {
            continue;
        }
        const DnReplaceableAssetInfo& asset = source->sourceExtraAttribute();
        entry.clipStart = asset.clipStart;
        entry.clipEnd = asset.clipEnd;
        entry.loop = asset.loop == 1;
        // Sound is kept only at normal speed: a remapped or stretched layer reports volume 0.
        const bool normalSpeed = !av->getTimeRemapper() && DnSecondsEqual(av->stretch(), 1.0, true);
        entry.volume = normalSpeed ? asset.volume : 0.0f;
        ranges[source->key()].push_back(entry);
        // The entry serves as the window of the nested composition, whose times are therefore also
        // expressed on the outermost timeline and cut to what this layer shows.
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
    // Switches on updateFileSources, which returns at once for a composition that was not read
    // from a template.
    mSourcesFromTemplate = true;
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
        // The order of the tests matters, since a type can hold several bits: an adjustment type
        // of 0x201 also has the audio-visual bit 0x1 and would end up as a plain layer if that
        // were tested first. A missing type counts as 0, which matches nothing and is skipped.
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
        // These two bits do not follow from the class, so they are taken from the template, before
        // the layer reads its own keys.
        layer->setLayerType(type & (kLayerType3D | kLayerTypeCollapse), true);
        layer->loadFromJson(element, config);
        // For templates with a version below 1.4.0 the camera's scale is set to 1 in all its
        // transform records, so that scale has no part in the view.
        if ((type & kLayerTypeCamera) != 0 && !version.empty() &&
            VersionManager::compareVersion(version, "1.4.0", false) == -1) {
            for (auto& record : layer->transformManager().transforms()) {
                record.second->setScale(Vec3(1, 1, 1));
            }
        }
        addLayer(layer, false, GroupLayers);
    }
}

// ---- drawing ----

namespace {

// Each peel draws the whole run once more, so this also bounds the cost: a run of 5 layers takes
// at most 100 layer draws.
constexpr int kMaxPeels = 20;
// With a sleep of 1 ms between polls, the wait for a query's result is roughly a tenth of a second
// at the longest.
constexpr int kQueryPolls = 100;
// tan(19.8 degrees): the default camera shows the composition's width.
constexpr float kDefaultCameraTan = 0.36002216f;

bool isCompSource(RenderLayer* layer) {
    return shownComp(asAVLayer(layer)) != nullptr;
}

}  // namespace

// The time passed in is ignored. The composition draws at its own clock, so setCurrentCompTime has
// to be called first.
void RenderComp::draw(GLTexture texture, const TimeUnit&) {
    RenderPass::draw(texture, currentLocalTime());
}

GLRenderDestination* RenderComp::getDestination() {
    return mDestination;
}

// The read texture holds the picture drawn so far, the write texture is the one being drawn into.
// mReadIndex is 0 or 1, so 1 - mReadIndex names the other.
unsigned int RenderComp::readTexture() const {
    return mTextures[mReadIndex];
}

unsigned int RenderComp::writeTexture() const {
    return mTextures[1 - mReadIndex];
}

// Turns the texture just drawn into the one to read, and attaches the other as the target. The
// destination has to be the bound one, since glClear acts on whatever is bound.
void RenderComp::swapReadAndWrite(bool clearRead, bool clearWrite) {
    mReadIndex = 1 - mReadIndex;
    if (!mDestination) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    if (clearRead) {
        // A texture can only be cleared while it is attached, so the read texture is attached for
        // a moment; the write texture replaces it below and is the one left attached.
        mDestination->setTexture(readTexture(), false, true);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    mDestination->setTexture(writeTexture(), false, true);
    if (clearWrite) {
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
}

// Only the names are replaced: the old textures are not deleted and the destination keeps its
// attachment. The new names are deleted by releaseDrawing like those made here.
void RenderComp::setDistTextures(unsigned int read, unsigned int write) {
    if (read != mTextures[mReadIndex]) {
        mTextures[mReadIndex] = read;
    }
    if (write != mTextures[1 - mReadIndex]) {
        mTextures[1 - mReadIndex] = write;
    }
}

// Lends a destination of render size, reusing a returned one when there is one. A reused
// destination is not cleared here, so it still holds its earlier pixels. The composition stays the
// owner; the borrower hands it back with restoreDestination.
GLRenderDestination* RenderComp::generateDestination() {
    GLRenderDestination* destination = nullptr;
    if (!mFreeDestinations.empty()) {
        destination = mFreeDestinations.front();
        mFreeDestinations.erase(mFreeDestinations.begin());
    } else {
        destination = new GLRenderDestination(width(true), height(true), -1, true, -1);
    }
    mUsedDestinations.push_back(destination);
    return destination;
}

void RenderComp::restoreDestination(GLRenderDestination* destination) {
    auto it = std::find(mUsedDestinations.begin(), mUsedDestinations.end(), destination);
    // Only a destination that is out on loan is taken back, so returning one twice cannot put it
    // on the free list twice.
    if (it == mUsedDestinations.end()) {
        return;
    }
    mUsedDestinations.erase(it);
    mFreeDestinations.push_back(destination);
}

RenderCameraLayer* RenderComp::getDefaultCamera() {
    if (mDefaultCamera) {
        return mDefaultCamera;
    }
    mDefaultCamera = new RenderCameraLayer(this);
    // The film size comes before the focal length, because setFocalLength works out the field of
    // view from the film height; its update then covers both.
    mDefaultCamera->setFilmSize(width(false), height(false), false);
    // For a width of 1920 this is 960 / 0.36002216, about 2666.5. The camera stands that far in
    // front of the composition's centre, so a layer at depth 0 appears at its 2D size.
    const float focal = static_cast<float>(mDefaultCamera->getFilmWidth()) * 0.5f / kDefaultCameraTan;
    mDefaultCamera->setFocalLength(focal, true);
    const float w = static_cast<float>(width(false));
    const float h = static_cast<float>(height(false));
    mDefaultCamera->setTransformAtTime(Vec3(0, 0, 0), Vec3(w * 0.5f, h * 0.5f, -focal), Vec3(0, 0, 0),
                                       Vec3(1, 1, 1), 0);
    return mDefaultCamera;
}

// A collapsed composition is seen through the camera of the composition that shows it, so the
// search climbs while the owner is collapsed. It ends with that composition's current camera, or
// its default one, and does not return null.
RenderCameraLayer* RenderComp::cameraLayer() {
    RenderComp* comp = this;
    // A chain of collapsed owners longer than this runs in a circle.
    for (int depth = 0; depth < 1024; ++depth) {
        RenderAVLayer* owner = comp->mCurrentOwner;
        if (!owner || !owner->isCollapse() || !owner->parentComp()) {
            break;
        }
        comp = owner->parentComp();
    }
    return comp->mCurrentCamera ? comp->mCurrentCamera : comp->getDefaultCamera();
}

RenderCameraLayer* RenderComp::cameraLayerInternal(const TimeUnit& t) {
    // Searched from the back: of several visible cameras, the one added last wins.
    for (auto it = mCameras.rbegin(); it != mCameras.rend(); ++it) {
        RenderCameraLayer* camera = *it;
        if (camera && camera->enabled() && camera->visibleAt(t)) {
            return camera;
        }
    }
    return nullptr;
}

RenderLayer* RenderComp::nextDrawingLayer(RenderLayer* layer, unsigned int) {
    if (!layer) {
        return nullptr;
    }
    const std::vector<RenderLayer*> listed = layers();
    // Matched by layer ID and not by pointer. The list runs from bottom to top, so the loop below
    // looks at the layers above this one and returns the nearest that would be drawn.
    auto it = std::find_if(listed.begin(), listed.end(),
                           [layer](RenderLayer* l) { return l->layerID() == layer->layerID(); });
    if (it == listed.end()) {
        return nullptr;
    }
    for (++it; it != listed.end(); ++it) {
        RenderLayer* above = *it;
        if (above->enabled() && above->layerHasContent() && above->visibleAtCurrentTime()) {
            return above;
        }
    }
    return nullptr;
}

void RenderComp::prepareForFrame(const TimeUnit& t) {
    // When no camera is visible at t, the one used last stays in force.
    if (RenderCameraLayer* camera = cameraLayerInternal(t)) {
        mCurrentCamera = camera;
    }
    for (RenderLayer* layer : layers()) {
        // Layers out of view give up their GPU state. Layers without content are not reached by
        // the drawing loop, so they are prepared here; those with content are left to the drawing.
        if (!layer->visibleAt(t)) {
            layer->unprepare();
        } else if (!layer->layerHasContent()) {
            layer->prepareForFrame(t);
        }
    }
    const int w = width(true);
    const int h = height(true);
    // Made on the first frame and kept for the following ones until releaseDrawing.
    for (unsigned int& texture : mTextures) {
        if (texture == 0) {
            texture = CreateTexture(w, h, true, nullptr);
        }
    }
    if (!mDestination) {
        mDestination = new GLRenderDestination(w, h, static_cast<int>(readTexture()), false, -1);
    }
    if (mDepthStencilBuffer < 0) {
        OpenGLSuite* gl = Driver::GL();
        GLuint name = 0;
        gl->glGenRenderbuffers(1, &name);
        GLint saved = 0;
        // The renderbuffer bound before is put back afterwards, so that surrounding GL code keeps
        // its state.
        gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &saved);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, name);
        if (TextureSizeSupported(w, h)) {
            gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        }
        gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved));
        mDepthStencilBuffer = static_cast<int32_t>(name);
    }
}

int RenderComp::glVersion() {
    if (!mGLVersion) {
        mGLVersion = new int(GLBase::getOpenGLVersion());
    }
    return *mGLVersion;
}

void RenderComp::drawSelf(GLTexture, const TimeUnit& t) {
    if (!mGLVersion) {
        mGLVersion = new int(GLBase::getOpenGLVersion());
    }
    // Depth peeling relies on GL_ANY_SAMPLES_PASSED queries and float depth textures, which OpenGL
    // ES has from version 3. On an older context the switch goes off for good and runs are drawn
    // with a plain depth test.
    if (mOITBlend && *mGLVersion <= 2) {
        mOITBlend = false;
    }
    GLFrameBufferManager* buffers = frameBufferManager();
    if (!buffers || !mDestination) {
        DNLogError("Comp %s has no framebuffer stack to draw into", mName.c_str());
        return;
    }
    // Each way through drawOutput pops this destination once, so the stack is balanced again when
    // drawSelf ends.
    buffers->pushDestination(mDestination);
    updateFileSources(t);
    // Each layer flips and clears before it draws, and the first one reads
    // nothing below: the textures are cleared here only if no layer draws.
    swapReadAndWrite(false, false);
    mContentOpaque = false;
    bool firstDraw = true;
    LayerRun run;
    layersReserve(this, run, firstDraw, t);
    // layersReserve leaves a run of 3D layers at the top of the list undrawn, since no later layer
    // forces it out; this call draws it.
    drawLayers(run, nullptr, firstDraw, t);
    run.clear();
    // The output pass covers the whole write texture without blending.
    swapReadAndWrite(firstDraw, false);
    drawOutput();
}

// Leaves the finished picture in one of three places: in the read texture as drawn, in the other
// texture after the output pass, or in the pass's custom target. Each path pops the destination
// that drawSelf pushed. mOutputDrawn tells getOutputTexture whether the pass was used.
void RenderComp::drawOutput() {
    GLFrameBufferManager* buffers = frameBufferManager();
    mOutputLeftInGLOrder = false;
    if (!shouldDrawFlipVerticalPass()) {
        mDestination->setTexture(readTexture(), false, true);
        buffers->popDestination(false);
        mOutputDrawn = false;
        return;
    }
    FullScreenRenderPass* pass = mOutputPass;
    const TimeUnit now = currentLocalTime();
    GLTexture read;
    read.id = readTexture();
    // The output has the drawing's size; over opaque content the background
    // changes nothing, so a copy gives the same pixels.
    pass->setSameSizeInput(true);
    if (!pass->useCustomOutputDestination()) {
        if (mContentOpaque && (!mOutputFlip || mOutputFlipLeftToReader)) {
            // The pass would copy opaque content unchanged, or only flip it
            // for a reader that reverses the rows: the drawing is the output.
            mDestination->setTexture(readTexture(), false, true);
            mOutputLeftInGLOrder = mOutputFlip;
        } else {
            pass->setJustCopy(mContentOpaque);
            pass->draw(read, now);
            // The pass drew into the write texture; turning the index makes that the read texture,
            // which is where getOutputTexture looks.
            mReadIndex = 1 - mReadIndex;
        }
        buffers->popDestination(false);
    } else if (mDrawToTextureFirst) {
        // The output pass cannot be turned away from its custom target, so a
        // pass of the same orientation and colour draws into the texture.
        if (!mOutputTexturePass) {
            mOutputTexturePass = new FullScreenRenderPass(this, mOutputFlip, 0, -1);
        }
        mOutputTexturePass->setBackgroundColor(pass->backgroundColor());
        mOutputTexturePass->setSameSizeInput(true);
        mOutputTexturePass->setJustCopy(mContentOpaque);
        mOutputTexturePass->draw(read, now);
        swapReadAndWrite(false);
        mDestination->setTexture(readTexture(), false, true);
        buffers->popDestination(false);
        // The background is already in the texture drawn above, so the pass only has to copy it to
        // the custom target.
        pass->setJustCopy(true);
        read.id = readTexture();
        pass->draw(read, now);
    } else {
        // The destination is popped before the pass draws, because this draw goes to the custom
        // target and not to the composition's textures.
        buffers->popDestination(false);
        pass->setJustCopy(mContentOpaque);
        pass->draw(read, now);
    }
    mOutputDrawn = true;
}

// Besides flipping, the pass is needed for a visible background or a custom target. For a
// background it is made here on demand, without a flip. With a transparent background, no flip and
// no custom target the answer is false, and the drawing itself is the output.
bool RenderComp::shouldDrawFlipVerticalPass() {
    if (!mOutputPassEnabled) {
        return false;
    }
    if (DnSecondsGreaterThan(mBackgroundColor.a(), 0.0, true)) {
        if (!mOutputPass) {
            mOutputPass = new FullScreenRenderPass(this, false, 0, -1);
            mOutputFlip = false;
            mOutputPass->setBackgroundColor(mBackgroundColor);
        }
        return true;
    }
    return mOutputPass && (mOutputFlip || mOutputPass->useCustomOutputDestination());
}

GLTexture RenderComp::getOutputTexture() {
    GLTexture texture;
    if (mOutputDrawn && mOutputPass && mOutputPass->useCustomOutputDestination()) {
        GLTexture custom = mOutputPass->getOutputTexture();
        // With mDrawToTextureFirst a copy also lies in the read texture, which stands in when the
        // custom target has no texture, as with a bare framebuffer.
        if (!mDrawToTextureFirst || custom.id != 0) {
            return custom;
        }
        texture.id = readTexture();
        return texture;
    }
    if (mDestination) {
        texture.id = readTexture();
        return texture;
    }
    DNLogWarn("Comp %s cannot get the output texture! Do not reuse collapsed comp!", mName.c_str());
    return texture;
}

// Walks comp's layers from the bottom up and collects neighbouring 3D layers in run, so they can
// hide and intersect one another. A layer that cannot join forces the run out first, which keeps
// the stacking order. For 3D A, 3D B, 2D C, 3D D, A and B are drawn together, then C, and D stays
// in run for the caller.
void RenderComp::layersReserve(RenderComp* comp, LayerRun& run, bool& firstDraw, const TimeUnit& t) {
    const std::vector<RenderLayer*> listed = comp->layers();
    for (RenderLayer* layer : listed) {
        if (!layer->enabled() || !layer->visibleAtCurrentTime()) {
            continue;
        }
        // Evaluated before the content test, so layers without content have their properties for
        // this frame too.
        layer->preparePropertyForFrame(t);
        if (!layer->layerHasContent()) {
            continue;
        }
        RenderAVLayer* av = asAVLayer(layer);
        const long collapsedComp = kLayerTypeComp | kLayerTypeAudioVisual;
        if (av && (layer->layerType() & collapsedComp) == collapsedComp && layer->isCollapse() &&
            !av->break3DDepthTest()) {
            RenderComp* nested = shownComp(av);
            if (nested) {
                // The update comes before the recursion, whose last argument reads the nested
                // composition's clock. The nested layers then join the same run and are drawn into
                // this composition's textures.
                av->boundSource()->update(av, layer->parentTimeToSourceTime(t), false);
                layersReserve(nested, run, firstDraw, nested->currentLocalTime());
            }
            continue;
        }
        if (!layer->is3D() || layer->isAdjustmentLayer() || (av && av->break3DDepthTest())) {
            drawLayers(run, layer, firstDraw, t);
            run.clear();
            continue;
        }
        // The time is kept with the layer, because layers of a collapsed composition run on a
        // different clock from their neighbours in the run.
        run.emplace_back(layer, t);
    }
}

void RenderComp::updateFileSources(const TimeUnit& t, bool ahead) {
    // A decoded frame copied in after a draw shares the CPUs with that
    // draw's rasterisation; before the first draw it has them alone. The
    // layer's own update at the same time then finds nothing to do. A
    // source of several layers is left to them, in drawing order.
    if (!mSourcesFromTemplate) {
        return;
    }
    for (RenderLayer* layer : layers()) {
        RenderAVLayer* av = asAVLayer(layer);
        AVSource* source = av ? av->boundSource() : nullptr;
        // When working ahead, the composition's clock still stands at an earlier frame, so
        // visibility is asked for at t.
        const bool visible = ahead ? layer->visibleAt(t) : layer->visibleAtCurrentTime();
        if (!source || source->sourceType() != AVSource::kSourceTypeFile || !layer->enabled() || !visible ||
            source->passesUseThisSource().size() != 1) {
            continue;
        }
        if (ahead) {
            source->updateAhead(av, layer->parentTimeToSourceTime(t));
        } else {
            source->update(av, layer->parentTimeToSourceTime(t), true);
        }
    }
}

void RenderComp::drawLayer(RenderLayer* layer, bool& firstDraw, const TimeUnit& t) {
    GLTexture below;
    // Texture 0 stands for "nothing below". The first layer gets it because the read texture has
    // not been cleared and still holds an earlier picture.
    below.id = firstDraw ? 0 : readTexture();
    firstDraw = false;
    layer->draw(below, t);
}

// Draws the collected run, then the single layer, if there is one. The caller empties run
// afterwards. On return the newest picture is in the write texture, so the next layer swaps before
// it reads.
void RenderComp::drawLayers(LayerRun& run, RenderLayer* layer, bool& firstDraw, const TimeUnit& t) {
    OpenGLSuite* gl = Driver::GL();
    if (!run.empty()) {
        // How much of the picture a 3D run covers is not tracked, so the opaque shortcuts are off
        // until a layer proves opaque again.
        mContentOpaque = false;
    }
    // Peeling sorts transparent pixels of several layers against each other. A single layer has
    // nothing to be sorted against, so it takes the cheaper path.
    if (run.size() >= 2 && mOITBlend) {
        peelRun(run, firstDraw, t);
    } else if (!run.empty()) {
        mDestination->setAttachment(GLRenderDestination::kAttachmentDepth, mDepthStencilBuffer, false);
        bool started = false;
        for (auto& entry : run) {
            RenderLayer* member = entry.first;
            if (member->isAdjustmentLayer() && member->numEffects() == 0) {
                continue;
            }
            swapReadAndWrite(false);
            // The depth buffer is cleared once for the whole run and stays attached while the
            // colour textures swap, so each member is tested against those before it.
            if (!started) {
                gl->glEnable(GL_DEPTH_TEST);
                gl->glClearDepthf(1.0f);
                gl->glClear(GL_DEPTH_BUFFER_BIT);
                started = true;
            }
            if (RenderAVLayer* av = asAVLayer(member)) {
                av->useOITLastDepthTexture(0);
            }
            drawLayer(member, firstDraw, entry.second);
        }
        mDestination->removeAttachment(GLRenderDestination::kAttachmentDepth);
        gl->glDisable(GL_DEPTH_TEST);
    }
    if (!layer) {
        return;
    }
    // Returning before the swap leaves the picture where it is; a swap without a draw would lose
    // it.
    if (layer->isAdjustmentLayer() && layer->numEffects() == 0) {
        return;
    }
    RenderAVLayer* av = asAVLayer(layer);
    // Over opaque content a normal layer is blended in place: no copy of
    // the content below into the other texture.
    const bool overOpaque = mContentOpaque && !firstDraw && !layer->is3D() && av &&
                            av->canCompositeOverOpaqueTarget();
    // With nothing below, a layer whose composite pass is its only draw into
    // the target leaves the clear to that pass, which skips it for a copy.
    const bool passClears = !overOpaque && firstDraw && av && av->drawsOnlyThroughCompositePass();
    // Blending in place has to keep the current target, which holds the picture. Otherwise the
    // textures swap, and the target is cleared here unless the pass will do it.
    if (!overOpaque) {
        swapReadAndWrite(false, !passClears);
    }
    if (layer->is3D()) {
        mContentOpaque = false;
        // A 3D layer drawn on its own starts from an empty depth buffer, so earlier runs cannot
        // hide parts of it.
        mDestination->setAttachment(GLRenderDestination::kAttachmentDepth, mDepthStencilBuffer, false);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glClearDepthf(1.0f);
        gl->glClear(GL_DEPTH_BUFFER_BIT);
        if (av) {
            av->useOITLastDepthTexture(0);
        }
        drawLayer(layer, firstDraw, t);
        mDestination->removeAttachment(GLRenderDestination::kAttachmentDepth);
        gl->glDisable(GL_DEPTH_TEST);
    } else {
        gl->glDisable(GL_DEPTH_TEST);
        if (av) {
            av->useOITLastDepthTexture(0);
            // The content below is the drawing's own texture.
            av->setCompositeTargetHints(true, overOpaque);
        }
        if (passClears) {
            av->setCompositeClearsTarget(true);
        }
        // Saves a copy when the first layer shows a source unchanged: the source's texture and the
        // composition's write texture can change places. Only tried when the composite pass is the
        // layer's only draw into the target.
        CompositeRenderPass* tradePass = passClears && mTradeSourceTextures && av->boundSource() &&
                                                 gl->glBlitFramebuffer
                                             ? av->compositeRenderPass()
                                             : nullptr;
        if (tradePass && tradePass->leavesCopy()) {
            // The caller takes the source's texture itself.
            tradePass = nullptr;
        }
        if (tradePass) {
            tradePass->setLeaveCopy(true);
        }
        if (overOpaque) {
            // The content below is already in the target, so no texture is passed. firstDraw needs
            // no update, since overOpaque requires it to be false.
            layer->draw(GLTexture(), t);
        } else {
            drawLayer(layer, firstDraw, t);
        }
        if (tradePass) {
            tradePass->setLeaveCopy(false);
            if (tradePass->lastCopyLeft()) {
                // The picture becomes the drawing; the source uploads its
                // next one into the texture it was given.
                unsigned int traded = writeTexture();
                // traded goes in as the composition's write texture and comes back as the source's
                // picture. It must take the write slot and be attached, or the next swap would
                // read the texture just given away.
                if (av->tradeShownPicture(tradePass->sourceTexture().id, traded)) {
                    mTextures[1 - mReadIndex] = traded;
                    mDestination->setTexture(traded, false, true);
                } else if (!tradePass->copyLeftSource()) {
                    gl->glClearColor(0, 0, 0, 0);
                    gl->glClear(GL_COLOR_BUFFER_BIT);
                }
            }
        }
        if (passClears && av->compositeClearPending()) {
            // The pass did not draw.
            av->setCompositeClearsTarget(false);
            gl->glClearColor(0, 0, 0, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        const bool wasOpaque = mContentOpaque;
        // The picture is opaque if this layer covered it with opaque pixels, or if it was opaque
        // before and the layer leaves it so.
        mContentOpaque = av && (av->drewOpaque() || (wasOpaque && av->keepsOpaqueBelow()));
        if (av) {
            // The hints describe this one target, so they are withdrawn before the layer's pass
            // can be used elsewhere.
            av->setCompositeTargetHints(false, false);
        }
    }
}

// Fits the planes closely around the run, since depth precision is spread over the range between
// them. Distances 1000 to 1200 give a range of 200, a near plane of 1000 - 20 = 980 and a far
// plane of 980 + 1 + 220 = 1201. Below a range of 10, fixed margins apply: 500 to 505 gives 499
// and 511. The near plane is never less than 1.
void RenderComp::depthPeelingPlanes(float nearest, float farthest, float& nearPlane, float& farPlane) {
    const float range = nearest < 0 ? farthest : farthest - nearest;
    float offset = 1;
    float farBase = 11;
    if (!(range < 10)) {
        offset = 0.1f * range;
        farBase = 1.1f * range;
    }
    nearPlane = nearest - offset;
    if (nearPlane < 1) {
        nearPlane = 1;
    }
    farPlane = nearPlane + 1 + farBase;
}

// Draws overlapping transparent layers in the right order for each pixel. Each peel draws the
// whole run but keeps one depth layer per pixel, using the depth of the previous peel, and blends
// it over the result so far. Two destinations take turns as result and target. For two overlapping
// layers, two peels draw and a third finds nothing, which ends the loop.
void RenderComp::peelRun(LayerRun& run, bool& firstDraw, const TimeUnit& t) {
    OpenGLSuite* gl = Driver::GL();
    GLFrameBufferManager* buffers = frameBufferManager();
    // Starting values that any real distance replaces. A 2D layer reports (largest, -largest) and
    // so changes neither.
    float nearest = FLT_MAX;
    float farthest = 0;
    for (auto& entry : run) {
        if (RenderAVLayer* av = asAVLayer(entry.first)) {
            const Vec2 range = av->getLimitDistanceToCamera(t, true);
            nearest = std::min(nearest, range.x);
            farthest = std::max(farthest, range.y);
        }
    }
    float nearPlane = 1;
    float farPlane = 200000;
    depthPeelingPlanes(nearest, farthest, nearPlane, farPlane);
    cameraLayer()->setNearFar(nearPlane, farPlane, true);

    // Makes the picture below the read texture for the first peel, and the write texture the place
    // for the final copy.
    swapReadAndWrite(false);
    for (auto& entry : run) {
        if (isCompSource(entry.first)) {
            // The run is drawn once per peel; with the cache on, a nested composition's picture is
            // reused instead of being drawn again each time. It is prepared here, before the peel
            // destinations are pushed.
            asAVLayer(entry.first)->boundSource()->setCacheCompTextureForOIT(true);
            entry.first->prepareForFrame(entry.second);
        }
    }
    swapOITReadAndWrite(true);

    bool first = true;
    GLuint anySamples = 0;
    for (int peel = 0; peel < kMaxPeels; ++peel) {
        GLRenderDestination* target = mOITDestinations[1 - mOITIndex];
        GLRenderDestination* result = mOITDestinations[mOITIndex];
        buffers->pushDestination(target);
        GLTexture base;
        // The first peel starts from the picture below the run, later ones from the previous
        // result. With nothing below, no copy is made and the target stays as swapOITReadAndWrite
        // cleared it.
        if (first) {
            base.id = firstDraw ? 0 : readTexture();
            firstDraw = false;
        } else {
            base.id = result->texture();
        }
        if (base.id != 0) {
            // With the depth test off the copy writes no depth, and as it comes before the query
            // begins, its pixels are not counted as peeled ones.
            gl->glDisable(GL_DEPTH_TEST);
            mOITCopyPass->draw(base, TimeUnit());
        }
        gl->glEnable(GL_DEPTH_TEST);
        // Since each peel is blended over the one before, the peels have to go from far to near.
        // The depth starts at 0, the near end, to suit that, while the plain run above starts at
        // 1.
        gl->glClearDepthf(0.0f);
        gl->glClear(GL_DEPTH_BUFFER_BIT);
        GLint active = 0;
        // GL allows only one active query per target, so an outer query that is still running must
        // not be disturbed.
        gl->glGetQueryiv(GL_ANY_SAMPLES_PASSED, GL_CURRENT_QUERY, &active);
        const bool query = active == 0;
        if (query) {
            gl->glBeginQuery(GL_ANY_SAMPLES_PASSED, mOITQuery);
        } else {
            DNLogError("OIT Error");
        }
        // The depth of the current result, which the layers' passes need to leave out what has
        // already been peeled.
        const unsigned int lastDepth = mOITDepthTextures[mOITIndex];
        for (auto& entry : run) {
            if (RenderAVLayer* av = asAVLayer(entry.first)) {
                av->useOITLastDepthTexture(lastDepth);
            }
            entry.first->draw(base, entry.second);
        }
        if (query) {
            gl->glEndQuery(GL_ANY_SAMPLES_PASSED);
            GLuint available = 0;
            // Sleeping between polls leaves the CPU to others. If the result is still not there
            // after the last poll, the read of GL_QUERY_RESULT below waits for it.
            for (int poll = 0; poll < kQueryPolls; ++poll) {
                gl->glGetQueryObjectuiv(mOITQuery, GL_QUERY_RESULT_AVAILABLE, &available);
                if (available) {
                    break;
                }
                usleep(1000);
            }
        }
        buffers->popDestination(false);
        // The target just drawn becomes the result. This happens before the loop can end, so
        // mOITIndex names the newest picture afterwards, also after an empty peel, which holds a
        // copy of the result before it.
        swapOITReadAndWrite(false);
        if (query) {
            gl->glGetQueryObjectuiv(mOITQuery, GL_QUERY_RESULT, &anySamples);
        }
        if (anySamples == 0) {
            break;
        }
        first = false;
    }
    for (auto& entry : run) {
        if (isCompSource(entry.first)) {
            asAVLayer(entry.first)->boundSource()->setCacheCompTextureForOIT(false);
        }
        if (RenderAVLayer* av = asAVLayer(entry.first)) {
            // Without this reset, a later plain draw of the layer would still be cut by the depth
            // of the last peel.
            av->useOITLastDepthTexture(0);
        }
    }
    gl->glDisable(GL_DEPTH_TEST);
    GLTexture peeled;
    peeled.id = mOITDestinations[mOITIndex]->texture();
    // With the peel destinations popped, this goes into the composition's write texture, where
    // drawLayers is expected to leave the picture.
    mOITCopyPass->draw(peeled, TimeUnit());
    // Back to the default planes of RenderCameraLayer, because the narrow ones suit this run only.
    cameraLayer()->setNearFar(1, 200000, true);
}

// Makes the peeling objects on first use and swaps result and target. With clear, which peelRun
// asks for once per run, both destinations are also emptied, so nothing from an earlier run or
// frame shows.
void RenderComp::swapOITReadAndWrite(bool clear) {
    OpenGLSuite* gl = Driver::GL();
    GLFrameBufferManager* buffers = frameBufferManager();
    if (mOITDestinations.empty()) {
        const int w = width(true);
        const int h = height(true);
        for (int i = 0; i < 2; ++i) {
            GLuint depth = 0;
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glGenTextures(1, &depth);
            gl->glBindTexture(GL_TEXTURE_2D, depth);
            // Float depth textures cannot be filtered linearly when read as plain values, so
            // nearest is required for them to be complete.
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            if (TextureSizeSupported(w, h)) {
                // Depth is kept in a texture, not in a renderbuffer, because the next peel has to
                // read it.
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT32F, w, h, 0, GL_DEPTH_COMPONENT, GL_FLOAT,
                                 nullptr);
            }
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            mOITDepthTextures.push_back(depth);
            auto* destination = new GLRenderDestination(w, h, -1, true, -1);
            // Pushed so that the depth attachment is made on this destination's framebuffer, and
            // popped again at once.
            buffers->pushDestination(destination);
            destination->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(depth), true);
            buffers->popDestination(false);
            mOITDestinations.push_back(destination);
        }
    }
    if (!mOITCopyPass) {
        mOITCopyPass = new FullScreenRenderPass(this, false, 0, -1);
        mOITCopyPass->setJustCopy(true);
    }
    if (mOITQuery == 0) {
        GLuint query = 0;
        gl->glGenQueries(1, &query);
        mOITQuery = query;
    }
    mOITIndex = 1 - mOITIndex;
    if (!clear) {
        return;
    }
    for (GLRenderDestination* destination : mOITDestinations) {
        buffers->pushDestination(destination);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glClearColor(0, 0, 0, 0);
        // Depth is set to the far end, so the first peel has no earlier layer that would cut
        // anything away.
        gl->glClearDepthf(2.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        buffers->popDestination(false);
    }
}

}  // namespace Core
}  // namespace Orvanta
