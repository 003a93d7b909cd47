/*
 * Smooths and grades a picture by running a chain of passes through one borrowed destination.
 * drawSelf optionally grades the input at full size, blurs the result at reduced size, makes a
 * high-pass map from the two, blurs that map, and lets the adjust pass combine them in the real
 * destination. prepareForFrame has to have made the passes first; without them the input is passed
 * through. The passes and working textures belong to this object and are released together by
 * unprepare and the destructor.
 */
#include "Effects/Face/FaceBeauty.h"

#include <algorithm>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/DestinationBorrow.h"
#include "Effects/Face/BeautyAdjustFilter.h"
#include "Effects/Face/BeautyComplexionFilter.h"
#include "Effects/Face/BeautyHighPassFilter.h"
#include "Effects/Face/FastBlurLowQuality.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

FaceBeauty::FaceBeauty(RenderLayer* layer) : EffectFrame(layer) {}

// Pass pointers and texture names are not copied, since both objects would then delete them.
FaceBeauty::FaceBeauty(const FaceBeauty& other)
    : EffectFrame(other),
      mComplexionIntensity(other.mComplexionIntensity),
      mAdjustIntensity(other.mAdjustIntensity) {}

FaceBeauty::~FaceBeauty() {
    deletePasses();
    deleteTextures();
}

void FaceBeauty::loadFromJson(const rapidjson::Value&, Config*) {}

void FaceBeauty::deletePasses() {
    delete mComplexion;
    delete mFirstBlur;
    delete mHighPass;
    delete mSecondBlur;
    delete mAdjust;
    // Cleared pointers let prepareForFrame make the passes again; it tests mComplexion alone, so
    // the five have to be made and deleted together.
    mComplexion = nullptr;
    mFirstBlur = mSecondBlur = nullptr;
    mHighPass = nullptr;
    mAdjust = nullptr;
}

void FaceBeauty::deleteTextures() {
    OpenGLSuite* gl = Driver::GL();
    for (unsigned int* texture : {&mComplexionTexture, &mBlurTexture, &mHighPassTexture, &mScratchTexture}) {
        if (*texture != 0) {
            gl->glDeleteTextures(1, texture);
            *texture = 0;
        }
    }
    mFullSize = Vec2i();
    mReducedSize = Vec2i();
}

void FaceBeauty::unprepare() {
    deletePasses();
    deleteTextures();
    EffectFrame::unprepare();
}

void FaceBeauty::prepareForFrame(const TimeUnit& time) {
    RenderManager* manager = ratioManager();
    if (!mComplexion && manager) {
        // With false the pass has no destination of its own and draws into the current one, which
        // is what lets drawSelf steer the chain by retargeting.
        mComplexion = new BeautyComplexionFilter(manager, false);
        mFirstBlur = new FastBlurLowQuality(manager, false);
        mFirstBlur->setBlurStepCount(5);
        mHighPass = new BeautyHighPassFilter(manager, false);
        mSecondBlur = new FastBlurLowQuality(manager, false);
        mSecondBlur->setBlurStepCount(2);
        mAdjust = new BeautyAdjustFilter(manager, false);
    }
    EffectFrame::prepareForFrame(time);
}

void FaceBeauty::prepareTextures(const Vec2i& size, const Vec2i& reduced) {
    // mBlurTexture stands for all four textures, as they are made and deleted together.
    if (mBlurTexture != 0 && size == mFullSize && reduced == mReducedSize) {
        return;
    }
    deleteTextures();
    mComplexionTexture = CreateTexture(size.x, size.y, true, nullptr);
    mBlurTexture = CreateTexture(reduced.x, reduced.y, true, nullptr);
    mHighPassTexture = CreateTexture(reduced.x, reduced.y, true, nullptr);
    mScratchTexture = CreateTexture(reduced.x, reduced.y, true, nullptr);
    mFullSize = size;
    mReducedSize = reduced;
    // The passes get their size only when the textures are remade. This holds because unprepare
    // drops both; new passes beside kept textures would return early above and never be sized.
    for (RenderPass* pass : {static_cast<RenderPass*>(mFirstBlur), static_cast<RenderPass*>(mHighPass),
                             static_cast<RenderPass*>(mSecondBlur)}) {
        pass->setWidth(reduced.x);
        pass->setHeight(reduced.y);
    }
}

void FaceBeauty::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    if (mComplexionIntensity == 0 && mAdjustIntensity == 0) {
        passThrough(input);
        return;
    }
    if (!mComplexion) {
        // Outside a render manager there is nothing to draw through.
        passThrough(input);
        return;
    }
    const Vec2i size = workingSize();
    if (size.x <= 0 || size.y <= 0) {
        passThrough(input);
        return;
    }
    // The complexion alone needs no working texture, so it draws straight into the current
    // destination.
    if (mAdjustIntensity == 0) {
        mComplexion->setComplexionIntensity(mComplexionIntensity);
        mComplexion->draw(input, time);
        return;
    }
    GLRenderDestination* destination = BeautyPass::currentDestination(*this);
    if (!destination) {
        // Logged once per object, not on every frame.
        if (!mReportedNoDestination) {
            DNLogError("%s has no destination to draw into", matchName().c_str());
            mReportedNoDestination = true;
        }
        return;
    }
    // At least one texel at the reduced size.
    const Vec2i reduced(std::max(1, static_cast<int>(static_cast<float>(size.x) * kSizeFactor)),
                        std::max(1, static_cast<int>(static_cast<float>(size.y) * kSizeFactor)));
    OpenGLSuite* gl = Driver::GL();
    DestinationBorrow borrow(destination);
    // A working size of 1081 x 1 gives a reduced size of 540 x 1, the 0 from halving the height
    // being raised to 1.
    prepareTextures(size, reduced);

    GLTexture source = input;
    // With the complexion off, source stays the input with its own flip. Otherwise the later
    // passes read the graded texture, which is upright because the complexion pass has already
    // applied the input's flip.
    if (mComplexionIntensity != 0) {
        borrow.retarget(mComplexionTexture);
        gl->glViewport(0, 0, size.x, size.y);
        mComplexion->setComplexionIntensity(mComplexionIntensity);
        mComplexion->draw(input, time);
        source.id = mComplexionTexture;
        source.flip = false;
    }

    borrow.retarget(mBlurTexture);
    // This viewport holds for the three reduced passes and has to match their textures' size.
    gl->glViewport(0, 0, reduced.x, reduced.y);
    mFirstBlur->setTempTexture(mScratchTexture, false);
    mFirstBlur->draw(source, time);

    // The first blur has to be finished by now, as the high pass subtracts it from the same
    // source.
    borrow.retarget(mHighPassTexture);
    mHighPass->setBlurTexture(mBlurTexture);
    mHighPass->draw(source, time);

    GLTexture highPass;
    highPass.id = mHighPassTexture;
    // The target is still mHighPassTexture, so the map's blur ends up in the texture it was read
    // from, and the adjust pass gets it under that name.
    mSecondBlur->setTempTexture(mScratchTexture, false);
    mSecondBlur->draw(highPass, time);

    // The real destination has to be back before the adjust pass draws, and the viewport returns
    // to full size with it.
    borrow.giveBack();
    gl->glViewport(0, 0, size.x, size.y);
    mAdjust->setAdjustIntensity(mAdjustIntensity);
    mAdjust->setBlurTexture(mBlurTexture);
    mAdjust->setHighPassBlurTexture(mHighPassTexture);
    mAdjust->draw(source, time);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(FaceBeautyHelper, "DN_Face_Beauty", Orvanta::Core::FaceBeauty)
