/*
 * Keys the layer by a threshold, blurs it into a pyramid, sums the levels into one glow texture
 * and blends that over the input. prepareForFrame() has to run before drawSelf(), because it loads
 * the values and creates the merge and blend passes, without which drawSelf() returns. The pyramid
 * and the glow texture are cached between frames and replaced when the working size changes. After
 * releaseGL() the next prepare and draw build everything again.
 */
#include "Effects/Stylize/GlowEffect.h"

#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Blur/GaussianBlurPyramid.h"
#include "Effects/Common/DestinationBorrow.h"
#include "Effects/Stylize/MergeRender.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

GlowEffect::GlowEffect(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Glow") {}

// The raw pointers to GL objects start at null here, so two copies do not delete the same texture
// or pass.
GlowEffect::GlowEffect(const GlowEffect& other) : GeneralEffectBase(other) {
    GlowEffect::loadParams();
}

GlowEffect::~GlowEffect() {
    releaseGL();
}

void GlowEffect::loadParams() {
    mThresholdParam = bindParam(1);
    mNearParam = bindParam(2);
    mIntensityParam = bindParam(3);
    mModeParam = bindParam(4);
}

void GlowEffect::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mModeParam, frame, &mBlendMode, true);
    GeneralEffectParam1::LoadParamValueForFrame(mThresholdParam, frame, &mThreshold, true);
    GeneralEffectParam1::LoadParamValueForFrame(mIntensityParam, frame, &mIntensity, true);
    GeneralEffectParam1::LoadParamValueForFrame(mNearParam, frame, &mNearWeight, true);
    if (!mBlend) {
        mBlend = new BlendRender();
    }
    if (!mMerge) {
        mMerge = new MergeRender();
    }
    GeneralEffectBase::prepareForFrame(time);
}

GaussianBlurPyramid* GlowEffect::getPyramid(int width, int height) {
    if (mPyramid && mPyramid->width() == width && mPyramid->height() == height) {
        return mPyramid;
    }
    delete mPyramid;
    mPyramid = new GaussianBlurPyramid(width, height, 10, 5);
    return mPyramid;
}

// With count 5, intensity 0.5 and near weight 0.5 the multipliers are 0.25, 0.24, 0.27, 0.34 and
// 0.45: f falls from 1 to 1/count, which shifts the sum from the near term to the wider levels.
void GlowEffect::ComputeWeights(std::vector<float>& weights, int count, float intensity, float nearWeight) {
    if (count < 0) {
        count = 0;
    }
    weights.assign(2 * static_cast<size_t>(count), 0.0f);
    if (count == 0) {
        return;
    }
    const float d = static_cast<float>(1.0 / count);
    const float e = 1 + d;
    for (int i = 0; i < count; ++i) {
        const float f = 1 - static_cast<float>(i) * d;
        weights[2 * static_cast<size_t>(i)] = ((1 - f) * (e - f) + nearWeight * f) * intensity;
    }
}

void GlowEffect::drawSelf(GLTexture input, const TimeUnit&) {
    if (input.id == 0 || !mMerge || !mBlend) {
        return;
    }
    const Vec2i size = workingSize();
    if (size.x <= 0 || size.y <= 0) {
        return;
    }
    GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
    GLRenderDestination* destination = buffers ? buffers->currentDestination() : nullptr;
    // The frame buffer manager's destination wins; the effect's own is a fallback, used only when
    // mUseNewDestination is set.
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
    OpenGLSuite* gl = Driver::GL();
    if (mGlowTexture == 0 || mGlowTextureSize != size) {
        if (mGlowTexture != 0) {
            gl->glDeleteTextures(1, &mGlowTexture);
        }
        mGlowTexture = CreateTexture(size.x, size.y, true, nullptr);
        mGlowTextureSize = size;
    }
    // With blending on, the passes below would mix with what their targets already hold.
    gl->glDisable(GL_BLEND);
    GaussianBlurPyramid* pyramid = getPyramid(size.x, size.y);
    pyramid->createPyramid(destination, input, kBaseBlurScale, mThreshold);
    std::vector<float> weights;
    ComputeWeights(weights, pyramid->numLayer(), mIntensity, mNearWeight);
    {
        // The scope ends the borrow before the blend, which samples the glow texture and must not
        // draw into it as well.
        DestinationBorrow borrow(destination);
        borrow.retarget(mGlowTexture);
        gl->glViewport(0, 0, size.x, size.y);
        // MergeRender::draw() returns without drawing when its shader has no program; the clear
        // then leaves an empty glow instead of an earlier frame's.
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        mMerge->draw(pyramid->blurTexs(), weights);
    }
    gl->glViewport(0, 0, size.x, size.y);
    mBlend->draw(input, mGlowTexture, static_cast<GlowBlendMode>(mBlendMode));
}

// Pointers and ids are reset as they are released, so the destructor can run this again after
// unprepare().
void GlowEffect::releaseGL() {
    delete mBlend;
    mBlend = nullptr;
    delete mMerge;
    mMerge = nullptr;
    delete mPyramid;
    mPyramid = nullptr;
    if (mGlowTexture != 0) {
        Driver::GL()->glDeleteTextures(1, &mGlowTexture);
        mGlowTexture = 0;
    }
    mGlowTextureSize = Vec2i();
}

void GlowEffect::unprepare() {
    releaseGL();
    GeneralEffectBase::unprepare();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(GlowEffectHelper, "DN_Glow", Orvanta::Core::GlowEffect)
