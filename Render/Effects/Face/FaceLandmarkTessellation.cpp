/*
 * Draws a red wireframe of each gathered face over a copy of the layer. prepareForFrame has to run
 * before drawSelf: it gathers the points, makes the copy pass and fills the index buffer that the
 * faces share. drawSelf then copies the input, sets offset and projection once, and uploads and
 * draws the faces one after another through a single vertex buffer.
 */
#include "Effects/Face/FaceLandmarkTessellation.h"

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Face/FaceLandmarkDisplay.h"
#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

const char* const kLineFragment =
    "void main() {\n"
    "    gl_FragColor = vec4(1.0, 0.0, 0.0, 1.0);\n"
    "}\n";

// Position is bound to slot 0 because drawSelf feeds and disables that slot by number. The caller
// owns the returned shader.
GLShader* newLineProgram() {
    GLShader* shader = new GLShader(FaceLandmarkDisplay::kVertexShader, kLineFragment);
    shader->addAttributeBinding("position", 0);
    return shader;
}

}  // namespace

FaceLandmarkTessellation::FaceLandmarkTessellation(RenderLayer* layer)
    : FaceEffectBase(layer), mProgram(newLineProgram()) {}

// The buffer names stay 0 in the copy; shared names would be deleted by both destructors. A copy
// may already hold faces, but it has no copy pass until its own prepareForFrame has run.
FaceLandmarkTessellation::FaceLandmarkTessellation(const FaceLandmarkTessellation& other)
    : FaceEffectBase(other), mProgram(newLineProgram()), mFaces(other.mFaces), mLineWidth(other.mLineWidth) {}

FaceLandmarkTessellation::~FaceLandmarkTessellation() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
    if (mIndexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mIndexBuffer);
    }
}

void FaceLandmarkTessellation::prepareForFrame(const TimeUnit& time) {
    if (!mCopyPass) {
        mCopyPass.reset(new FullScreenRenderPass(mParent, false, 0, -1));
        mCopyPass->setJustCopy(true);
    }
    // Drawn at the output resolution, like the display.
    const float scale = scaleByRatio(1.0f);
    mFaces = gatherFaces(landmarkSize() * scale);
    auto* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    // The mesh indices are constant, so they are uploaded once, together with the creation of
    // their buffer.
    if (mIndexBuffer == 0) {
        gl->glGenBuffers(1, &mIndexBuffer);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        gl->glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kFaceLandmarkTessellationIndex),
                         kFaceLandmarkTessellationIndex, GL_STATIC_DRAW);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    FaceEffectBase::prepareForFrame(time);
}

void FaceLandmarkTessellation::drawSelf(GLTexture input, const TimeUnit& time) {
    if (mFaces.empty()) {
        passThrough(input);
        return;
    }
    auto* gl = Driver::GL();
    mCopyPass->setParent(mParent);
    mCopyPass->draw(input, time);
    gl->glEnable(GL_BLEND);
    mProgram->useProgram();

    // Without a ratio manager the origin is used unconverted.
    const RenderSettings* settings = ratioManager() ? &ratioManager()->renderSettings() : nullptr;
    Vec2 origin = landmarkOrigin();
    if (settings) {
        origin = settings->convertByResolutionRatio(origin);
    }
    mProgram->setUniform2f("offset", origin.x, -origin.y);
    const Vec2i size = workingSize();
    if (size != mCachedSize) {
        mProjection = FaceLandmarkDisplay::pixelProjection(size);
        mCachedSize = size;
    }
    gl->glLineWidth(mLineWidth);
    mProgram->setUniform1f("flip", 1.0f);
    mProgram->setUniformMatrix4f("projection", mProjection, 1);
    mProgram->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));

    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    for (const std::vector<float>& face : mFaces) {
        // The upload below reads a fixed kValues468 floats, so a shorter face would be read past
        // its end.
        if (face.size() < kValues468) {
            continue;
        }
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(kValues468 * sizeof(float)), face.data(),
                         GL_DYNAMIC_DRAW);
        // The stride of 8 bytes is one x, y pair of floats; the null pointer means offset 0 in the
        // bound vertex buffer.
        mProgram->setAttribute2fv(0, nullptr, 8);
        // Two indices make one segment, so 5112 indices give 2556 lines per face.
        gl->glDrawElements(GL_LINES, static_cast<GLsizei>(kFaceLandmarkTessellationIndexCount),
                           GL_UNSIGNED_INT, nullptr);
    }
    mProgram->disableVertexAttributeArray(0);
    mProgram->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    gl->glDisable(GL_BLEND);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceLandmarkTessellationHelper, "DN_Face_Landmark_Tessellation",
                   Orvanta::Core::FaceLandmarkTessellation)
