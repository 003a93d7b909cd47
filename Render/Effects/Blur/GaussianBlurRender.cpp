/*
 * Writes the shader text for a two-pass Gaussian blur and runs it. The scale settings give one
 * kernel, from which both stages are generated, and draw builds a new shader only when a setting
 * has changed or none exists yet. draw filters the source along y into the intermediate texture,
 * then filters that along x into the target, using one program whose uniforms are switched between
 * the passes. The vertex buffer and the shader are made by the first draw that needs them and kept
 * for later ones.
 */
#include "Effects/Blur/GaussianBlurRender.h"

#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Common/EffectQuad.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// Two triangles of (x, y, u, v).
const float kTriangles[24] = {
    1,  -1, 1, 0,  //
    1,  1,  1, 1,  //
    -1, 1,  0, 1,  //
    -1, 1,  0, 1,  //
    -1, -1, 0, 0,  //
    1,  -1, 1, 0,  //
};

const char* const kCopyVertex = EffectQuad::kUvVertexShader;

// Pairs with kCopyVertex: both stage functions test the same radius <= 0, so the two copy stages
// are used together and never mixed with a generated one.
const char* const kCopyFragment =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(videoTexture, uv);\n"
    "}\n";

}  // namespace

GaussianBlurRender::GaussianBlurRender(bool lumaThreshold) : mLumaThreshold(lumaThreshold) {}

GaussianBlurRender::~GaussianBlurRender() {
    delete mShader;
    // A name of 0 means draw never created that object. The driver is asked for only when
    // something has to be deleted, and the GL context must then be current.
    if (mVertexBuffer != 0 || mIntermediate != 0) {
        OpenGLSuite* gl = Driver::GL();
        if (mVertexBuffer != 0) {
            gl->glDeleteBuffers(1, &mVertexBuffer);
        }
        if (mIntermediate != 0) {
            gl->glDeleteTextures(1, &mIntermediate);
        }
    }
}

void GaussianBlurRender::setBlurScale(float pixels) {
    // The rounded size is compared, so a change that rounds to the current scale keeps the
    // compiled shader.
    if (GaussianKernel::roundSize(pixels) == mBlurScale) {
        return;
    }
    calculateSampleRadiusAndSigmaFromPixel(pixels);
    mRebuild = true;
}

// Updates the three values together, as kernel() needs a matching sigma and radius. It leaves
// mRebuild alone; setBlurScale is what schedules the new shader.
void GaussianBlurRender::calculateSampleRadiusAndSigmaFromPixel(float pixels) {
    BlurPassSupport::scaleFromPixels(pixels, mSigma, mBlurScale, mSampleRadius);
}

void GaussianBlurRender::setPremultiplied(bool premultiplied) {
    if (premultiplied != mPremultiplied) {
        mPremultiplied = premultiplied;
        mRebuild = true;
    }
}

int GaussianBlurRender::radius() const {
    return static_cast<int>(mBlurScale);
}

// Made again from the stored settings on each call. Both stage functions call it, so the settings
// must not change between them: varying arrays of different lengths would stop the program from
// linking.
GaussianKernel GaussianBlurRender::kernel() const {
    return GaussianKernel::make(mSigma, mSampleRadius);
}

std::string GaussianBlurRender::getVertexFunction() const {
    const GaussianKernel blur = kernel();
    if (blur.radius <= 0) {
        return kCopyVertex;
    }
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 input_uv;\n"
        "varying highp vec2 uv;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "uniform lowp float flip;\n";
    text += BlurPassSupport::coordinatesDeclaration(blur);
    text +=
        "void main() {\n"
        "    highp vec2 coords = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n";
    text += BlurPassSupport::vertexCoordinates(blur, "input_uv");
    text +=
        "    uv = coords;\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    return text;
}

