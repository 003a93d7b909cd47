#include "Effects/Face/FaceReshape.h"

#include "Composition/RenderEffectManager.h"

namespace Orvanta {
namespace Core {

// clang-format off
const FaceReshapeBase::Layout FaceReshape::kLayout = {
    468, 2,
    61, 291, 0, 17,          // mouth
    64, 294, 1, 1,           // nose sides and centre
    95, 2, 4, 6,             // nose length
    93, 323, 6, 136, 365,    // slim
    176, 400, 17, 152,       // shave
    152,                     // chin
    105, 334, 127, 356,      // brows, temples
};
// clang-format on

void FaceReshape::prepareForFrame(const TimeUnit& time) {
    clearFaces();
    for (const std::vector<float>& face : gatherFaces(landmarkSize())) {
        addFace(face.data(), face.size());
    }
    FaceReshapeBase::prepareForFrame(time);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceReshapeHelper, "DN_Face_ReShape_Mediapipe", Orvanta::Core::FaceReshape)
