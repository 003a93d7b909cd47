/*
 * Blurs cheaply by working on a shrunken copy of the picture. plan() turns strength into the
 * shrink factor and radius into the size of the Gaussian. drawSelf then has createMipmap draw the
 * input small, blurs that texture in place with a vertical and a horizontal pass, and draws it
 * enlarged into the destination. The renderers and textures are made on demand and dropped
 * together by releaseGL, after which a later draw makes them again.
 */
#include "Effects/Blur/FastBlur.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Common/DestinationBorrow.h"
#include "Effects/Common/EffectQuad.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Used when the kernel has no radius; both passes are then plain copies.
const char* const kBlurCopyFragment =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(videoTexture, uv);\n"
    "}\n";

}  // namespace

// ---- resize pass

const char* const FastBlur::ResizeRender::kVertexShader = EffectQuad::kUvVertexShader;

// Bilinear sampling with an eased fraction, on a grid of twice the target's size. Positions are
// pulled towards the nearer grid point (a fraction of 0.25 becomes 0.156, 0.5 stays), which
// softens the visible squares of plain bilinear enlargement.
const char* const FastBlur::ResizeRender::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform highp vec2 viewPort;\n"
    "uniform sampler2D videoTexture;\n"
    "vec4 ReadTexture2(sampler2D tex, highp vec2 pos, highp vec2 size) {\n"
    "    highp vec2 p = pos * size + 0.5;\n"
    "    highp vec2 i = floor(p);\n"
    "    highp vec2 t = fract(p);\n"
    "    p = i + t * t * (3.0 - 2.0 * t);\n"
    "    p = (p - 0.5) / size;\n"
    "    return texture2D(tex, p);\n"
    "}\n"
    "void main() {\n"
    "    gl_FragColor = ReadTexture2(videoTexture, uv, viewPort * 2.0);\n"
    "}\n";

FastBlur::ResizeRender::ResizeRender()
    : mShader(BlurPassSupport::newShader(kVertexShader, kFragmentShader)) {}

FastBlur::ResizeRender::~ResizeRender() {
    delete mShader;
}

// Draws the source into target at the given size. Target 0 means the destination as it stands:
// nothing is attached and the viewport is left alone, so the caller has to have set both.
void FastBlur::ResizeRender::draw(GLRenderDestination* destination, const Vec2i& size, unsigned int buffer,
                                  GLTexture source, unsigned int target) {
    mViewportSize = size;
    if (target != 0) {
        if (!BlurPassSupport::attach(destination, target)) {
            return;
        }
        Driver::GL()->glViewport(0, 0, size.x, size.y);
    }
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    BlurPassSupport::bindQuad(*mShader, buffer);
    mShader->setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
    mShader->setUniform1f("flip", source.flip ? -1.0f : 1.0f);
    Driver::GL()->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    BlurPassSupport::unbindQuad(*mShader);
}

// ---- blur pass

FastBlur::GaussianBlurRender::~GaussianBlurRender() {
    // The shader and the intermediate texture belong to this object; freeing the texture needs a
    // current GL context.
    delete mShader;
    if (mIntermediate != 0) {
        Driver::GL()->glDeleteTextures(1, &mIntermediate);
    }
}

void FastBlur::GaussianBlurRender::calculateSampleRadiusAndSigmaFromPixel(float pixels) {
    BlurPassSupport::scaleFromPixels(pixels, mSigma, mBlurScale, mSampleRadius);
}

// Sizes that round to the current one return early and keep the compiled shader. Otherwise the
// rebuild is only marked here and done in draw(), where the new texts are compiled.
void FastBlur::GaussianBlurRender::setBlurScale(float pixels) {
    if (GaussianKernel::roundSize(pixels) == mBlurScale) {
        return;
    }
    calculateSampleRadiusAndSigmaFromPixel(pixels);
    mRebuild = true;
}

// Derived anew from sigma and radius at each call, so that the vertex and fragment texts,
// generated separately, describe the same kernel.
GaussianKernel FastBlur::GaussianBlurRender::kernel() const {
    return GaussianKernel::make(mSigma, mSampleRadius);
}

std::string FastBlur::GaussianBlurRender::getVertexFunction() const {
    const GaussianKernel blur = kernel();
    if (blur.radius <= 0) {
        return EffectQuad::kPlainVertexShader;
    }
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec2 input_uv;\n"
        "varying highp vec2 uv;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n";
    // The fragment stage gets the same declarations from the same helper; the two have to agree
    // for the program to link.
    text += BlurPassSupport::coordinatesDeclaration(blur);
    text += "void main() {\n";
    text += BlurPassSupport::vertexCoordinates(blur, "input_uv");
    text +=
        "    uv = input_uv;\n"
        "    gl_Position = vec4(position, 0.0, 1.0);\n"
        "}\n";
    return text;
}