std::string GaussianBlurRender::getFragmentFunction() const {
    const GaussianKernel blur = kernel();
    if (blur.radius <= 0) {
        return kCopyFragment;
    }
    std::string text =
        "varying highp vec2 uv;\n"
        "uniform sampler2D videoTexture;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "uniform float threshold;\n"
        "uniform int premultiply;\n";
    text += BlurPassSupport::coordinatesDeclaration(blur);
    // readTexture is declared ahead of main and defined after it, because GLSL requires a
    // declaration before the calls that fragmentSums writes. Alpha weighting and keying happen
    // inside it, on each sample before the weighted sum.
    text +=
        "vec4 readTexture(sampler2D tex, highp vec2 at);\n"
        "const vec3 lumaWeight = vec3(0.299, 0.587, 0.114);\n"
        "void main() {\n";
    text += BlurPassSupport::fragmentSums(
        blur, [](const std::string& at) { return "readTexture(videoTexture, " + at + ")"; });
    text +=
        "    gl_FragColor = sum;\n"
        "}\n"
        "vec4 readTexture(sampler2D tex, highp vec2 at) {\n"
        "    vec4 color = texture2D(tex, at);\n"
        "    if (premultiply == 1) {\n"
        "        color.rgb *= color.a;\n"
        "    }\n";
    if (mLumaThreshold) {
        // With a threshold uniform of 0.7, a luma up to 0.70 becomes transparent black, 0.705
        // keeps half of the colour and 0.71 or more keeps it all.
        text +=
            "    float v = dot(color.rgb, lumaWeight);\n"
            "    float alpha = smoothstep(threshold, threshold + 0.01, v);\n"
            "    return mix(vec4(0.0), color, alpha);\n";
    } else {
        text += "    return color;\n";
    }
    text += "}\n";
    return text;
}

void GaussianBlurRender::draw(GLRenderDestination* destination, const Vec2i& size, GLTexture source,
                              unsigned int target, float threshold) {
    // Attaching the target first tests the destination, so an unusable one returns before any
    // texture, buffer or shader is touched.
    if (!BlurPassSupport::attach(destination, target)) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    BlurPassSupport::followSize(mIntermediate, mIntermediateSize, size);
    if (mRebuild || !mShader) {
        delete mShader;
        mShader = BlurPassSupport::newShader(getVertexFunction(), getFragmentFunction());
        mRebuild = false;
    }
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kTriangles), kTriangles, GL_DYNAMIC_DRAW);
    }

    BlurPassSupport::attach(destination, mIntermediate);
    gl->glViewport(0, 0, size.x, size.y);
    mShader->useProgram();
    // Without a usable program nothing is drawn, but the target is attached again, so the caller
    // finds the destination in the same state as after a full draw.
    if (mShader->program() == 0) {
        BlurPassSupport::attach(destination, target);
        return;
    }
    BlurPassSupport::bindQuad(*mShader, mVertexBuffer);
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    // A step of one texel along y: at a height of 100, offset 1 moves v by 0.01.
    mShader->setUniform2f("texelOffset", 0.0f, 1.0f);
    // The argument is inverted, so a larger one lets more through: 0.3 keys at luma 0.7, and 0
    // keys at 1.0.
    mShader->setUniform1f("threshold", 1.0f - threshold);
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
    mShader->setUniform1f("flip", source.flip ? -1.0f : 1.0f);
    mShader->setUniform1i("premultiply", mPremultiplied ? 0 : 1);
    gl->glDrawArrays(GL_TRIANGLES, 0, 6);

    // The intermediate must leave the framebuffer before it is sampled, since GL leaves reading a
    // texture while drawing into it undefined.
    BlurPassSupport::attach(destination, target);
    mShader->setUniform2f("texelOffset", 1.0f, 0.0f);
    // No luma is below -0.99, so smoothstep gives 1 and the second pass keys nothing out.
    mShader->setUniform1f("threshold", -1.0f);
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(mIntermediate), 0);
    mShader->setUniform1f("flip", 1.0f);
    // The first pass has already weighted the colour. Doing it again would turn a white pixel of
    // alpha 0.5 from 0.5 into 0.25.
    mShader->setUniform1i("premultiply", 0);
    gl->glDrawArrays(GL_TRIANGLES, 0, 6);

    BlurPassSupport::unbindQuad(*mShader);
}

}  // namespace Core
}  // namespace Orvanta
