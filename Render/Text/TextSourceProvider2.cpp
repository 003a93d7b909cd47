/*
 * Draws the text with one indexed call from corners already transformed on the processor.
 * buildVertexBuffer fills mIndices along with the base's vertex data, and the draw then uploads
 * both, so the mesh must be built before it.
 */
#include "Text/TextSourceProvider2.h"

#include <algorithm>

#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

TextSourceProvider2::TextSourceProvider2(TextBuilder* builder, RenderManager* manager, bool animationFlag)
    : TextSourceProvider(builder, manager, animationFlag) {}

TextSourceProvider2::TextSourceProvider2(const std::string& path, RenderManager* manager, bool animationFlag)
    : TextSourceProvider(path, manager, animationFlag) {}

TextSourceProvider2::TextSourceProvider2(const rapidjson::Value& json, RenderManager* manager, bool animationFlag)
    : TextSourceProvider(json, manager, animationFlag) {}

TextSourceProvider2::~TextSourceProvider2() {
    if (mIndexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mIndexBuffer);
        mIndexBuffer = 0;
    }
}

void TextSourceProvider2::buildVertexBuffer(std::vector<AnimationData>& records) {
    buildCornerVertices(records, mIndices);
}

void TextSourceProvider2::buildVBO() {
    uploadCorners(mIndexBuffer, mIndices);
}

void TextSourceProvider2::buildShader() {
    buildCornerShader(fragmentShaderText());
}

bool TextSourceProvider2::updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) {
    DrawFrame frame;
    bool result = false;
    // Nothing has been pushed yet, so this early return leaves no destination to pop.
    if (!beginDraw(manager, out, frame, result)) {
        return result;
    }
    pushOwnDestination(frame);
    bool drawn = false;
    // Without an atlas or with an empty rect, the cleared destination still passes through the two
    // closing steps, which pop it and clear the dirty bits.
    if (mGlyphAtlas && !mTextRect.isEmpty()) {
        drawn = true;
        OpenGLSuite* gl = Driver::GL();
        prepareAtlasTexture();
        enableTextBlending();
        buildVBO();
        if (!mShader || (mDirtyFlags & (kDirtyGlyphMap | kDirtyShader)) != 0) {
            buildShader();
        }
        mShader->useProgram();
        setDrawUniforms(frame);
        // Three characters give at most 18 indices; the minimum keeps the draw inside the uploaded
        // data, and a negative count draws nothing.
        const size_t count = std::min(mIndices.size(), static_cast<size_t>(std::max(mCharacterCount, 0)) * 6);
        // The null pointer means offset 0 in the index buffer that buildVBO left bound, so
        // releaseCornerState must come after.
        gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(count), GL_UNSIGNED_INT, nullptr);
        mShader->unuseProgram();
        releaseCornerState();
    }
    resolveStraight(frame);
    return endDraw(frame, drawn, out);
}

}  // namespace Core
}  // namespace Orvanta
