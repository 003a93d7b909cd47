#include "Effects/Face/FaceReshapeEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

// clang-format off
const FaceReshapeBase::Layout FaceReshapeEffect::kLayout = {
    68, 3,
    48, 54, 51, 57,       // mouth
    31, 35, 30, 33,       // nose sides and centre
    29, 33, 30, 29,       // nose length
    2, 14, 28, 5, 11,     // slim
    6, 10, 8, 57,         // shave
    8,                    // chin
    19, 24, 0, 16,        // brows, temples
};
// clang-format on

void FaceReshapeEffect::addFace(const float* values, unsigned long count) {
    if (count == 0) {
        return;
    }
    if (!addWholeFace(values, count)) {
        DNLogError("face reshape: a face needs %zu values, got %lu; face ignored", kValues68, count);
    }
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceReshapeEffectHelper, "DN_Face_ReShape", Orvanta::Core::FaceReshapeEffect)
