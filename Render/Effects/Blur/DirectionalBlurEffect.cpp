/*
 * Blurs a layer along a line by drawing one enlarged quad with a shader that samples along that
 * line. loadFromJson collects the angle and length pairs and prepareForFrame picks the frame's
 * pair. willExtendLayerSize uses that length to grow the layer's size record, and drawSelf reads
 * the record back to place the quad in the larger target. The length therefore has to be current
 * before the size is extended, and the record filled before the draw.
 */
#include "Effects/Blur/DirectionalBlurEffect.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FloatRecords.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// Positions are pixels of the unextended picture with y down; texSize is the extended size and the
// origin moves to its middle. For a 100 px picture extended by 20 on each side, x = 0 lands at 0 -
// 70 + 20 = -50 and x = 100 at 50, so the picture stays centred.
const char* const DirectionalBlurEffect::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform highp mat4 projection;\n"
    "uniform highp vec2 offset;\n"
    "uniform highp vec2 texSize;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    highp vec2 vertex = vec2(position.x - texSize.x * 0.5 + offset.x, texSize.y * 0.5 - position.y + offset.y);\n"
    "    gl_Position = projection * vec4(vertex, 0.0, 1.0);\n"
    "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip) + step(flip, 0.0));\n"
    "}\n";

// The samples of each side run i = 1 .. floor(blur); beyond 512 a side
// they are spread evenly over the same line.
const char* const DirectionalBlurEffect::kFragmentShader =
    "varying highp vec2 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform highp vec2 direction;\n"
    "uniform highp float blur;\n"
    "float inside(highp vec2 p) {\n"
    "    return step(0.0, p.x) * (1.0 - step(1.0, p.x)) * step(0.0, p.y) * (1.0 - step(1.0, p.y));\n"
    "}\n"
    "vec4 weighted(highp vec2 p) {\n"
    "    vec4 s = texture2D(texture_d1n, p);\n"
    "    return vec4(s.rgb * s.a, s.a);\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 t = textureCoords;\n"
    "    vec4 c = weighted(t) * inside(t);\n"
    "    vec4 total = c;\n"
    "    highp float colorWeight = c.a;\n"
    "    highp float alphaWeight = colorWeight;\n"
    "    highp float last = floor(blur);\n"
    "    highp float count = min(last, 512.0);\n"
    "    highp float stride = count > 0.0 ? last / count : 0.0;\n"
    "    for (int side = 0; side < 2; side++) {\n"
    "        highp float sign_ = side == 0 ? 1.0 : -1.0;\n"
    "        for (int k = 1; k <= 512; k++) {\n"
    "            if (float(k) > count) {\n"
    "                break;\n"
    "            }\n"
    "            highp float p = float(k) * stride / blur - 0.5;\n"
    "            highp float weight = 1.0 - abs(p);\n"
    "            highp vec2 at = t + sign_ * direction * p;\n"
    "            vec4 s = weighted(at);\n"
    "            total += s * inside(at) * weight;\n"
    "            colorWeight += weight * s.a;\n"
    "            alphaWeight += weight;\n"
    "        }\n"
    "    }\n"
    "    vec3 rgb = colorWeight > 0.0 ? total.rgb / colorWeight : vec3(0.0);\n"
    "    gl_FragColor = vec4(rgb, alphaWeight > 0.0 ? total.a / alphaWeight : 0.0);\n"
    "}\n";

DirectionalBlurEffect::DirectionalBlurEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(kFragmentShader, kVertexShader);
}

// The vertex buffer stays 0 here and is generated at the first draw. Taking over the other
// effect's buffer would have both destructors delete the same one.
DirectionalBlurEffect::DirectionalBlurEffect(const DirectionalBlurEffect& other)
    : EffectFrame(other), mPairs(other.mPairs) {
    setShader(kFragmentShader, kVertexShader);
}

// Deleting the buffer needs the GL context to be current.
DirectionalBlurEffect::~DirectionalBlurEffect() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

void DirectionalBlurEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    std::vector<float> numbers;
    const size_t count = FloatRecords::read(json, config, log, 2, numbers);
    // The numbers lie flat, two a record: 0, 10, 90, 20 becomes (0, 10) and (90, 20).
    for (size_t i = 0; i < count; ++i) {
        mPairs.emplace_back(numbers[2 * i], numbers[2 * i + 1]);
    }
}

void DirectionalBlurEffect::prepareForFrame(const TimeUnit& time) {
    EffectFrame::prepareForFrame(time);
    // Without records the angle and length keep their values, at first 0, and drawSelf then passes
    // the input through.
    if (!mPairs.empty()) {
        const auto& pair = mPairs[recordIndex(time, mPairs.size())];
        mAngle = pair.first;
        mLength = pair.second;
    }
}

