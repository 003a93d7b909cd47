// The landmark input shared by the face effects: the faces of the parent
// layer's source in the current frame, read from the host's hook table,
// and the eye centres of the two landmark layouts.
#pragma once

#include <cstddef>
#include <vector>

#include "Base/Vec2.h"
#include "Effects/Common/EffectFrame.h"

namespace Orvanta {
namespace Core {

class FaceEffectBase : public EffectFrame {
public:
    // Values of a whole face in each layout (x, y pairs).
    static constexpr size_t kValues68 = 136;
    static constexpr size_t kValues468 = 936;

    // A fragment stage that outputs the input at the texture coordinate.
    static const char* const kCopyFragment;

    explicit FaceEffectBase(RenderLayer* layer) : EffectFrame(layer) {}
    FaceEffectBase(const FaceEffectBase& other) = default;

    // The size the landmark fractions scale by, in template pixels: the
    // own size of a stand-alone effect, else the parent layer's content
    // size; the parent's size when that is 0 x 0.
    Vec2 landmarkSize() const;
    // Where the layer's content starts inside its extended area, in
    // template pixels; (0, 0) without a parent.
    Vec2 landmarkOrigin() const;

    // The faces of the parent's source in the current frame, as x, y pairs
    // in pixels of size; none without an audio-visual parent whose source
    // has a landmark graph.
    std::vector<std::vector<float>> gatherFaces(const Vec2& size) const;

    // Eye centres of a whole 68-point or 468-point face.
    static void eyeCenters68(const std::vector<float>& values, Vec2& left, Vec2& right);
    static void eyeCenters468(const std::vector<float>& values, Vec2& left, Vec2& right);
    static Vec2 point(const std::vector<float>& values, size_t index) {
        return Vec2(values[2 * index], values[2 * index + 1]);
    }
};

}  // namespace Core
}  // namespace Orvanta
