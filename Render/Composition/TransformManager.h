// Keyframed layer transforms, and the conversion of matrices between the
// composition frame (origin top left, y down, z into the screen) and the
// centred y-up GL frame.
#pragma once

#include "Base/Mat4.h"

namespace Orvanta {
namespace Core {

class TransformManager {
public:
    // C * m * C^-1, where C maps (x, y, z) to (x - width/2, height/2 - y, -z):
    // the transform m re-expressed for points given in the centred frame.
    static Mat4 ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height);

private:
    // C^-1: (x, y, z) to (x + width/2, height/2 - y, -z).
    static Mat4 getGLToAEConversionMatrix(float width, float height);
};

}  // namespace Core
}  // namespace Orvanta
