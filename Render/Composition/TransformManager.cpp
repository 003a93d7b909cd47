#include "Composition/TransformManager.h"

namespace Orvanta {
namespace Core {

Mat4 TransformManager::getGLToAEConversionMatrix(float width, float height) {
    return Mat4(1, 0, 0, width / 2,    //
                0, -1, 0, height / 2,  //
                0, 0, -1, 0,           //
                0, 0, 0, 1, false);
}

Mat4 TransformManager::ConvertCoordinateFrom2DTo3D(const Mat4& m, float width, float height) {
    Mat4 result(true);
    Mat4::mult(Mat4::getAEToGLConversionMatrix(width, height), m, result);
    Mat4::mult(result, getGLToAEConversionMatrix(width, height), result);
    return result;
}

}  // namespace Core
}  // namespace Orvanta
