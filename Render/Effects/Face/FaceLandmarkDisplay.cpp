/*
 * Draws face landmarks as square black dots over a copy of the input. updateLandmark stores the
 * points, and drawSelf copies the picture, uploads the points to a vertex buffer and draws them
 * with a small program of its own. The vertex buffer is made at the first draw that has points and
 * is kept until the destructor.
 */
#include "Effects/Face/FaceLandmarkDisplay.h"

#include <algorithm>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

const char* const kPointFragment =
    "void main() {\n"
    "    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";

// Landmarks count from the top left with y downward; the shader moves them to a centred system
// with y upward. In a 100 x 200 viewport the point (0, 0) becomes (-50, 100) before the offset is
// added.
const char* const kPointVertex =
    "attribute vec2 position;\n"
    "uniform highp vec2 offset;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform highp mat4 projection;\n"
    "uniform highp float flip;\n"
    "uniform highp float pointSize;\n"
    "void main() {\n"
    "    highp vec2 p = vec2(position.x - viewPort.x * 0.5 + offset.x, viewPort.y * 0.5 - position.y + "
    "offset.y);\n"
    "    gl_Position = projection * vec4(p, 0.0, 1.0);\n"
    "    gl_Position.y *= flip;\n"
    "    gl_PointSize = pointSize;\n"
    "}\n";

GLShader* newPointProgram() {
    GLShader* shader = new GLShader(kPointVertex, kPointFragment);
    // Slot 0 is the one drawSelf feeds and disables by number.
    shader->addAttributeBinding("position", 0);
    return shader;
}

FullScreenRenderPass* newCopyPass(RenderLayer* layer) {
    FullScreenRenderPass* pass = new FullScreenRenderPass(layer, false, 0, -1);
    pass->setJustCopy(true);
    return pass;
}

}  // namespace

const char* const FaceLandmarkDisplay::kVertexShader = kPointVertex;

Mat4 FaceLandmarkDisplay::pixelProjection(const Vec2i& size) {
    Mat4 m(true);
    const float w = static_cast<float>(size.x);
    const float h = static_cast<float>(size.y);
    // The bounds lie half the size to each side of 0, to match the centred positions of the vertex
    // shader: a width of 200 runs from -100 to 100.
    m.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
    return m;
}

FaceLandmarkDisplay::FaceLandmarkDisplay(RenderLayer* layer)
    : EffectFrame(layer), mProgram(newPointProgram()), mCopyPass(newCopyPass(layer)) {}

// The vertex buffer is not copied, because both destructors would then delete the same GL name.
FaceLandmarkDisplay::FaceLandmarkDisplay(const FaceLandmarkDisplay& other)
    : EffectFrame(other),
      mProgram(newPointProgram()),
      mLandmarks(other.mLandmarks),
      mPointSize(other.mPointSize),
      mCopyPass(newCopyPass(other.mParent)) {}

FaceLandmarkDisplay::~FaceLandmarkDisplay() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

void FaceLandmarkDisplay::updateLandmark(const float* values, unsigned long count) {
    // Points are x, y pairs, so an odd last value is dropped: 7 values keep 6. Null values clear
    // the list whatever the count.
    const unsigned long whole = values ? count - count % 2 : 0;
    mLandmarks.assign(values, values + whole);
}

void FaceLandmarkDisplay::drawSelf(GLTexture input, const TimeUnit& time) {
    auto* gl = Driver::GL();
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_BLEND);
    // The copy pass got its parent at construction, so it is brought up to date before each draw.
    mCopyPass->setParent(mParent);
    mCopyPass->draw(input, time);
    // This test follows the copy, so the picture still shows when there are no landmarks.
    if (mLandmarks.empty()) {
        return;
    }
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mLandmarks.size() * sizeof(float)),
                     mLandmarks.data(), GL_STATIC_DRAW);
    mProgram->useProgram();
    // The buffer has to be bound by now: the null pointer then means offset 0 inside it, and 8 is
    // the bytes of one x, y pair.
    mProgram->setAttribute2fv(0, nullptr, 8);
    mProgram->setUniform1f("pointSize", mPointSize);

    Vec2 origin;
    Vec2i size;
    if (mParent) {
        const RenderSettings& settings = mParent->manager()->renderSettings();
        const LayerSizeExtendData& record = mParent->layerSizeExtendData();
        // Offset and size are converted but the landmarks are not, so updateLandmark has to
        // receive them in the converted pixels.
        origin = settings.convertByResolutionRatio(record.totalOffset);
        size = settings.convertByResolutionRatio(record.finalSize);
    }
    // The offset's y is negated because the shader's y points upward: an offset of 10 down is
    // passed as -10.
    mProgram->setUniform2f("offset", origin.x, -origin.y);
    // The projection depends on the size alone, so it is worked out again only when that changes.
    if (size != mCachedSize) {
        mProjection = pixelProjection(size);
        mCachedSize = size;
    }
    // The copy is upright whatever the input's flag.
    mProgram->setUniform1f("flip", 1.0f);
    mProgram->setUniformMatrix4f("projection", mProjection, 1);
    mProgram->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    // Two floats make a point, so 136 values draw 68. Points past kMaxPoints are uploaded but not
    // drawn.
    const size_t points = std::min(kMaxPoints, mLandmarks.size() / 2);
    gl->glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(points));
    // Leaving the slot enabled or the buffer bound would affect later draws that set up their own
    // vertices.
    mProgram->disableVertexAttributeArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceLandmarkDisplayHelper, "DN_Face_Landmark_Display", Orvanta::Core::FaceLandmarkDisplay)
