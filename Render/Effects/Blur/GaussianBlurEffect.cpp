/*
 * Turns a size and an optional tint into one generated GLSL program and runs it twice per draw,
 * once for each axis. The setters and the per-frame list only change the stored values and mark
 * the program dirty; drawSelf builds it again before use, so prepareForFrame has to come first for
 * an animated size to take effect. The target's own texture doubles as scratch space: an untinted
 * draw may first leave an alpha-weighted copy there, the vertical pass reads that copy while
 * writing the intermediate texture, and the horizontal pass puts the result back over it.
 */
#include "Effects/Blur/GaussianBlurEffect.h"

#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/DestinationBorrow.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

const char* const kCopyFragment =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(texture_d1n, textureCoords);\n"
    "}\n";

// Keeps only the source's alpha, so a tint still replaces the colour when the radius is too small
// to blur.
const char* const kTintedCopyFragment =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform vec4 color;\n"
    "void main() {\n"
    "    gl_FragColor = vec4(color.rgb, texture2D(texture_d1n, textureCoords).a);\n"
    "}\n";

// The source with its colour weighted by alpha, for the passes to read.
const char* const kPremultiplyFragment =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    vec4 c = texture2D(texture_d1n, textureCoords);\n"
    "    gl_FragColor = vec4(c.rgb * c.a, c.a);\n"
    "}\n";

// One coordinate for the centre and two for each pair, so 3 varying pairs declare 7 entries. Both
// stages take the text from here because a varying array must have the same size in each for the
// program to link.
std::string coordinatesDeclaration(const GaussianKernel& kernel) {
    return "varying highp vec2 blurCoordinates[" + std::to_string(2 * kernel.varyingPairs() + 1) + "];\n";
}

}  // namespace

// Nil is the untinted state, which later selects the fragment stage that blurs colour as well as
// alpha.
GaussianBlurEffect::GaussianBlurEffect(RenderLayer* layer) : EffectFrame(layer) {
    mColor.setNil();
}

GaussianBlurEffect::GaussianBlurEffect(RenderManager* manager, bool useNewDestination)
    : EffectFrame(manager, useNewDestination) {
    mColor.setNil();
}

// The intermediate texture and the premultiply shader keep their null defaults, so the two objects
// never delete the same GL name. mDirty also starts true, and the copy generates its own program
// on its first draw.
GaussianBlurEffect::GaussianBlurEffect(const GaussianBlurEffect& other)
    : EffectFrame(other),
      mSizes(other.mSizes),
      mColor(other.mColor),
      mSampleRadius(other.mSampleRadius),
      mSize(other.mSize) {
    deleteShader();
}

GaussianBlurEffect::~GaussianBlurEffect() {
    delete mPremultiplyShader;
    deleteIntermediate();
}

// The comparison is made after scaling and rounding, so an animation whose steps round to the same
// size does not recompile the shader on every frame. Radius and size change together because the
// kernel is made from both.
void GaussianBlurEffect::setBlurScale(float pixels) {
    const float size = GaussianKernel::roundSize(scaleByRatio(pixels));
    if (size == mSize) {
        return;
    }
    mSize = size;
    mSampleRadius = GaussianKernel::sampleRadius(size);
    mDirty = true;
}

void GaussianBlurEffect::setColor(const Color& color) {
    if (color == mColor) {
        return;
    }
    mColor = color;
    mDirty = true;
}

// Passing the current texture again changes only who owns it; nothing is deleted. The recorded
// size is reset because the size of a texture handed in is not known here.
void GaussianBlurEffect::setTempTex(unsigned int texture, bool owned) {
    if (texture != mIntermediate) {
        deleteIntermediate();
    }
    mIntermediate = texture;
    mOwnsIntermediate = owned;
    mIntermediateSize = Vec2i();
}

void GaussianBlurEffect::addAnimation(float pixels) {
    mSizes.push_back(pixels);
}

void GaussianBlurEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    EffectData::readNumbers(json, config, log, mSizes);
}

