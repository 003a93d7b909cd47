/*
 * Supplies the matrices, buffers and alpha handling needed to draw a textured solid in
 * perspective. SolidPlacement turns one frame's parameter values into a model matrix, and
 * viewProjection configures the caller's camera and returns the matrix that goes to the left of
 * it. For drawing, upload leaves its buffers bound so that enableAttributes can point into them,
 * and disableAttributes releases both. StraightColour runs after the blended triangles, on the
 * target that is still bound, and keeps its shader, quad and copy texture between calls.
 */
#include "Effects/Distort/SolidView.h"

#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Base/Vec4.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderComp.h"
#include "Effects/Common/FrameSeries.h"
#include "Effects/Common/GeneralEffectParam1.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kDegree = 0.017453292f;

const char* const kStraightVertexShader =
    "attribute vec2 position;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = position * 0.5 + 0.5;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// Blending straight red at alpha 0.5 over a cleared target stores red 0.5 and alpha 0.5, and the
// division brings red back to 1.0. Empty pixels skip the division by zero, and min catches colours
// that rounding left slightly above their alpha.
const char* const kStraightFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D premultiplied;\n"
    "void main() {\n"
    "    highp vec4 c = texture2D(premultiplied, uv);\n"
    "    gl_FragColor = c.a > 0.0 ? vec4(min(c.rgb / c.a, vec3(1.0)), c.a) : vec4(0.0);\n"
    "}\n";

const float kQuad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

Vec2i compSize(RenderComp* comp, const Vec2i& fallback) {
    return comp ? Vec2i(comp->width(false), comp->height(false)) : fallback;
}

}  // namespace

void SolidPlacement::read(long frame) {
    // This order must match the one in which bind fills params: 0 to 3 texture offset and scale, 4
    // to 6 position, 7 to 9 rotation, 10 to 12 scale.
    float* values[13] = {&uvOffset.x, &uvOffset.y, &uvScale.x,  &uvScale.y,  &position.x,
                         &position.y, &position.z, &rotation.x, &rotation.y, &rotation.z,
                         &scale.x,    &scale.y,    &scale.z};
    for (int i = 0; i < 13; ++i) {
        // Index 3 (uvScale.y) and index 10 (scale.x) are read as percentages, while 4 to 9 stay in
        // pixels or degrees.
        const bool percent = i < 4 || i >= 10;
        GeneralEffectParam1::LoadParamValueForFrame(params[i], frame, values[i], percent);
    }
}

Mat4 SolidPlacement::model() const {
    return SolidView::model(position, rotation, scale);
}

Mat4 SolidView::cameraWorldMatrixWithoutCollapse(const Mat4& world, RenderComp* comp) {
    const Vec2i size = compSize(comp, Vec2i());
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    const Mat4 a = Mat4::getAEToGLConversionMatrix(w, h);
    Mat4 inverse(true);
    a.getInverse(inverse);
    // A change of basis: the inverse takes a GL point to composition space, world acts on it
    // there, and a brings the result back. Matrix products do not commute, so the steps below must
    // keep their order.
    Mat4 g = a * world * inverse;
    Vec4 axis = g.getColumn(1);
    // Only the direction part of the y axis is reversed; w is kept so the matrix stays affine.
    g.setColumn(1, Vec4(-axis.x, -axis.y, -axis.z, axis.w));
    g.translate(-w / 2, -h / 2, 0);
    Mat4 flip(true);
    flip.setScale(1, -1, 1);
    g.mult(flip);
    return g;
}

