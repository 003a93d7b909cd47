#include "Manager/DynamicSourceComp.h"

#include "Composition/RenderAVLayer.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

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
    return asAVLayer(target ? target : list.front());
}

RenderAVLayer* DynamicSourceComp::setNewSourceFile(const DnReplaceableAssetInfo& file, TimeUnit start) {
    (void)start;
    DNLogError("Source comp %s: placing file %s is not supported by this build", name().c_str(),
               file.path.c_str());
    return nullptr;
}

}  // namespace Core
}  // namespace Orvanta