std::string FastBlur::GaussianBlurRender::getFragmentFunction() const {
    const GaussianKernel blur = kernel();
    if (blur.radius <= 0) {
        return kBlurCopyFragment;
    }
    std::string text =
        "varying highp vec2 uv;\n"
        "uniform sampler2D videoTexture;\n"
        "uniform float multiplier16bit;\n"
        "uniform highp vec2 texelOffset;\n"
        "uniform highp vec2 viewSize;\n";
    text += BlurPassSupport::coordinatesDeclaration(blur);
    // The vertical pass sums alpha-weighted colour and keeps the sums; the
    // horizontal pass sums those and divides once.
    text +=
        "vec4 tap(highp vec2 at) {\n"
        "    vec4 c = texture2D(videoTexture, at);\n"
        "    return texelOffset.x == 0.0 ? vec4(c.rgb * c.a, c.a) : c;\n"
        "}\n"
        "void main() {\n";
    // Each coordinate the helper writes is wrapped in tap(), so the choice between weighting by
    // alpha and reading stored sums is made in one place.
    text += BlurPassSupport::fragmentSums(blur, [](const std::string& at) { return "tap(" + at + ")"; });
    // Example: opaque white and transparent black at weight 0.5 each sum to colour 0.5 and alpha
    // 0.5; the division gives white at half alpha instead of grey. An alpha sum of 0 is kept out
    // of the division. The pass is recognised by texelOffset.x, so draw() has to send exactly 0
    // there for the vertical one.
    text +=
        "    if (texelOffset.x == 0.0) {\n"
        "        gl_FragColor = sum;\n"
        "    } else if (sum.a > 0.0) {\n"
        "        gl_FragColor = vec4(clamp(sum.rgb / sum.a, 0.0, 1.0), sum.a);\n"
        "    } else {\n"
        "        gl_FragColor = vec4(0.0);\n"
        "    }\n"
        "}\n";
    return text;
}

// Blurs source into target by way of the intermediate texture. The two may be the same texture, as
// in drawSelf, because the first pass only reads the source and the second only reads the
// intermediate.
void FastBlur::GaussianBlurRender::draw(GLRenderDestination* destination, const Vec2i& size,
                                        unsigned int buffer, unsigned int source, unsigned int target) {
    // Attached first as a test: if the target can't be used, nothing else is changed.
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
    BlurPassSupport::attach(destination, mIntermediate);
    gl->glViewport(0, 0, size.x, size.y);
    mShader->useProgram();
    if (mShader->program() == 0) {
        // The destination was switched to the intermediate above; the target is put back so the
        // caller doesn't go on with the wrong attachment.
        BlurPassSupport::attach(destination, target);
        return;
    }
    BlurPassSupport::bindQuad(*mShader, buffer);
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniform2f("texelOffset", 0.0f, 1.0f);
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(source), 0);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);

    // The viewport, program and quad carry over from the vertical pass, since both textures have
    // the same size.
    BlurPassSupport::attach(destination, target);
    mShader->setUniform2f("texelOffset", 1.0f, 0.0f);
    mShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(mIntermediate), 0);
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    BlurPassSupport::unbindQuad(*mShader);
}

// ---- effect

FastBlur::FastBlur(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Fast_Blur") {}

FastBlur::FastBlur(const FastBlur& other)
    : GeneralEffectBase(other), mBlurStrength(other.mBlurStrength), mBlurRadius(other.mBlurRadius) {
    FastBlur::loadParams();
}

FastBlur::~FastBlur() {
    releaseGL();
}

void FastBlur::loadParams() {
    mStrengthParam = bindParam(1);
    mRadiusParam = bindParam(2);
}

// 0 becomes 1, unlike in prepareForFrame, which lets 0 through. The limit is applied before the
// cast, so large unsigned values don't turn negative.
void FastBlur::setBlurStrength(unsigned int strength) {
    mBlurStrength = strength == 0 ? 1 : static_cast<int>(std::min<unsigned int>(strength, INT_MAX - 1));
}

void FastBlur::setBlurRadius(float radius) {
    if (std::isnan(radius)) {
        mBlurRadius = 0;
        return;
    }
    // 2147483520 is the largest float below 2^31; INT_MAX itself would round up to 2^31 and no
    // longer fit an int. NaN is handled above, as its conversion is undefined.
    mBlurRadius = static_cast<int>(std::max(static_cast<float>(INT_MIN), std::min(radius, 2147483520.0f)));
}

void FastBlur::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    if (mStrengthParam) {
        int32_t strength = mBlurStrength;
        GeneralEffectParam1::LoadParamValueForFrame(mStrengthParam, frame, &strength, true);
        if (strength < 0) {
            // Reported once per effect, not at every frame.
            if (!mReportedStrength) {
                DNLogWarn("%s: blur strength %d is below 0, taken as 0", matchName().c_str(), strength);
                mReportedStrength = true;
            }
            strength = 0;
        }
        mBlurStrength = std::min(strength, INT_MAX - 1);
    }
    if (mRadiusParam) {
        int32_t radius = mBlurRadius;
        GeneralEffectParam1::LoadParamValueForFrame(mRadiusParam, frame, &radius);
        mBlurRadius = radius;
    }
    if (!mBlur) {
        mBlur = new GaussianBlurRender();
    }
    if (!mResize) {
        mResize = new ResizeRender();
    }
    GeneralEffectBase::prepareForFrame(time);
}

