/*
 * Draws a blurred, coloured copy of the layer, shifted and blended over the content below, and
 * then the layer itself on top. Each loaded record goes into two lists that must stay in step, the
 * style's own and the sizes held by the blur. prepareForFrame picks the record and works out the
 * shift; drawSelf then blurs, composes the shadow in a scratch destination and uses that as the
 * backdrop for the layer. The blur and both passes live as long as the style, so the drawing code
 * uses them without null checks.
 */
#include "Effects/LayerStyle/DropShadowLayerStyle.h"

#include <cmath>

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayerStyleManager.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/LayerStyle/LayerStyleData.h"
#include "GL/AEBlendPass.h"
#include "GL/AEBlendPass2.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr size_t kRecordSize = 8;

}  // namespace

DropShadowLayerStyle::DropShadowLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, kKindDropShadow) {
    makePasses();
}

DropShadowLayerStyle::DropShadowLayerStyle(const DropShadowLayerStyle& other)
    : RenderLayerStyle(other),
      mRecords(other.mRecords),
      mBlendMode(other.mBlendMode),
      mColor(other.mColor),
      mAngle(other.mAngle),
      mDistance(other.mDistance),
      mSize(other.mSize),
      mOffset(other.mOffset),
      mOffsetSet(other.mOffsetSet) {
    makePasses();
    // The new blur starts without sizes, so they are added again in record order to match the
    // copied records.
    for (const Data& data : mRecords) {
        mBlur->addAnimation(data.size);
    }
}

DropShadowLayerStyle::~DropShadowLayerStyle() {
    delete mBlur;
    delete mLayerPass;
    delete mShadowPass;
}

// Called from both constructors. A style without a parent still gets its three objects, but the
// blur's size is then not set here.
void DropShadowLayerStyle::makePasses() {
    RenderManager* manager = mParent ? mParent->manager() : nullptr;
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    mBlur = new GaussianBlurEffect(manager, true);
    if (comp) {
        mBlur->setWidth(comp->width(false));
        mBlur->setHeight(comp->height(false));
    }
    mLayerPass = new AEBlendPass(mParent);
    mShadowPass = new AEBlendPass2(mParent);
}

void DropShadowLayerStyle::loadFromJson(const rapidjson::Value& json, Config* config) {
    std::vector<float> n;
    const size_t count = LayerStyleData::read(json, config, matchName(), kRecordSize, n);
    for (size_t i = 0; i < count; ++i) {
        const float* r = n.data() + i * kRecordSize;
        Data data;
        data.blendMode = static_cast<BlendMode>(LayerStyleData::integer(r[0]));
        data.color = Color(r[1], r[2], r[3], r[4]);
        data.angle = r[5];
        data.distance = r[6];
        data.size = r[7];
        mRecords.push_back(data);
        // The blur receives the time when it draws, not mSize, so each record's size has to be
        // handed to it here.
        mBlur->addAnimation(data.size);
    }
}

void DropShadowLayerStyle::prepareForFrame(const TimeUnit& time) {
    if (mRecords.empty()) {
        return;
    }
    const Data& data = mRecords[LayerStyleData::recordIndex(time, mRecords.size())];
    // This must be compared before the members below are overwritten, otherwise the angle and
    // distance would always look unchanged. mOffsetSet forces the first calculation even when a
    // record equals the default zeros.
    const bool sameOffset = mOffsetSet && data.angle == mAngle && data.distance == mDistance;
    mBlendMode = data.blendMode;
    mColor = data.color;
    mAngle = data.angle;
    mDistance = data.distance;
    mSize = data.size;
    if (!sameOffset) {
        RenderManager* manager = mParent ? mParent->manager() : nullptr;
        const float d = manager ? manager->renderSettings().convertByResolutionRatio(mDistance) : mDistance;
        // The half turn points the shadow away from the angle. For a scaled distance of 10, angle
        // 0 gives about (-10, 0) and angle 90 gives about (0, -10).
        const double phi = (180.0 + mAngle) * M_PI / 180.0;
        mOffset.setTranslate(static_cast<float>(d * std::cos(phi)), static_cast<float>(d * std::sin(phi)));
        mOffsetSet = true;
    }
}

void DropShadowLayerStyle::drawSelf(GLTexture input, const TimeUnit& time) {
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
    if (!comp || !buffers || input.id == 0) {
        return;
    }
    // The scratch destination is borrowed from the composition and handed back at the end, after
    // the layer pass has finished reading its texture.
    GLRenderDestination* scratch = comp->generateDestination();
    mBlur->setColor(mColor);
    // The shadow is made from mLayerTexture, whereas the last pass draws input over it.
    mBlur->draw(mLayerTexture, time);

    buffers->pushDestination(scratch);
    OpenGLSuite* gl = Driver::GL();
    // Clearing removes whatever an earlier user of the scratch destination left there.
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const int w = comp->width(true);
    const int h = comp->height(true);
    mShadowPass->setAlpha(mColor.a(), true);
    mShadowPass->setSourceTextureSize(Vec2(static_cast<float>(w), static_cast<float>(h)));
    mShadowPass->setTransForm(mOffset);
    mShadowPass->setProjection(comp->compOrthoProjectionMatrix());
    mShadowPass->setPreviousTexture(mPreviousTexture);
    mShadowPass->setBlendMode(mBlendMode);
    mShadowPass->draw(mBlur->getOutputTexture(), time);
    // From here on, drawing goes to the destination that was current when drawSelf was called.
    buffers->popDestination(false);

    GLTexture shadow;
    shadow.id = scratch->texture();
    mLayerPass->setBlendMode(kBlendModeNormal);
    mLayerPass->setAlpha(1.0f);
    // The scratch texture already holds the shadow blended with the previous content, so a normal
    // blend at full alpha is enough to put the layer on top.
    mLayerPass->setPreviousTexture(shadow);
    mLayerPass->setSourceTextureSize(w, h);
    mLayerPass->setViewSize(w, h);
    mLayerPass->draw(input, time);
    comp->restoreDestination(scratch);
}

// The helpers are told to let go of their resources but are not deleted, so the style can be
// prepared and drawn again.
void DropShadowLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    mBlur->unprepare();
    mLayerPass->unprepare();
    mShadowPass->unprepare();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_LAYER_STYLE(DropShadowLayerStyleHelper, "dropShadow/enabled", Orvanta::Core::DropShadowLayerStyle)
