// "DN_Face_ReShape": reshapes up to three faces of the 68-point layout
// that the host hands over through addFace (and removes with clearFaces).
#pragma once

#include <string>

#include "Effects/Face/FaceReshapeBase.h"

namespace Orvanta {
namespace Core {

class FaceReshapeEffect : public FaceReshapeBase {
public:
    static const Layout kLayout;

    explicit FaceReshapeEffect(RenderLayer* layer) : FaceReshapeBase(layer, kLayout) {}
    FaceReshapeEffect(const FaceReshapeEffect& other) = default;

    std::string matchName() const override { return "DN_Face_ReShape"; }
    // Takes a whole face of 136 values (x, y pairs in pixels of the layer
    // content); any other count is refused (logged).
    void addFace(const float* values, unsigned long count);
};

}  // namespace Core
}  // namespace Orvanta