// The empty check keeps recordIndex from choosing an entry in a list that has none; without a list
// the size set by the owner stays in force.
void GaussianBlurEffect::prepareForFrame(const TimeUnit& time) {
    EffectFrame::prepareForFrame(time);
    if (!mSizes.empty()) {
        setBlurScale(mSizes[recordIndex(time, mSizes.size())]);
    }
}

// Works from the list entry of the asked frame and leaves mSize alone, so asking about another
// frame does not dirty the shader. The radius is in scaled pixels and is divided by the ratio to
// return template pixels: radius 4 at ratio 0.5 gives (2 + 4) / 0.5 = 12.
bool GaussianBlurEffect::localReach(long frame, float& pixels) {
    const float size = mSizes.empty() ? mSize
                                      : GaussianKernel::roundSize(scaleByRatio(
                                            mSizes[EffectData::recordIndex(frame, mSizes.size())]));
    pixels = (2.0f + static_cast<float>(GaussianKernel::sampleRadius(size))) / scaleByRatio(1.0f);
    return true;
}

// Sizes, tint and radius survive, so a later draw can rebuild everything from them; mDirty is
// raised because the program they produced is gone.
void GaussianBlurEffect::unprepare() {
    deleteShader();
    delete mPremultiplyShader;
    mPremultiplyShader = nullptr;
    mDirty = true;
    deleteIntermediate();
    EffectFrame::unprepare();
}

// A borrowed texture is only forgotten, while an owned one is also deleted from GL. The fields are
// cleared in both cases, which makes a second call harmless.
void GaussianBlurEffect::deleteIntermediate() {
    if (mIntermediate != 0 && mOwnsIntermediate) {
        GLuint name = mIntermediate;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    mIntermediate = 0;
    mOwnsIntermediate = false;
    mIntermediateSize = Vec2i();
}

// A borrowed texture is accepted whatever its size, since replacing it would break the arrangement
// with its owner. An owned one is reused until the working size changes.
void GaussianBlurEffect::prepareIntermediate(const Vec2i& size) {
    if (mIntermediate != 0 && (!mOwnsIntermediate || mIntermediateSize == size)) {
        return;
    }
    deleteIntermediate();
    mIntermediate = CreateTexture(size.x, size.y, true, nullptr);
    mOwnsIntermediate = true;
    mIntermediateSize = size;
}

// The flip uniform must not be zero: 1 leaves y as it is, and -1 gives 1 - y, so 0.25 becomes
// 0.75. singleStepOffset is one texel along the axis of the pass; texelOffset (0, 1) with a 200 x
// 100 view gives (0, 0.01).
std::string GaussianBlurEffect::vertexFunction(const GaussianKernel& kernel) {
    if (kernel.radius < 1) {
        return EffectQuad::kVertexShader;
    }
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 inCoords;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "uniform lowp float flip;\n"
        "varying highp vec2 textureCoords;\n";
    text += coordinatesDeclaration(kernel);
    text +=
        "void main() {\n"
        "    highp vec2 coords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
        "    highp vec2 singleStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n"
        "    blurCoordinates[0] = coords;\n";
    // Pair k takes entries 2k + 1 and 2k + 2, one on each side of the centre, so pair 1 fills 3
    // and 4. fragmentFunction reads the same indices, and the two loops must stay in step.
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        const std::string offset = GaussianKernel::glslFloat(kernel.pairOffsets[k]);
        text += "    blurCoordinates[" + std::to_string(2 * k + 1) + "] = coords + singleStepOffset * " + offset + ";\n";
        text += "    blurCoordinates[" + std::to_string(2 * k + 2) + "] = coords - singleStepOffset * " + offset + ";\n";
    }
    text +=
        "    textureCoords = coords;\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    return text;
}