// Returning false leaves the record untouched. On true, a length of 20 turns a previous size of
// 100 x 50 into 140 x 90; the total offset adds up over the effects, while stepOffset holds this
// effect's share alone, which drawSelf uses.
bool DirectionalBlurEffect::willExtendLayerSize(LayerSizeExtendData& data, long) {
    if (mParent && (mParent->isCollapse() || mParent->isAdjustmentLayer())) {
        return false;
    }
    const float rounded = std::round(mLength);
    // Written as a negation so that NaN is refused too. Lengths from 0.5 up round to at least 1
    // and extend the layer.
    if (!(rounded >= 1)) {
        return false;
    }
    // Lengths beyond any texture size are held there.
    const int m = rounded > 65536 ? 65536 : static_cast<int>(rounded);
    data.totalOffset += Vec2(static_cast<float>(m), static_cast<float>(m));
    data.stepOffset.set(static_cast<float>(m), static_cast<float>(m));
    data.finalSize.set(data.previousSize.x + 2 * m, data.previousSize.y + 2 * m);
    RenderManager* manager = ratioManager();
    const Vec2i scaled = manager ? manager->renderSettings().convertByResolutionRatio(data.finalSize) : data.finalSize;
    // Only a warning; the extension stands. The test uses the size after the resolution ratio,
    // whereas the message prints the sizes before it.
    if (scaled.x > 4096 || scaled.y > 4096) {
        DNLogWarn(
            "(%s extended size:[%d, %d], Origin Size:[%d, %d]).It is not recommended that the material size exceed "
            "4096.",
            matchName().c_str(), data.finalSize.x, data.finalSize.y, data.previousSize.x, data.previousSize.y);
    }
    return true;
}

void DirectionalBlurEffect::drawSelf(GLTexture input, const TimeUnit&) {
    // The negated comparison sends a NaN length down the pass-through path as well.
    if (input.id == 0 || !(mLength > 0.1f) || !mShader || !mParent) {
        passThrough(input);
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    RenderManager* manager = ratioManager();
    const float ratio = scaleByRatio(1.0f);
    const LayerSizeExtendData& record = mParent->layerSizeExtendData();
    const Vec2i current =
        manager ? manager->renderSettings().convertByResolutionRatio(record.previousSize) : record.previousSize;
    const Vec2i extended =
        manager ? manager->renderSettings().convertByResolutionRatio(record.finalSize) : record.finalSize;
    // W and H are divisors further down, so empty sizes have to leave here.
    if (current.x <= 0 || current.y <= 0 || extended.x <= 0 || extended.y <= 0) {
        passThrough(input);
        return;
    }
    // The projection depends on the extended size alone and is kept until that changes.
    if (extended != mProjectionSize) {
        const float w = static_cast<float>(extended.x), h = static_cast<float>(extended.y);
        mProjection.setIdentity();
        mProjection.setOrtho(-w / 2, w / 2, h / 2, -h / 2, -1, 100);
        mProjectionSize = extended;
    }
    const float W = static_cast<float>(current.x), H = static_cast<float>(current.y);
    // The samples reach half the length to either side of a pixel, so the quad grows by half the
    // length, although the layer has room for all of it. Length 20 at ratio 1 gives M = 10.
    const float M = std::round(ratio * mLength / 2);
    // Each row is x, y, u, v. With W = 100 and M = 10, u runs from -0.1 to 1.1; the shader gives
    // samples outside 0..1 no colour, which makes the margin fade out. v runs against y.
    const float vertices[16] = {
        W + M, -M,     1 + M / W, 1 + M / H,  //
        W + M, H + M,  1 + M / W, -M / H,     //
        -M,    -M,     -M / W,    1 + M / H,  //
        -M,    H + M,  -M / W,    -M / H,     //
    };
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, sizeof(vertices), vertices, GL_DYNAMIC_DRAW);
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    if (mShader->program() == 0) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    // With a buffer bound, the pointers are byte offsets: the position at 0, the texture
    // coordinates at 8, and 16 bytes from one vertex to the next.
    mShader->setAttribute2fv(0, nullptr, 16);
    mShader->setAttribute2fv(1, reinterpret_cast<const float*>(8), 16);
    // Degrees to radians, turned so that angle 0 is vertical (cos 0, sin 1) and 90 horizontal (cos
    // -1, sin 0). The sign of the direction makes no difference, because the shader takes its
    // samples mirrored.
    const double theta = (static_cast<double>(mAngle) - 270.0) * 0.0174533;
    mShader->setUniform2f("offset", ratio * record.stepOffset.x, -(ratio * record.stepOffset.y));
    mShader->setUniformMatrix4f("projection", mProjection, 1);
    mShader->setUniform1f("flip", EffectQuad::flipValue(input));
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    mShader->setUniform2f("texSize", static_cast<float>(extended.x), static_cast<float>(extended.y));
    // The direction is in the picture's orientation: a flipped input stores
    // its rows the other way up.
    const float ySign = input.flip ? -1.0f : 1.0f;
    // The whole line in texture units: a horizontal length of 20 over a width of 100 is 0.2, and
    // the shader's p of at most 0.5 reaches 0.1, the 10 pixels of M.
    mShader->setUniform2f("direction", static_cast<float>(ratio * mLength * std::cos(theta) / W),
                          ySign * static_cast<float>(ratio * mLength * std::sin(theta) / H));
    // The length in pixels sets the number of samples. Blur 4 gives p = -0.25, 0, 0.25, 0.5 with
    // weights 0.75, 1, 0.75, 0.5, and the same again mirrored; blur 1024 uses 512 samples a side
    // at stride 2.
    mShader->setUniform1f("blur", ratio * mLength);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    mShader->disableVertexAttributeArray(0);
    mShader->disableVertexAttributeArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(DirectionalBlurEffectHelper, "ADBE Motion Blur", Orvanta::Core::DirectionalBlurEffect)
