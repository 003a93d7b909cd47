/*
 * Blurs a picture in two draws of one generated shader, first down the columns into a temporary
 * texture, then along the rows into the destination. The setters only store values. drawSelf makes
 * the shader again when the step count has changed, replaces its own temporary texture when the
 * size changes, and sets the two offset members before each draw for setUniforms to send. A zero
 * width offset is also how the fragment stage knows it is in the vertical pass, so exactly one of
 * the two offsets is non-zero in each draw.
 */
#include "Effects/Face/FastBlurLowQuality.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "Effects/Common/DestinationBorrow.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

FastBlurLowQuality::FastBlurLowQuality(RenderLayer* layer) : BeautyPass(layer) {}

FastBlurLowQuality::FastBlurLowQuality(RenderManager* manager, bool useNewDestination)
    : BeautyPass(manager, useNewDestination) {}

// The temporary texture is left out, so two objects never delete the same one; mRebuild starts
// true, so the copy generates its shader at its first draw.
FastBlurLowQuality::FastBlurLowQuality(const FastBlurLowQuality& other)
    : BeautyPass(other), mBlurStep(other.mBlurStep), mStepCount(other.mStepCount) {}

FastBlurLowQuality::~FastBlurLowQuality() {
    deleteTempTexture();
}

// The flip term maps v to itself for flip 1 and to 1 - v for flip -1. Each step takes one vec4
// varying holding the minus tap in xy and the plus tap in zw, so a large count can exceed the
// varyings a driver allows.
std::string FastBlurLowQuality::vertexShader(unsigned int count) {
    std::ostringstream text;
    text << "attribute vec2 position;\n"
            "attribute vec2 inCoords;\n"
            "uniform highp float texelWidthOffset;\n"
            "uniform highp float texelHeightOffset;\n"
            "uniform lowp float flip;\n"
            "varying highp vec2 textureCoordinate;\n"
         << "varying highp vec4 blurShiftCoordinates[" << count << "];\n"
         << "void main() {\n"
            "    gl_Position = vec4(position, 0.0, 1.0);\n"
            "    textureCoordinate = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
            "    highp vec2 singleStepOffset = vec2(texelWidthOffset, texelHeightOffset);\n";
    for (unsigned int i = 0; i < count; ++i) {
        text << "    blurShiftCoordinates[" << i << "] = vec4(textureCoordinate - float(" << i + 1
             << ") * singleStepOffset, textureCoordinate + float(" << i + 1 << ") * singleStepOffset);\n";
    }
    text << "}\n";
    return text.str();
}

// Weighting by alpha keeps the colour of transparent texels from bleeding in. With a count of 2
// there are the centre and 4 shifted taps, divided by 5. The test on the summed alpha avoids a
// division by zero where all taps are transparent.
std::string FastBlurLowQuality::fragmentShader(unsigned int count) {
    std::ostringstream text;
    // The vertical pass (no width offset) sums alpha-weighted colour and
    // keeps the mean; the horizontal pass sums those and divides once.
    text << "uniform sampler2D inputTexture;\n"
            "uniform highp float texelWidthOffset;\n"
            "varying highp vec2 textureCoordinate;\n"
         << "varying highp vec4 blurShiftCoordinates[" << count << "];\n"
         << "highp vec4 tap(highp vec2 at) {\n"
            "    highp vec4 c = texture2D(inputTexture, at);\n"
            "    return texelWidthOffset == 0.0 ? vec4(c.rgb * c.a, c.a) : c;\n"
            "}\n"
            "void main() {\n"
            "    highp vec4 sum = tap(textureCoordinate);\n";
    for (unsigned int i = 0; i < count; ++i) {
        text << "    sum += tap(blurShiftCoordinates[" << i << "].xy);\n"
             << "    sum += tap(blurShiftCoordinates[" << i << "].zw);\n";
    }
    text << "    sum /= float(" << 2 * count + 1 << ");\n"
         << "    if (texelWidthOffset == 0.0) {\n"
            "        gl_FragColor = sum;\n"
            "    } else if (sum.a > 0.0) {\n"
            "        gl_FragColor = vec4(clamp(sum.rgb / sum.a, 0.0, 1.0), sum.a);\n"
            "    } else {\n"
            "        gl_FragColor = vec4(0.0);\n"
            "    }\n"
            "}\n";
    return text.str();
}