// Weights and offsets are written into the text as constants, which is why a new size needs a new
// program and not just new uniforms.
std::string GaussianBlurEffect::fragmentFunction(const GaussianKernel& kernel, bool tinted) {
    if (kernel.radius < 1) {
        return tinted ? kTintedCopyFragment : kCopyFragment;
    }
    std::string text =
        "uniform sampler2D texture_d1n;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n"
        "uniform vec4 color;\n"
        "varying highp vec2 textureCoords;\n";
    text += coordinatesDeclaration(kernel);
    // The passes read alpha-weighted colour (weighted here when the source
    // was not weighted beforehand); the first (vertical) pass keeps the
    // sums, the second divides once. A tint needs alpha only.
    if (tinted) {
        text +=
            "float tap(highp vec2 at) {\n"
            "    return texture2D(texture_d1n, at).a;\n"
            "}\n"
            "void main() {\n"
            "    float sum = tap(blurCoordinates[0]) * " +
            GaussianKernel::glslFloat(kernel.weights[0]) + ";\n";
    } else {
        // With premultiply at 1 the mix yields the texel's alpha and weights its colour; at 0 it
        // yields 1 and leaves colour that is already weighted unchanged.
        text +=
            "uniform float premultiply;\n"
            "vec4 tap(highp vec2 at) {\n"
            "    vec4 c = texture2D(texture_d1n, at);\n"
            "    return vec4(c.rgb * mix(1.0, c.a, premultiply), c.a);\n"
            "}\n"
            "void main() {\n"
            "    vec4 sum = tap(blurCoordinates[0]) * " +
            GaussianKernel::glslFloat(kernel.weights[0]) + ";\n";
    }
    const std::string extra = ")";
    for (size_t k = 0; k < kernel.varyingPairs(); ++k) {
        text += "    sum += (tap(blurCoordinates[" + std::to_string(2 * k + 1) + "]" + extra + " + tap(blurCoordinates[" +
                std::to_string(2 * k + 2) + "]" + extra + ") * " + GaussianKernel::glslFloat(kernel.pairWeights[k]) +
                ";\n";
    }
    // Pairs beyond the varyings have their coordinates computed per fragment from the centre one,
    // so a large radius is not limited by the number of varyings.
    if (kernel.pairCount() > kernel.varyingPairs()) {
        text += "    highp vec2 singlStepOffset = vec2(texelOffset.x / viewSize.x, texelOffset.y / viewSize.y);\n";
        for (size_t k = kernel.varyingPairs(); k < kernel.pairCount(); ++k) {
            const std::string offset = GaussianKernel::glslFloat(kernel.pairOffsets[k]);
            text += "    sum += (tap(blurCoordinates[0] + singlStepOffset * " + offset + extra +
                    " + tap(blurCoordinates[0] - singlStepOffset * " + offset + extra + ") * " +
                    GaussianKernel::glslFloat(kernel.pairWeights[k]) + ";\n";
        }
    }
    if (tinted) {
        // Both passes can write the tint, because the second reads back only the alpha of the
        // first.
        text += "    gl_FragColor = vec4(color.rgb, sum);\n";
    } else {
        // A zero texelOffset.x marks the vertical pass. Dividing there would lose the weights that
        // the horizontal pass still needs. In the second pass a red sum of 0.25 with alpha 0.5
        // returns to 0.5, and zero alpha becomes transparent black instead of a division by zero.
        text +=
            "    if (texelOffset.x == 0.0) {\n"
            "        gl_FragColor = sum;\n"
            "    } else if (sum.a > 0.0) {\n"
            "        gl_FragColor = vec4(clamp(sum.rgb / sum.a, 0.0, 1.0), sum.a);\n"
            "    } else {\n"
            "        gl_FragColor = vec4(0.0);\n"
            "    }\n";
    }
    text += "}\n";
    return text;
}

// Only whether the colour is nil shapes the text; its value reaches the shader as a uniform at
// draw time.
void GaussianBlurEffect::rebuildShader() {
    const GaussianKernel kernel = GaussianKernel::make(mSize, mSampleRadius);
    const bool tinted = !mColor.isNil();
    setShader(fragmentFunction(kernel, tinted), vertexFunction(kernel));
    mDirty = false;
}

