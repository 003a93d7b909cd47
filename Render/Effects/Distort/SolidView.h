// The camera, view and model steps and the back-to-front triangle order of
// the effects that draw a textured solid in perspective (the cylinder and
// the box): a camera of the effect's own that follows the composition's
// active camera, or looks at the composition's centre from the focal
// distance when there is none.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "Base/Mat4.h"
#include "Base/TimeUnit.h"
#include "Base/Vec2.h"
#include "Base/Vec2i.h"
#include "Base/Vec3.h"

namespace Orvanta {
namespace Core {

class GLShader;
class GeneralEffectParam1;
class RenderCameraLayer;
class RenderComp;

// x, y, z, u, v: 20 bytes.
struct SolidVertex {
    float x = 0;
    float y = 0;
    float z = 0;
    float u = 0;
    float v = 0;
};

// The texture offset and scale and the model transform of a solid, read
// each frame from thirteen parameters: offset x, y and scale x, y in
// percent, position x, y, z, rotation x, y, z in degrees and scale x, y, z
// in percent. A missing parameter keeps its value.
struct SolidPlacement {
    Vec2 uvOffset = Vec2(0, 0);
    Vec2 uvScale = Vec2(1, 1);
    Vec3 position;
    Vec3 rotation;
    Vec3 scale = Vec3(1);
    GeneralEffectParam1* params[13] = {};

    // bind(index) gives the parameter of an index; the groups start at the
    // indices given.
    template <class Bind>
    void bind(Bind bind, int offsetIndex, int uvScaleIndex, int positionIndex, int rotationIndex,
              int scaleIndex) {
        for (int i = 0; i < 2; ++i) {
            params[i] = bind(offsetIndex + i);
            params[2 + i] = bind(uvScaleIndex + i);
        }
        for (int i = 0; i < 3; ++i) {
            params[4 + i] = bind(positionIndex + i);
            params[7 + i] = bind(rotationIndex + i);
            params[10 + i] = bind(scaleIndex + i);
        }
    }
    void read(long frame);
    // T(position) R(rotation) S(scale).
    Mat4 model() const;
};

class SolidView {
public:
    // Turns the premultiplied colour that blending a solid's triangles
    // (straight colour, GL_SRC_ALPHA for colour and GL_ONE for alpha) leaves
    // in a target cleared to (0, 0, 0, 0) into straight colour: the bound
    // viewport is copied and written back divided by alpha, blending off.
    class StraightColour {
    public:
        StraightColour() = default;
        ~StraightColour();
        StraightColour(const StraightColour&) = delete;
        StraightColour& operator=(const StraightColour&) = delete;

        void write();

    private:
        std::unique_ptr<GLShader> mShader;
        unsigned int mCopy = 0;
        Vec2i mCopySize;
        unsigned int mQuadBuffer = 0;
    };

    // The focal length at which a width spans a 39.6 degree view.
    static float defaultFocalLength(float width) { return width * 0.5f / 0.36002216f; }

    // A camera's world matrix from composition space (top-left origin, y
    // down) to GL space.
    static Mat4 cameraWorldMatrixWithoutCollapse(const Mat4& world, RenderComp* comp);
    // Sets the camera's film size and focal length for the frame (from the
    // composition's active camera, else the default one for size) and
    // returns projection times view.
    static Mat4 viewProjection(RenderCameraLayer& camera, RenderComp* comp, const TimeUnit& time,
                               const Vec2i& filmSize, const Vec2i& size);
    // T(position) R(rotation in degrees, x then y then z) S(scale).
    static Mat4 model(const Vec3& position, const Vec3& rotationDegrees, const Vec3& scale);
    // Uploads both lists (GL_STATIC_DRAW) and leaves both buffers bound.
    static void upload(unsigned int vertexBuffer, unsigned int indexBuffer,
                       const std::vector<SolidVertex>& vertices, const std::vector<uint32_t>& indices);
    // Attribute 0: three floats at 0, attribute 1: two floats at 12, stride 20.
    static void enableAttributes();
    static void disableAttributes();
    static Vec3 centroid(const std::vector<SolidVertex>& vertices, uint32_t a, uint32_t b, uint32_t c);

    // Orders the records by less(a, b) and writes their indices back in that
    // order; equal records keep their order.
    template <class Face, class Less>
    static void sortFaces(std::vector<Face>& faces, std::vector<uint32_t>& indices, Less less) {
        std::stable_sort(faces.begin(), faces.end(), less);
        for (size_t k = 0; k < faces.size(); ++k) {
            indices[3 * k] = faces[k].a;
            indices[3 * k + 1] = faces[k].b;
            indices[3 * k + 2] = faces[k].c;
        }
    }
};

}  // namespace Core
}  // namespace Orvanta
