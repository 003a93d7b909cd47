#include "Text/TextSourceProviderPrecise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

TextSourceProviderPrecise::TextSourceProviderPrecise(TextBuilder* builder, RenderManager* manager,
                                                     bool animationFlag)
    : TextSourceProvider(builder, manager, animationFlag) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(const std::string& path, RenderManager* manager,
                                                     bool animationFlag)
    : TextSourceProvider(path, manager, animationFlag) {}

TextSourceProviderPrecise::TextSourceProviderPrecise(const rapidjson::Value& json, RenderManager* manager,
                                                     bool animationFlag)
    : TextSourceProvider(json, manager, animationFlag) {}

TextSourceProviderPrecise::~TextSourceProviderPrecise() {
    if (mIndexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mIndexBuffer);
        mIndexBuffer = 0;
    }
    // The destination the base deletes only borrows them.
    deleteTextures();
}

void TextSourceProviderPrecise::deleteTextures() {
    if (mPingPongTextures[0] == 0) {
        return;
    }
    Driver::GL()->glDeleteTextures(2, mPingPongTextures);
    mPingPongTextures[0] = 0;
    mPingPongTextures[1] = 0;
}

void TextSourceProviderPrecise::buildVertexBuffer(std::vector<AnimationData>& records) {
    buildCornerVertices(records, mIndices);
}

void TextSourceProviderPrecise::characterPixels(size_t character, const DrawFrame& frame, int box[4]) const {
    // The whole frame unless the corners say less.
    box[0] = 0;
    box[1] = 0;
    box[2] = frame.w;
    box[3] = frame.h;
    const size_t stride = static_cast<size_t>(cornerStride());
    const size_t first = character * 4 * stride;
    if (first + 3 * stride + 1 >= mVertexData.size()) {
        return;
    }
    TextBounds bounds;
    for (size_t corner = 0; corner < 4; ++corner) {
        const float* p = &mVertexData[first + corner * stride];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1])) {
            return;
        }
        bounds.add(Vec2(p[0], p[1]));
    }
    // A corner's output pixel is its position less the frame's origin; a
    // pixel wider each way, within the frame.
    auto span = [](double low, double high, int origin, int side, int& start, int& length) {
        const double from = std::clamp(std::floor(low - origin) - 1, 0.0, static_cast<double>(side));
        const double to = std::clamp(std::ceil(high - origin) + 1, 0.0, static_cast<double>(side));
        start = static_cast<int>(from);
        length = static_cast<int>(to - from);
    };
    span(bounds.minX, bounds.maxX, frame.x0, frame.w, box[0], box[2]);
    span(bounds.minY, bounds.maxY, frame.y0, frame.h, box[1], box[3]);
}

void TextSourceProviderPrecise::buildVBO() {
    uploadCorners(mIndexBuffer, mIndices);
}

std::string TextSourceProviderPrecise::preciseFragmentShaderText() const {
    // Divisors that may be 0 where nothing covers are kept above 0.
    return colourDeclarations() +
           "varying vec2 uv;\nuniform sampler2D texture_d1n;\nuniform sampler2D texture_pre;\nuniform vec2 "
           "sourceSize;\n" +
           coverageText("final_a", "vec4 fragColor") +
           "   vec4 previousColor = texture2D(texture_pre, gl_FragCoord.xy / sourceSize);\n"
           "   float frag_alpha = fragColor.a + previousColor.a * (1.0 - fragColor.a);\n"
           "   gl_FragColor = vec4((1.0 - fragColor.a / max(frag_alpha, 1e-6)) * previousColor.rgb + fragColor.a / "
           "max(frag_alpha, 1e-6) * ((1.0 - previousColor.a) * fragColor.rgb + previousColor.a * fragColor.rgb), "
           "frag_alpha);\n}\n";
}

void TextSourceProviderPrecise::buildShader() {
    buildCornerShader(preciseFragmentShaderText());
}

void TextSourceProviderPrecise::generateTexture(int width, int height) {
    mPingPongTextures[0] = CreateTexture(width, height, true, nullptr);
    mPingPongTextures[1] = CreateTexture(width, height, true, nullptr);
}

void TextSourceProviderPrecise::swapTexture(bool clear) {
    if (!mRenderDestination) {
        return;
    }
    const int32_t old = mPreTextureIndex;
    mPreTextureIndex = 1 - old;
    if (clear) {
        OpenGLSuite* gl = Driver::GL();
        mRenderDestination->setTexture(mPingPongTextures[1 - old], false, true);
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        mRenderDestination->setTexture(mPingPongTextures[old], false, true);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    } else {
        mRenderDestination->setTexture(mPingPongTextures[old], false, true);
    }
}

bool TextSourceProviderPrecise::updateTextureWithCurrentFrameData(RenderManager* manager, GLTexture* out) {
    DrawFrame frame;
    bool result = false;
    if (!beginDraw(manager, out, frame, result)) {
        return result;
    }
    const bool drawable = mGlyphAtlas && !mTextRect.isEmpty();
    // The textures follow the destination size, not only glyph map rebuilds.
    const bool resized = mRenderDestination &&
                         (mRenderDestination->width() != frame.w || mRenderDestination->height() != frame.h);
    if (mPingPongTextures[0] != 0 && (resized || (drawable && (mDirtyFlags & kDirtyGlyphMap) != 0))) {
        deleteTextures();
    }
    if (mPingPongTextures[0] == 0) {
        delete mRenderDestination;
        mRenderDestination = nullptr;
        if (!drawable) {
            // Nothing to draw and nothing drawn before: texture 0, and no
            // framebuffer is bound to it.
            return endDraw(frame, false, out);
        }
        generateTexture(frame.w, frame.h);
    }
    if (!mRenderDestination) {
        mRenderDestination = new GLRenderDestination(
            frame.w, frame.h, static_cast<int>(mPingPongTextures[mPreTextureIndex]), false, -1);
    }
    frame.buffers->pushDestination(mRenderDestination);
    swapTexture(true);
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);

    bool drawn = false;
    if (drawable) {
        drawn = true;
        prepareAtlasTexture();
        buildVBO();
        if (!mShader || (mDirtyFlags & (kDirtyGlyphMap | kDirtyShader)) != 0) {
            buildShader();
        }
        mShader->useProgram();
        setDrawUniforms(frame);
        const size_t count = std::min(mIndices.size() / 6, static_cast<size_t>(std::max(mCharacterCount, 0)));
        for (size_t i = 0; i < count; ++i) {
            mShader->setUniformTexture("texture_pre", GL_TEXTURE_2D,
                                       static_cast<int>(mPingPongTextures[mPreTextureIndex]), 1);
            gl->glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_INT,
                               reinterpret_cast<const void*>(i * 6 * sizeof(uint32_t)));
            if (i + 1 < count) {
                // Both textures hold the same pixels but for those the
                // character just drew: only they are copied.
                int box[4];
                characterPixels(i, frame, box);
                gl->glActiveTexture(GL_TEXTURE1);
                gl->glBindTexture(GL_TEXTURE_2D, mPingPongTextures[mPreTextureIndex]);
                if (box[2] > 0 && box[3] > 0) {
                    gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, box[0], box[1], box[0], box[1], box[2], box[3]);
                }
                gl->glBindTexture(GL_TEXTURE_2D, 0);
                swapTexture(false);
            }
        }
        mShader->unuseProgram();
        releaseCornerState();
        // The texture read last is not left on unit 1.
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
    }
    return endDraw(frame, drawn, out);
}

}  // namespace Core
}  // namespace Orvanta