void GaussianBlurEffect::drawSelf(GLTexture input, const TimeUnit&) {
    if (input.id == 0) {
        return;
    }
    mQuad.create();
    if (mDirty || !mShader) {
        rebuildShader();
    }
    OpenGLSuite* gl = Driver::GL();
    const bool tinted = !mColor.isNil();
    // The copy needs one draw and no intermediate texture, so it runs before a destination is
    // looked up and works without one.
    if (mSampleRadius < 1) {
        mQuad.draw(*mShader, input, [&](GLShader& shader) { shader.setUniform4f("color", mColor); });
        return;
    }
    // The manager's current destination comes first; the effect's own one is a fallback for use
    // without a layer. The error is logged once per object, not on every frame.
    GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
    GLRenderDestination* target = buffers ? buffers->currentDestination() : nullptr;
    if (!target && mUseNewDestination) {
        target = mDestination;
    }
    if (!target || target->texture() == 0) {
        if (!mReportedNoDestination) {
            DNLogError("Gaussian blur has no destination to draw its passes into");
            mReportedNoDestination = true;
        }
        return;
    }
    const Vec2i size = workingSize();
    prepareIntermediate(size);

    // Colour is weighted by alpha before the first pass reads it, so that
    // its merged bilinear reads mix weighted colour. A tint needs alpha
    // only, and a source that is the target's own texture is weighted tap
    // by tap instead.
    GLTexture first = input;
    // Weighting draws into the target's texture, so it is ruled out when that texture is also the
    // input: GL leaves reading and writing one texture in the same draw undefined.
    const bool weightFirst = !tinted && input.id != target->texture();
    if (weightFirst) {
        if (!mPremultiplyShader) {
            mPremultiplyShader = EffectQuad::newShader(kPremultiplyFragment);
        }
        // Without the weighted copy the first pass would read whatever the target held before, so
        // a failed draw ends here.
        if (!mQuad.draw(*mPremultiplyShader, input)) {
            return;
        }
        first.id = target->texture();
        first.flip = false;
    }

    // Each pass has to replace what it draws over; blending would mix the partial sums with old
    // contents.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    // The intermediate texture takes the target's place so that the vertical pass can read the
    // target's own texture without feeding back into itself.
    DestinationBorrow borrow(target);
    borrow.retarget(mIntermediate);
    mQuad.bind(*mShader);
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform2f("texelOffset", 0.0f, 1.0f);
    if (tinted) {
        mShader->setUniform4f("color", mColor);
    }
    mShader->setUniform1f("premultiply", weightFirst ? 0.0f : 1.0f);
    mShader->setUniform1f("flip", EffectQuad::flipValue(first));
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(first.id), 0);
    mQuad.drawFan();

    // The target's texture must be attached again before the intermediate one can be read.
    // Clearing removes the weighted copy that may have been left there.
    borrow.giveBack();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // The intermediate picture is already weighted and upright, so this pass neither weights nor
    // flips it again.
    mShader->setUniform2f("texelOffset", 1.0f, 0.0f);
    mShader->setUniform1f("premultiply", 0.0f);
    mShader->setUniform1f("flip", 1.0f);
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(mIntermediate), 0);
    mQuad.drawFan();

    mQuad.unbind(*mShader);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta

// All five names create the same class, so matchName returns "DN_Gaussian_Blur" whichever one a
// template used. The class name is fully qualified because these lines stand outside the
// namespaces.
DN_REGISTER_EFFECT(GaussianBlurEffectHelper, "DN_Gaussian_Blur", Orvanta::Core::GaussianBlurEffect)
DN_REGISTER_EFFECT(FastBlurEffect, "ADBE Fast Blur", Orvanta::Core::GaussianBlurEffect)
DN_REGISTER_EFFECT(FastBoxBlurEffect, "ADBE Box Blur2", Orvanta::Core::GaussianBlurEffect)
DN_REGISTER_EFFECT(AEGaussianBlurEffect, "ADBE Gaussian Blur 2", Orvanta::Core::GaussianBlurEffect)
DN_REGISTER_EFFECT(AEGaussianBlurEffectOld, "ADBE Gaussian Blur", Orvanta::Core::GaussianBlurEffect)
