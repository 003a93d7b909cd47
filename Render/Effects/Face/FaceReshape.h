// "DN_Face_ReShape_Mediapipe": reshapes up to two faces of the 468-point
// layout, gathered from the layer's source on every frame.
#pragma once

#include <string>

#include "Effects/Face/FaceReshapeBase.h"

namespace Orvanta {
namespace Core {

class FaceReshape : public FaceReshapeBase {
public:
    static const Layout kLayout;

    explicit FaceReshape(RenderLayer* layer) : FaceReshapeBase(layer, kLayout) {}
    FaceReshape(const FaceReshape& other) = default;

    std::string matchName() const override { return "DN_Face_ReShape_Mediapipe"; }
    // Replaces the faces by those of the frame.
    void prepareForFrame(const TimeUnit& time) override;
    // Takes a whole face of 936 values; other counts are ignored.
    void addFace(const float* values, unsigned long count) { addWholeFace(values, count); }
};

}  // namespace Core
}  // namespace Orvanta
