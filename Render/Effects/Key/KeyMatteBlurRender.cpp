/*
 * Softens the alpha of a picture with a Gaussian whose offsets and weights are written as literals
 * into generated shader text. setBlurScale only records the size and marks the shader dirty; the
 * next draw builds it, runs a vertical pass into mIntermediate and then a horizontal one into the
 * bound destination. Both passes share one program, and finalPass picks what it writes. unprepare
 * drops the GL objects but keeps the size, so a later draw can build them again.
 */
#include "Effects/Key/KeyMatteBlurRender.h"

#include "Effects/Common/EffectQuad.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

const char* const kCopyFragment =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D srcTexture;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(srcTexture, textureCoords);\n"
    "}\n";

// Slot 0 is the centre and pair k takes slots 2k + 1 and 2k + 2, so three pairs need 7 slots. Both
// stages take the declaration from here because a varying array of different lengths would not
// link.
std::string coordinateArray(const GaussianKernel& kernel) {
    return "varying highp vec2 blurCoordinates[" + std::to_string(2 * kernel.varyingPairs() + 1) + "];\n";
}

// The alpha read at a coordinate expression, both ways from the centre.
std::string alphaPair(const std::string& plus, const std::string& minus, float weight) {
    // The kernel is symmetric, so one weight serves the reads on both sides.
    return "    sum += (texture2D(texture_d1n, " + plus + ").a + texture2D(texture_d1n, " + minus +
           ").a) * " + GaussianKernel::glslFloat(weight) + ";\n";
}

}  // namespace

KeyMatteBlurRender::~KeyMatteBlurRender() {
    delete mShader;
    delete mIntermediate;
}

void KeyMatteBlurRender::setBlurScale(float pixels) {
    const float requested = GaussianKernel::roundSize(pixels);
    // A first request of 2 pixels also returns here, as the fields start with that size; mDirty
    // starts true, so the shader is still built.
    if (requested == mRequested) {
        return;
    }
    mRequested = requested;
    mSigma = requested;
    mSampleRadius = GaussianKernel::sampleRadius(requested);
    mDirty = true;
}

void KeyMatteBlurRender::unprepare() {
    delete mShader;
    mShader = nullptr;
    delete mIntermediate;
    mIntermediate = nullptr;
    mDirty = true;
}

std::string KeyMatteBlurRender::vertexFunction(const GaussianKernel& kernel) {
    // Without a radius there are no pairs to write, and the quad's own vertex shader goes with the
    // copy fragment.
    if (kernel.radius < 1) {
        return EffectQuad::kVertexShader;
    }
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "varying highp vec2 textureCoords;\n" +
        coordinateArray(kernel) +
        "void main() {\n"
        "    highp vec2 texel = texelOffset / viewSize;\n"
        "    textureCoords = inCoords;\n"
        "    blurCoordinates[0] = inCoords;\n";
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        // The offset is in texels along the pass direction: texelOffset (0, 1) on a height of 200
        // makes texel.y 0.005, and a pair offset of 1.5 moves the read by 0.0075.
        const std::string step = "texel * " + GaussianKernel::glslFloat(kernel.pairOffsets[k]);
        text += "    blurCoordinates[" + std::to_string(2 * k + 1) + "] = inCoords + " + step + ";\n";
        text += "    blurCoordinates[" + std::to_string(2 * k + 2) + "] = inCoords - " + step + ";\n";
    }
    text +=
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    return text;
}

