/*
 * Gives face effects their landmark input: the size and origin that landmarks relate to, the faces
 * of the parent layer's source, and eye centres worked out from a face's points. The parent may be
 * absent, and each query then has a fallback.
 */
#include "Effects/Face/FaceEffectBase.h"

#include "Base/Mediaflow.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Media/AVSource.h"

namespace Orvanta {
namespace Core {

const char* const FaceEffectBase::kCopyFragment =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
    "}\n";

Vec2 FaceEffectBase::landmarkSize() const {
    Vec2i size;
    if (mUseOwnSize || !mParent) {
        size.set(mWidth, mHeight);
    } else {
        size = mParent->layerSizeExtendData().contentSize;
    }
    // Both sides have to be 0 for the fallback; 0 x 100 is kept.
    if (size.x == 0 && size.y == 0 && mParent) {
        size.set(mParent->width(false), mParent->height(false));
    }
    return size.toVec2();
}

Vec2 FaceEffectBase::landmarkOrigin() const {
    return mParent ? mParent->layerSizeExtendData().totalOffset : Vec2();
}

std::vector<std::vector<float>> FaceEffectBase::gatherFaces(const Vec2& size) const {
    if (!mParent || (mParent->layerType() & RenderLayer::kLayerTypeAudioVisual) == 0) {
        return {};
    }
    RenderAVLayer* layer = dynamic_cast<RenderAVLayer*>(mParent);
    AVSource* source = layer ? layer->layerSource() : nullptr;
    // A graph of 0 means the source has no landmarks to ask for.
    if (!source || source->faceLandmarkGraph() == 0) {
        return {};
    }
    return MediaFlowFunc::instance()->gatherFaces(source->faceLandmarkGraph(), size.x, size.y);
}

// Each centre is the midpoint of two eye corners. The size is not checked, and point 45 reads
// values 90 and 91.
void FaceEffectBase::eyeCenters68(const std::vector<float>& values, Vec2& left, Vec2& right) {
    left = (point(values, 36) + point(values, 39)) / 2.0f;
    right = (point(values, 42) + point(values, 45)) / 2.0f;
}

// Here x comes from the eye corners and y from the lids, so the centre's height follows the
// opening of the eye. Point 386 reads values 772 and 773, unchecked.
void FaceEffectBase::eyeCenters468(const std::vector<float>& values, Vec2& left, Vec2& right) {
    left.set((point(values, 33).x + point(values, 133).x) / 2,
             (point(values, 145).y + point(values, 159).y) / 2);
    right.set((point(values, 362).x + point(values, 263).x) / 2,
              (point(values, 374).y + point(values, 386).y) / 2);
}

}  // namespace Core
}  // namespace Orvanta