Mat4 SolidView::viewProjection(RenderCameraLayer& camera, RenderComp* comp, const TimeUnit& time,
                               const Vec2i& filmSize, const Vec2i& size) {
    RenderCameraLayer* active = comp ? comp->cameraLayerInternal(time) : nullptr;
    Mat4 world(true);
    camera.setFilmSize(filmSize.x, filmSize.y, true);
    if (active) {
        // The active camera is brought to this frame before its focal length and transform are
        // read, otherwise they could belong to another frame.
        active->prepareForFrame(time);
        camera.setFocalLength(active->getFocalLength(), true);
        world = active->getWorldAETransformNoCollapse(time.frame(false), false);
    } else {
        // With no active camera, a width of 1920 gives a focal length of about 2666.5. In a 1920 x
        // 1080 composition the camera then sits at (960, 540, -2666.5), unrotated. The focal
        // length comes from size but the centre from the composition, so the two may use different
        // widths.
        const float focal = defaultFocalLength(static_cast<float>(size.x));
        camera.setFocalLength(focal, true);
        const Vec2i c = compSize(comp, size);
        world.compose(Vec3(c.x * 0.5f, c.y * 0.5f, -focal), Quaternion(), Vec3(1, 1, 1));
    }
    // The view matrix is the inverse of the camera's world matrix. The projection is read last
    // because the film size and focal length have to be set on the camera first.
    Mat4 view(true);
    cameraWorldMatrixWithoutCollapse(world, comp).getInverse(view);
    return camera.getProjectionMatrix() * view;
}

Mat4 SolidView::model(const Vec3& position, const Vec3& rotationDegrees, const Vec3& scale) {
    Quaternion q;
    q.setWithEuler(Euler(rotationDegrees.x * kDegree, rotationDegrees.y * kDegree,
                         rotationDegrees.z * kDegree, Euler::XYZ));
    Mat4 m(true);
    m.compose(position, q, scale);
    return m;
}

// Vertices take 20 bytes each and indices 4, so 100 vertices upload 2000 bytes. The indices are
// 32-bit, and a draw from this buffer has to use GL_UNSIGNED_INT.
void SolidView::upload(unsigned int vertexBuffer, unsigned int indexBuffer,
                       const std::vector<SolidVertex>& vertices, const std::vector<uint32_t>& indices) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(SolidVertex)),
                     vertices.data(), GL_STATIC_DRAW);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
}

// A name of 0 means the object was never created. The deletes go to the current GL context, so it
// must be one that owns these objects.
SolidView::StraightColour::~StraightColour() {
    if (mCopy != 0) {
        Driver::GL()->glDeleteTextures(1, &mCopy);
    }
    if (mQuadBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mQuadBuffer);
    }
}

void SolidView::StraightColour::write() {
    OpenGLSuite* gl = Driver::GL();
    GLint viewport[4] = {0, 0, 0, 0};
    // The picture is copied first because a shader cannot reliably sample the texture it is
    // rendering into.
    copyViewport(mCopy, mCopySize, 0, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) {
        return;
    }
    if (!mShader) {
        mShader.reset(new GLShader(kStraightVertexShader, kStraightFragmentShader));
        // Fixes position to slot 0, the slot that the vertex pointer below uses.
        mShader->addAttributeBinding("position", 0);
    }
    if (mQuadBuffer == 0) {
        gl->glGenBuffers(1, &mQuadBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
    }
    // Blending must be off so the quotient replaces the stored pixel instead of being mixed with
    // it again. It is still off on return.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    mShader->setUniformTexture("premultiplied", GL_TEXTURE_2D, static_cast<int>(mCopy), 0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mQuadBuffer);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->glDisableVertexAttribArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    mShader->unuseProgram();
}

// The pointers refer to whichever array buffer is bound at the time of the call, so the vertex
// buffer must be bound beforehand, as upload leaves it.
void SolidView::enableAttributes() {
    OpenGLSuite* gl = Driver::GL();
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(SolidVertex),
                              reinterpret_cast<const void*>(0));
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(SolidVertex),
                              reinterpret_cast<const void*>(12));
}

void SolidView::disableAttributes() {
    OpenGLSuite* gl = Driver::GL();
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// The mean of the three corners in the vertices' own space, with no matrix applied. The indices
// are not checked and must be below vertices.size().
Vec3 SolidView::centroid(const std::vector<SolidVertex>& vertices, uint32_t a, uint32_t b, uint32_t c) {
    const SolidVertex& p = vertices[a];
    const SolidVertex& q = vertices[b];
    const SolidVertex& r = vertices[c];
    return Vec3((p.x + q.x + r.x) / 3, (p.y + q.y + r.y) / 3, (p.z + q.z + r.z) / 3);
}

}  // namespace Core
}  // namespace Orvanta