std::string KeyMatteBlurRender::fragmentFunction(const GaussianKernel& kernel) {
    if (kernel.radius < 1) {
        return kCopyFragment;
    }
    std::string text =
        "uniform sampler2D texture_d1n;\n"
        "uniform sampler2D srcTexture;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "uniform float finalPass;\n"
        "varying highp vec2 textureCoords;\n" +
        coordinateArray(kernel) +
        "void main() {\n"
        "    float sum = texture2D(texture_d1n, blurCoordinates[0]).a * " +
        GaussianKernel::glslFloat(kernel.weights[0]) + ";\n";
    // These pairs read at coordinates the vertex stage has worked out, in the same slot order as
    // in vertexFunction.
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        text += alphaPair("blurCoordinates[" + std::to_string(2 * k + 1) + "]",
                          "blurCoordinates[" + std::to_string(2 * k + 2) + "]", kernel.pairWeights[k]);
    }
    // Pairs that got no varying are worked out per pixel. With 5 pairs of which 3 are varyings,
    // this loop writes pairs 3 and 4, so no pair is lost or counted twice.
    if (kernel.pairCount() > kernel.varyingPairs()) {
        text += "    vec2 singlStepOffset = texelOffset / viewSize;\n";
        for (size_t k = kernel.varyingPairs(); k < kernel.pairCount(); ++k) {
            const std::string step = "singlStepOffset * " + GaussianKernel::glslFloat(kernel.pairOffsets[k]);
            text += alphaPair("blurCoordinates[0] + " + step, "blurCoordinates[0] - " + step,
                              kernel.pairWeights[k]);
        }
    }
    // With finalPass 0 the sum fills all four channels, and the next pass reads it back from
    // alpha. With 1 the colour comes from the source unchanged and only alpha is the sum.
    text +=
        "    vec4 srcColor = texture2D(srcTexture, textureCoords);\n"
        "    gl_FragColor = mix(vec4(sum), vec4(srcColor.rgb, sum), finalPass);\n"
        "}\n";
    return text;
}

void KeyMatteBlurRender::drawPass(EffectQuad& quad, float offsetX, float offsetY, float finalPass,
                                  unsigned int texture, unsigned int source, const Vec2i& size) {
    mShader->setUniform2f("texelOffset", offsetX, offsetY);
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform1f("finalPass", finalPass);
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(texture), 0);
    mShader->setUniformTexture("srcTexture", GL_TEXTURE_2D, static_cast<int>(source), 1);
    quad.drawFan();
}

void KeyMatteBlurRender::draw(EffectQuad& quad, const Vec2i& size, unsigned int source,
                              GLFrameBufferManager* buffers) {
    if (source == 0 || size.x <= 0 || size.y <= 0) {
        return;
    }
    // The kernel is part of the shader text, so a new size needs a new program and not just new
    // uniforms.
    if (mDirty || !mShader) {
        delete mShader;
        const GaussianKernel kernel = GaussianKernel::make(mSigma, mSampleRadius);
        mShader = EffectQuad::newShader(fragmentFunction(kernel), vertexFunction(kernel));
        mDirty = false;
    }
    OpenGLSuite* gl = Driver::GL();
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    quad.bind(*mShader);
    // Both stages fall back to the copy at a radius below 1. When only the stack is absent the
    // blur program stays in use, but the zero offsets below put its reads on the pixel itself.
    if (mSampleRadius < 1 || !buffers) {
        // Without a blur (or a stack for its first pass) the matte is copied.
        mShader->setUniform1f("flip", 1.0f);
        drawPass(quad, 0.0f, 0.0f, 1.0f, source, source, size);
    } else {
        // The intermediate is kept between draws and has to match the size, since both passes take
        // their texel step from it.
        if (mIntermediate && (mIntermediate->width() != size.x || mIntermediate->height() != size.y)) {
            delete mIntermediate;
            mIntermediate = nullptr;
        }
        if (!mIntermediate) {
            mIntermediate = new GLRenderDestination(size.x, size.y, -1, true, -1);
        }
        buffers->pushDestination(mIntermediate);
        // The vertical pass reads the source's alpha. Its srcTexture read has no effect on the
        // result because finalPass is 0.
        drawPass(quad, 0.0f, 1.0f, 0.0f, source, source, size);
        buffers->popDestination(false);
        // The pop has brought back the caller's destination, so this clears that one and not the
        // intermediate the next pass reads.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        drawPass(quad, 1.0f, 0.0f, 1.0f, mIntermediate->texture(), source, size);
    }
    quad.unbind(*mShader);
    // Both passes bind units 0 and 1. Unit 0 is cleared last so that it is the active one
    // afterwards.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta
