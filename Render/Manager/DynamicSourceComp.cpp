/*
 * Shows one user file in a slot and spares still pictures a redraw. setNewSourceFile picks the
 * layer, binds a new source to it through the render manager and, unless a marked source layer or
 * a super frame takes the file, centres and scales the picture with FillTable. It also sets the
 * two flags draw relies on: mAnimated says whether the output changes from frame to frame,
 * mDrawnStill whether a still has been drawn since the last file.
 */
#include "Manager/DynamicSourceComp.h"

#include <algorithm>

#include "Base/Unique.h"
#include "Base/Vec3.h"
#include "Composition/RenderAVLayer.h"
#include "Effects/Stylize/SuperFrame.h"
#include "Log/corelog.h"
#include "Manager/FillTable.h"
#include "Manager/RenderManager.h"
#include "Media/AVFileType.h"
#include "Media/AVSource.h"

namespace Orvanta {
namespace Core {

namespace {

// A null source counts as still, so the result of bindFile can be passed in unchecked.
bool isAnimatedFile(const AVSource* source) {
    return source && (source->fileType() == kAVFileTypeVideo || source->fileType() == kAVFileTypeGif);
}

}  // namespace

DynamicSourceComp::DynamicSourceComp(RenderComp* parent, std::string name)
    : DynamicComp(parent, std::move(name), kDynamicElementSource) {}

DynamicSourceComp::DynamicSourceComp(RenderComp* parent, int width, int height, int frames, std::string name)
    : DynamicComp(parent, width, height, frames, std::move(name), kDynamicElementSource) {}

DynamicSourceComp::DynamicSourceComp(const DynamicSourceComp& other)
    : DynamicComp(other), mFillType(other.mFillType), mAnimated(other.mAnimated) {}

DynamicSourceComp::DynamicSourceComp(DynamicSourceComp* other, std::map<std::string, std::string>& keyMap)
    : DynamicComp(other, keyMap), mFillType(other->mFillType), mAnimated(other->mAnimated) {}

DynamicSourceComp::~DynamicSourceComp() = default;

void DynamicSourceComp::draw(GLTexture texture, const TimeUnit& time) {
    // Once a still is drawn and the destination exists, other changes to the slot's layers do not
    // show until setNewSourceFile clears the flag.
    if (getDestination() && mDrawnStill) {
        return;
    }
    mDrawnStill = !mAnimated;
    RenderComp::draw(texture, time);
}

RenderAVLayer* DynamicSourceComp::getReplaceableLayer() {
    const std::vector<RenderLayer*> list = layers();
    if (list.empty()) {
        return nullptr;
    }
    if (RenderLayer* source = getLayerByUIKey("_source_img_")) {
        if (RenderAVLayer* av = asAVLayer(source)) {
            return av;
        }
    }
    RenderLayer* target = getLayerByUIKey("_dynamic_img_");
    // The bottom layer stands in only when no layer has the "_dynamic_img_" key; a marked layer
    // that is not audio-visual gives null.
    return asAVLayer(target ? target : list.front());
}

AVSource* DynamicSourceComp::bindFile(RenderAVLayer* layer, const DnReplaceableAssetInfo& file) {
    RenderManager* root = manager();
    if (!root) {
        return nullptr;
    }
    const std::string key = root->createAVFileSource(file.path, Unique::GenerateID(), 0.0, "");
    // The layer is bound before the lookup, so it keeps the new key even when no source is found
    // and null is returned.
    layer->setSourceID(key, true);
    AVSource* source = root->source(key);
    if (source) {
        source->setSourceExtraAttribute(file);
    }
    return source;
}

RenderAVLayer* DynamicSourceComp::targetLayer(const std::string& path) {
    if (RenderLayer* marked = getLayerByUIKey("_dynamic_img_")) {
        return asAVLayer(marked);
    }
    const std::vector<RenderLayer*> list = layers();
    if (list.empty()) {
        // An empty slot gets a layer of its own that starts at 0 and lasts the whole composition,
        // counted in frames at the slot's own rate.
        auto* layer = new RenderAVLayer(this);
        const double rate = frameRate();
        layer->setLayerStartTime(TimeUnit(0L, rate));
        layer->setLayerInPoint(TimeUnit(0L, rate));
        layer->setLayerDuration(TimeUnit(static_cast<long>(durationFrame()), rate));
        addLayer(layer, false, GroupLayers);
        return layer;
    }
    if (mFillType != kDynamicSourceSuperFrame) {
        return asAVLayer(list.front());
    }
    // For a super frame the picture sits in another layer: look through the solids for a
    // SuperFrame effect and follow its content layer id. An id that matches no layer is passed
    // over; the first that matches decides, even if that layer is not audio-visual and the result
    // is null.
    for (RenderLayer* candidate : list) {
        if ((candidate->layerType() & RenderLayer::kLayerTypeSolid) == 0) {
            continue;
        }
        for (size_t i = 0; i < candidate->numEffects(); ++i) {
            auto* frame = dynamic_cast<SuperFrame*>(candidate->getEffectByIndex(i));
            if (!frame) {
                continue;
            }
            if (RenderLayer* content = layer(frame->contentLayerId())) {
                return asAVLayer(content);
            }
        }
    }
    DNLogError("Illegal source comp! Replace File:%s", path.c_str());
    return nullptr;
}

RenderAVLayer* DynamicSourceComp::setNewSourceFile(const DnReplaceableAssetInfo& file, TimeUnit start) {
    // Recorded before anything can fail, so lookups by path find this slot even when null is
    // returned below.
    mSourceFile = file.path;
    mDrawnStill = false;
    mAnimated = false;

    // A marked audio-visual source layer only changes its source: start time, anchor, position and
    // scale stay as they are, and the fill type is not applied.
    if (RenderLayer* marked = getLayerByUIKey("_source_img_")) {
        if (RenderAVLayer* av = asAVLayer(marked)) {
            mAnimated = isAnimatedFile(bindFile(av, file));
            return av;
        }
    }
    RenderAVLayer* target = targetLayer(file.path);
    if (!target) {
        return nullptr;
    }
    AVSource* source = bindFile(target, file);
    // The content of a frame effect is not fitted either, and its layer is returned whether or not
    // the source loaded.
    if (mFillType == kDynamicSourceSuperFrame) {
        mAnimated = isAnimatedFile(source);
        return target;
    }
    if (!source || !source->isValid()) {
        return nullptr;
    }
    // Frame 0 at the default rate is restated at the composition's rate; other start times are
    // used as given.
    if (start.frame() == 0 && start.fps() == TimeUnit::kDefaultFps) {
        start = TimeUnit(0L, frameRate());
    }
    target->setLayerStartTime(start);
    mAnimated = isAnimatedFile(source);

    const float fileWidth = static_cast<float>(source->width(false));
    const float fileHeight = static_cast<float>(source->height(false));
    // An unknown file size gives ratio 1 instead of a division by zero. A 1920x1080 file in a
    // 1080x1920 slot gives rw 0.5625 and rh about 1.78: fill type 0 covers the slot at 1.78, type
    // 2 shows the whole picture at 0.5625.
    const float rw = fileWidth > 0 ? static_cast<float>(width(false)) / fileWidth : 1.0f;
    const float rh = fileHeight > 0 ? static_cast<float>(height(false)) / fileHeight : 1.0f;
    const Vec3 anchor(fileWidth / 2, fileHeight / 2, 0);
    const Vec3 centre(static_cast<float>(width(false)) / 2, static_cast<float>(height(false)) / 2, 0);
    // The picture's centre is both its anchor and the point laid on the slot's centre, so scaling
    // keeps it centred.
    target->setAnchorAtTime(anchor, 0);
    target->setPositionAtTime(centre, 0);

    float scale = 0;
    bool backdrop = false;
    if (!FillTable::scaleFor(mFillType, rw, rh, scale, backdrop)) {
        // Anchor and position only.
        return target;
    }
    target->setScaleAtTime(Vec3(scale, scale, 1), 0);
    if (backdrop) {
        // Comes after start time, anchor and position are set, because the backdrop copies them
        // from target. The larger ratio makes it cover the slot.
        FillTable::addBlurredBackdrop(this, target, std::max(rw, rh));
    }
    return target;
}

}  // namespace Core
}  // namespace Orvanta