// Chooses the shrink factor and the kernel size. The early returns hand back the plan as
// constructed, and drawSelf passes the input through when its factor is 0.
FastBlur::Plan FastBlur::plan(int strength, int radius, int scaledRadius) {
    Plan result;
    if (radius > 0 && scaledRadius == 0) {
        if (strength <= 0) {
            return result;
        }
        // The radius was set but vanished in the conversion to the working resolution. A light
        // blur remains: kernel size 1 and about half the usual factor, so strength 4 gives 2.5,
        // rounded to 3.
        result.factor = std::llround((static_cast<double>(strength) + 1.0) * 0.5);
        result.scale = 1;
    } else if (scaledRadius <= 0) {
        return result;
    } else {
        // Strength 4 with a scaled radius of 6 shrinks by 5 and blurs with size 6; strength 0
        // blurs at full size. The sum is made in 64 bits, so it can't overflow.
        result.factor = static_cast<int64_t>(strength) + 1;
        result.scale = scaledRadius;
    }
    // A negative strength would give a factor of 0 or less; 1 keeps the division in drawSelf
    // valid.
    result.factor = std::max<int64_t>(1, result.factor);
    return result;
}

unsigned int FastBlur::createMipmap(GLRenderDestination* destination, GLTexture source, const Vec2i& size) {
    // A strong shrink of a small picture can come out as 0, and a texture needs at least one pixel
    // a side.
    const Vec2i mipmap(std::max(1, size.x), std::max(1, size.y));
    BlurPassSupport::followSize(mMipmap, mMipmapSize, mipmap);
    if (!mResize) {
        mResize = new ResizeRender();
    }
    mQuad.create();
    mResize->draw(destination, mipmap, mQuad.buffer(), source, mMipmap);
    return mMipmap;
}

void FastBlur::drawSelf(GLTexture input, const TimeUnit&) {
    if (input.id == 0) {
        return;
    }
    const Vec2i size = workingSize();
    if (size.x <= 0 || size.y <= 0) {
        passThrough(input);
        return;
    }
    mQuad.create();
    GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
    GLRenderDestination* destination = buffers ? buffers->currentDestination() : nullptr;
    // The layer's current destination comes first; the effect's own one is only used when there is
    // none and mUseNewDestination is set.
    if (!destination && mUseNewDestination) {
        destination = mDestination;
    }
    if (!destination) {
        if (!mReportedNoDestination) {
            DNLogError("%s has no destination to draw into", matchName().c_str());
            mReportedNoDestination = true;
        }
        return;
    }
    RenderManager* manager = ratioManager();
    const int scaledRadius =
        manager ? manager->renderSettings().convertByResolutionRatio(mBlurRadius) : mBlurRadius;
    const Plan chosen = plan(mBlurStrength, mBlurRadius, scaledRadius);
    if (chosen.factor == 0) {
        passThrough(input);
        return;
    }
    if (!mBlur) {
        mBlur = new GaussianBlurRender();
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    // The next passes attach their own textures to the destination. It is given back before the
    // enlarging draw, which attaches nothing and so lands in whatever the destination then holds.
    DestinationBorrow borrow(destination);
    // Whole division: 1920 x 1080 by 5 gives 384 x 216, and 3 by 5 gives 0. createMipmap raises
    // that to 1, which is why the blur below takes mMipmapSize and not this value.
    const Vec2i mipmapSize(static_cast<int>(size.x / chosen.factor),
                           static_cast<int>(size.y / chosen.factor));
    const unsigned int mipmap = createMipmap(destination, input, mipmapSize);
    mBlur->setBlurScale(static_cast<float>(chosen.scale));
    mBlur->draw(destination, mMipmapSize, mQuad.buffer(), mipmap, mipmap);
    borrow.giveBack();
    // The passes left the viewport at the small size, and a draw with target 0 doesn't set it.
    gl->glViewport(0, 0, size.x, size.y);
    GLTexture small;
    small.id = mipmap;
    mResize->draw(destination, size, mQuad.buffer(), small, 0);
    passThrough(GLTexture());
}

// Pointers and ids are cleared as they are freed, so a second call, such as the destructor's after
// unprepare(), finds nothing to free twice.
void FastBlur::releaseGL() {
    delete mBlur;
    mBlur = nullptr;
    delete mResize;
    mResize = nullptr;
    mQuad.release();
    if (mMipmap != 0) {
        Driver::GL()->glDeleteTextures(1, &mMipmap);
        mMipmap = 0;
    }
    // Reset along with the texture, so the recorded size doesn't describe one that is gone.
    mMipmapSize = Vec2i();
}

void FastBlur::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FastBlurHelper, "DN_Fast_Blur", Orvanta::Core::FastBlur)
