/*
 * Draws a single-pass screen-quad effect on top of RenderEffect. draw empties the pass-through
 * slot before the base sequence runs; drawSelf sends the shader through mQuad, which calls back
 * into setUniforms. getOutputTexture then prefers a texture left in the slot over the base output.
 * The size and ratio helpers take their scale from the render manager that ratioManager picks.
 */
#include "Effects/Common/EffectFrame.h"

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

EffectFrame::EffectFrame(RenderLayer* layer) : RenderEffect(layer) {}

EffectFrame::EffectFrame(RenderManager* manager, bool useNewDestination)
    : RenderEffect(manager, useNewDestination) {}

EffectFrame::EffectFrame(const EffectFrame& other)
    : RenderEffect(other), mQuad(other.mQuad), mSampler(other.mSampler) {
    // Each object deletes its own mShader, so the copy builds a second one instead of sharing the
    // pointer. deleteShader keeps the texts, hence the test of mShader too: a copy made after it
    // gets no shader.
    if (other.mShader && !other.mFragmentText.empty()) {
        setShader(other.mFragmentText, other.mVertexText);
    }
}

EffectFrame::~EffectFrame() {
    delete mShader;
    DeleteSampler(mNearestSampler);
}

void EffectFrame::draw(GLTexture input, const TimeUnit& time) {
    // Without this, a frame that draws after one that passed its input through would still return
    // the old input.
    mPassThrough = GLTexture();
    RenderEffect::draw(input, time);
}

void EffectFrame::drawSelf(GLTexture input, const TimeUnit& time) {
    if (mShader) {
        drawCommon(*mShader, input, time);
    }
}

GLTexture EffectFrame::getOutputTexture() {
    if (mPassThrough.id != 0) {
        return mPassThrough;
    }
    return RenderEffect::getOutputTexture();
}

void EffectFrame::unprepare() {
    mPassThrough = GLTexture();
    RenderEffect::unprepare();
}

bool EffectFrame::texelsMeetPixels(GLTexture input) {
    OpenGLSuite* gl = Driver::GL();
    if (!gl->glBindSampler) {
        return false;
    }
    const Vec2i size = workingSize();
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    int width = 0;
    int height = 0;
    // The order matters: the texture is queried only once the viewport matches, and width and
    // height are filled before they are compared.
    return viewport[2] == size.x && viewport[3] == size.y && TextureLevelSize(input.id, width, height) &&
           width == size.x && height == size.y;
}

unsigned int EffectFrame::nearestSampler() {
    if (mNearestSampler == 0) {
        mNearestSampler = CreateNearestSampler();
    }
    return mNearestSampler;
}

Vec2i EffectFrame::workingSize() {
    Vec2i size;
    if (mUseOwnSize || !mParent) {
        size.set(width(false), height(false));
    } else {
        size = mParent->layerSizeExtendData().finalSize;
    }
    if (RenderManager* manager = ratioManager()) {
        size = manager->renderSettings().convertByResolutionRatio(size);
    }
    // Comes after the ratio step, so the parent's already scaled size is not scaled a second time.
    if (size.x == 0 && size.y == 0 && mParent) {
        size.set(mParent->width(true), mParent->height(true));
    }
    return size;
}

RenderManager* EffectFrame::ratioManager() const {
    RenderManager* manager = mParent ? mParent->manager() : nullptr;
    return manager ? manager : mManager;
}

float EffectFrame::scaleByRatio(float pixels) const {
    RenderManager* manager = ratioManager();
    return manager ? manager->renderSettings().convertByResolutionRatio(pixels) : pixels;
}

size_t EffectFrame::recordIndex(const TimeUnit& time, size_t count) {
    return EffectData::recordIndex(time.frame(false), count);
}

void EffectFrame::setUniforms(GLShader&, const TimeUnit&) {}

void EffectFrame::setShader(const std::string& fragment, const std::string& vertex) {
    // Pointers obtained earlier from shader() dangle from here on.
    delete mShader;
    mVertexText = vertex;
    mFragmentText = fragment;
    mShader = EffectQuad::newShader(fragment, vertex);
}

void EffectFrame::deleteShader() {
    delete mShader;
    // Null makes drawSelf draw nothing and keeps the destructor from deleting the shader twice.
    mShader = nullptr;
}

bool EffectFrame::drawCommon(GLShader& shader, GLTexture source, const TimeUnit& time) {
    return mQuad.draw(shader, source, [&](GLShader& s) { setUniforms(s, time); }, mSampler.c_str());
}

}  // namespace Core
}  // namespace Orvanta