void FastBlurLowQuality::setBlurStepCount(unsigned int count) {
    if (count != mStepCount) {
        mStepCount = count;
        mRebuild = true;
    }
}

// The step is derived from the current count, so set the count first. Size 9 with count 2 gives
// 4.5, rounded to 5; size 1 with count 4 rounds to 0 and is raised to 1. Once the count is 0 it
// stays 0 here until setBlurStepCount gives another.
void FastBlurLowQuality::setBlurSize(unsigned int size) {
    if (size != 0 && mStepCount != 0) {
        const long step = std::lround(static_cast<double>(size) / mStepCount);
        mBlurStep = static_cast<unsigned int>(std::max(1L, step));
    } else {
        setBlurStepCount(0);
    }
}

// A texture that is not owned is only forgotten. Deleting an owned one needs its GL context to be
// current, which also holds for the destructor.
void FastBlurLowQuality::deleteTempTexture() {
    if (mTempTexture != 0 && mTempOwned) {
        Driver::GL()->glDeleteTextures(1, &mTempTexture);
    }
    mTempTexture = 0;
    mTempSize = Vec2i();
}

// Giving the same texture again changes only its ownership. The zero size marks it as supplied
// from outside, which keeps drawSelf from replacing it when the size changes; texture 0 makes
// drawSelf create its own.
void FastBlurLowQuality::setTempTexture(unsigned int texture, bool owned) {
    if (texture != mTempTexture) {
        deleteTempTexture();
    }
    mTempTexture = texture;
    mTempOwned = owned;
    mTempSize = Vec2i();
}

void FastBlurLowQuality::unprepare() {
    deleteTempTexture();
    BeautyPass::unprepare();
}

Vec2i FastBlurLowQuality::texelSize() {
    if (mUseOwnSize && mWidth > 0 && mHeight > 0) {
        return Vec2i(mWidth, mHeight);
    }
    return workingSize();
}

void FastBlurLowQuality::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    const Vec2i size = texelSize();
    // Besides switching the blur off, this keeps the divisions by the size below from meeting
    // zero.
    if (mStepCount == 0 || mBlurStep == 0 || size.x <= 0 || size.y <= 0) {
        passThrough(input);
        return;
    }
    GLRenderDestination* destination = currentDestination(*this);
    if (!destination) {
        if (!mReportedNoDestination) {
            DNLogError("%s has no destination to draw into", matchName().c_str());
            mReportedNoDestination = true;
        }
        return;
    }
    if (mRebuild || !mShader) {
        setShader(fragmentShader(mStepCount), vertexShader(mStepCount));
        mRebuild = false;
    }
    // A temporary texture made here follows the size.
    if (mTempTexture != 0 && mTempOwned && !mTempSize.isZero() && mTempSize != size) {
        deleteTempTexture();
    }
    if (mTempTexture == 0) {
        mTempTexture = CreateTexture(size.x, size.y, true, nullptr);
        mTempOwned = true;
        mTempSize = size;
    }
    OpenGLSuite* gl = Driver::GL();
    DestinationBorrow borrow(destination);
    borrow.retarget(mTempTexture);
    mWidthOffset = 0;
    // The offset is in texture coordinates: step 3 at height 100 gives 0.03, so a count of 2
    // samples at 0.03 and 0.06 on both sides.
    mHeightOffset = static_cast<float>(mBlurStep) / static_cast<float>(size.y);
    drawCommon(*mShader, input, time);
    // The destination has to be back before the clear and the second draw, since the temporary
    // texture is the input of that draw and must keep the vertical result.
    borrow.giveBack();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mWidthOffset = static_cast<float>(mBlurStep) / static_cast<float>(size.x);
    mHeightOffset = 0;
    GLTexture temporary;
    temporary.id = mTempTexture;
    drawCommon(*mShader, temporary, time);
    passThrough(GLTexture());
}

void FastBlurLowQuality::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("texelWidthOffset", mWidthOffset);
    shader.setUniform1f("texelHeightOffset", mHeightOffset);
}

}  // namespace Core
}  // namespace Orvanta
