/*
 * Draws a layer together with its mirror image across a floor line, the mirror being tinted,
 * skewed, faded with distance and optionally blurred. Parameters come from sixteen inline numbers
 * or from per-frame series, and pickFrameValues copies the current frame's series entries into the
 * members. computeVertex turns them into two quads and the bounds that hold both, and
 * willExtendLayerSize passes those bounds on as the new layer size. drawSelf then draws the
 * reflection, blurs it through intermediate targets if needed, and adds the layer. prepareForFrame
 * has to run before drawSelf, because drawing stops early while the vertex lists are empty. mDirty
 * links the parameters to the cached geometry.
 */
#include "Effects/Distort/Reflect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FrameSeries.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Pi / 180, for the C++ trigonometry; the shaders take angles in degrees and convert them with
// radians().
constexpr float kDegree = 0.017453292f;

// Shared by the reflection and layer passes. Positions are pixels with y down; the shader moves
// the centre of box to the origin and turns y up. With box (-20, 0, 220, 160) the point (-20, 0)
// becomes (-110, 80). A flip of -1 turns v into 1 - v, and 1 leaves it alone. pos is divided by
// sourceSize here and multiplied by it again in the fragment shaders, so both must receive the
// same value.
const char* const kLayerVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform vec4 box;\n"
    "uniform vec2 sourceSize;\n"
    "uniform mat4 projection;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "varying highp vec2 pos;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    pos = position / sourceSize;\n"
    "    gl_Position = projection * vec4(position.x - box.x - box.z * 0.5, box.w * 0.5 - (position.y - "
    "box.y), "
    "0.0, 1.0);\n"
    "}\n";

// A fade that would divide by zero (falloff 0 or 1) ends in a hard edge.
const char* const kReflectionFragmentShader =
    "varying highp vec2 uv;\n"
    "varying highp vec2 pos;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform highp vec2 floor;\n"
    "uniform highp vec2 sourceSize;\n"
    "uniform highp float opacity;\n"
    "uniform highp float distance;\n"
    "uniform highp float max_dist;\n"
    "uniform highp float falloff;\n"
    "uniform highp float angle;\n"
    "uniform highp vec4 tintColor;\n"
    "void main() {\n"
    "    highp vec2 down = vec2(cos(radians(angle + 90.0)), sin(radians(angle + 90.0)));\n"
    "    highp float dist = dot(sourceSize * pos - floor, down);\n"
    "    highp float limit = max_dist * distance;\n"
    "    if (dist < -0.1 || dist > limit) {\n"
    "        discard;\n"
    "    }\n"
    "    highp float o = abs(falloff - 0.5) / 0.5 * limit;\n"
    "    highp float from = dist - o * step(0.5, falloff);\n"
    "    highp float span = limit - o;\n"
    "    highp float a = span > 1e-4 ? 1.0 - from / span : (from <= 0.0 ? 1.0 : 0.0);\n"
    "    highp vec4 texel = texture2D(texture_d1n, uv);\n"
    "    gl_FragColor = vec4(texel.rgb * tintColor.rgb, texel.a * opacity * clamp(a, 0.0, 1.0));\n"
    "}\n";

// With full at 0, pixels more than 0.1 below the floor line are discarded and the rest replace
// what is in the target. Otherwise the whole layer is composited over the texture in under, looked
// up by window position relative to the viewport. The sum is formed with alpha-weighted colours
// and divided by the resulting alpha, so the output stays unpremultiplied; the test on a avoids
// dividing by zero.
const char* const kLayerFragmentShader =
    "varying highp vec2 uv;\n"
    "varying highp vec2 pos;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform highp vec2 floor;\n"
    "uniform highp vec2 sourceSize;\n"
    "uniform highp float angle;\n"
    "uniform int full;\n"
    "uniform sampler2D under;\n"
    "uniform highp vec4 viewport;\n"
    "void main() {\n"
    "    highp vec2 up = vec2(cos(radians(angle - 90.0)), sin(radians(angle - 90.0)));\n"
    "    highp float dist = dot(sourceSize * pos - floor, up);\n"
    "    if (full == 0 && dist < -0.1) {\n"
    "        discard;\n"
    "    }\n"
    "    highp vec4 s = texture2D(texture_d1n, uv);\n"
    "    if (full == 0) {\n"
    "        gl_FragColor = s;\n"
    "        return;\n"
    "    }\n"
    "    // Straight colour over the reflection.\n"
    "    highp vec4 d = texture2D(under, (gl_FragCoord.xy - viewport.xy) / viewport.zw);\n"
    "    highp float a = s.a + d.a * (1.0 - s.a);\n"
    "    gl_FragColor = vec4(a > 0.0 ? (s.rgb * s.a + d.rgb * d.a * (1.0 - s.a)) / a : s.rgb, a);\n"
    "}\n";

// The quad is given in clip coordinates, so pos runs from the centre of the view with y up, unlike
// the pixel positions of the layer shader.
const char* const kBlurVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "varying highp vec2 uv;\n"
    "varying highp vec2 pos;\n"
    "void main() {\n"
    "    pos = position;\n"
    "    uv = input_uv;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// The blur radius grows with the distance from the floor. r is a fraction of max_dist, negative
// values count as 0, and a length under one pixel returns the plain texel. At most 40 steps are
// spread over the length: 20 pixels give 20 steps of 1 pixel, 100 pixels give 40 steps of 2.5.
// Colours are weighted by alpha so that transparent texels do not tint the result. Style 1 samples
// one way, away from the floor; other values sample to both sides.
const char* const kBlurFragmentShader =
    "varying highp vec2 uv;\n"
    "varying highp vec2 pos;\n"
    "uniform sampler2D texture_d1n;\n"
    "uniform highp vec2 floor_pos;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp float max_dist;\n"
    "uniform highp float angle;\n"
    "uniform highp float amount;\n"
    "uniform highp float offset;\n"
    "uniform highp float falloff;\n"
    "uniform int style;\n"
    "highp vec4 blurred(highp vec2 dir, highp float r, bool twoSided) {\n"
    "    highp float len = floor(r * max_dist);\n"
    "    highp float n = min(len, 40.0);\n"
    "    if (n <= 0.0) {\n"
    "        return texture2D(texture_d1n, uv);\n"
    "    }\n"
    "    highp vec3 colour = vec3(0.0);\n"
    "    highp float alpha = 0.0;\n"
    "    highp float count = 0.0;\n"
    "    for (int i = 0; i < 40; ++i) {\n"
    "        highp float k = float(i);\n"
    "        if (k >= n) {\n"
    "            break;\n"
    "        }\n"
    "        highp vec2 step = dir * k * len / n / viewSize;\n"
    "        highp vec4 t = texture2D(texture_d1n, uv + step);\n"
    "        colour += t.rgb * t.a;\n"
    "        alpha += t.a;\n"
    "        count += 1.0;\n"
    "        if (twoSided) {\n"
    "            t = texture2D(texture_d1n, uv - step);\n"
    "            colour += t.rgb * t.a;\n"
    "            alpha += t.a;\n"
    "            count += 1.0;\n"
    "        }\n"
    "    }\n"
    "    return vec4(alpha > 0.0 ? colour / alpha : vec3(0.0), alpha / count);\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 down = vec2(cos(radians(angle + 90.0)), -sin(radians(angle + 90.0)));\n"
    "    highp float dist = dot(viewSize * pos * 0.5 - floor_pos, down);\n"
    "    if (dist < -0.1) {\n"
    "        discard;\n"
    "    }\n"
    "    highp float o = abs(falloff - 0.5) / 0.5 * max_dist;\n"
    "    highp float from = dist - o * step(0.5, falloff);\n"
    "    highp float span = max_dist - o;\n"
    "    highp float r = (span > 1e-4 ? from / span : (from <= 0.0 ? 0.0 : 1.0)) + offset;\n"
    "    highp float m = falloff > 0.5 ? 1.0 : 2.5;\n"
    "    r = amount * step(0.0, r) * m * r;\n"
    "    if (style == 1) {\n"
    "        gl_FragColor = blurred(down, r, false);\n"
    "    } else {\n"
    "        gl_FragColor = blurred(vec2(cos(radians(angle)), sin(radians(angle))), r, true);\n"
    "    }\n"
    "}\n";

// Gives EffectData::toFloat the two-argument form that readFrameSeries is handed as its element
// reader.
bool takeFloat(const rapidjson::Value& element, float& out) {
    return EffectData::toFloat(element, out);
}

// Accepts JSON integers only: rapidjson stores 2.0 as a double, so IsInt rejects it. On failure
// out keeps its value.
bool takeInteger(const rapidjson::Value& element, int32_t& out) {
    if (!element.IsInt()) {
        return false;
    }
    out = element.GetInt();
    return true;
}

// Missing components become 0 and those after the second are ignored, so [5] gives (5, 0). out is
// written last, which leaves it untouched if an entry fails.
bool takeVec2(const rapidjson::Value& element, Vec2& out) {
    if (!element.IsArray()) {
        return false;
    }
    float c[2] = {0, 0};
    for (rapidjson::SizeType i = 0; i < element.Size() && i < 2; ++i) {
        if (!EffectData::toFloat(element[i], c[i])) {
            return false;
        }
    }
    out = Vec2(c[0], c[1]);
    return true;
}

// Missing components become 1, so [0.5] gives (0.5, 1, 1, 1) and an empty array gives opaque
// white. As in takeVec2, a bad entry leaves out unchanged.
bool takeColor(const rapidjson::Value& element, Color& out) {
    if (!element.IsArray()) {
        return false;
    }
    float c[4] = {1, 1, 1, 1};
    for (rapidjson::SizeType i = 0; i < element.Size() && i < 4; ++i) {
        if (!EffectData::toFloat(element[i], c[i])) {
            return false;
        }
    }
    out = Color(c[0], c[1], c[2], c[3]);
    return true;
}

// Copies the frame's entry into current and raises dirty only when the value differs, so a run of
// equal frames keeps the cached geometry. A null entry leaves the earlier value in force. dirty is
// not cleared here; computeVertex does that.
template <class T>
void pick(const std::vector<T>& list, uint32_t start, long frame, T& current, bool& dirty) {
    if (const T* entry = frameSeriesEntry(list, start, frame)) {
        if (!(*entry == current)) {
            current = *entry;
            dirty = true;
        }
    }
}

// Exact comparison of the four channels, used by pickFrameValues for the tint in place of pick.
bool sameColor(const Color& a, const Color& b) {
    return a.r() == b.r() && a.g() == b.g() && a.b() == b.b() && a.a() == b.a();
}

// Any number other than 2 falls back to blurring along the reflection alone, so the stored enum is
// valid whatever the data holds.
Reflect::BlurType blurTypeOf(int32_t value) {
    return value == 2 ? Reflect::kBlurAlongReflectionAndFloor : Reflect::kBlurAlongReflection;
}

// 2 and 3 have their own styles; the rest, such as 0, 1 or 7, means the layer above the floor
// line.
Reflect::BlendStyle blendStyleOf(int32_t value) {
    return value == 2   ? Reflect::kBlendWholeLayer
           : value == 3 ? Reflect::kBlendReflectionOnly
                        : Reflect::kBlendLayerAbove;
}

}  // namespace

// Compiles three programs for this instance. The reflection and layer programs share a vertex
// shader, so their quads can use the same vertex layout.
Reflect::Reflect(RenderLayer* layer)
    : EffectFrame(layer),
      mReflectionShader(newPositionUvShader(kLayerVertexShader, kReflectionFragmentShader)),
      mBlurShader(newPositionUvShader(kBlurVertexShader, kBlurFragmentShader)),
      mLayerShader(newPositionUvShader(kLayerVertexShader, kLayerFragmentShader)) {}

// The series and current values are copied, while the shaders are built anew. Render targets,
// vertex buffer, under texture and cached geometry are left out of the list, so the copy does not
// take over GL names that the other object's destructor deletes. A new parameter has to be added
// here by hand.
Reflect::Reflect(const Reflect& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mFloorPositionStart(other.mFloorPositionStart),
      mFloorPositionFrames(other.mFloorPositionFrames),
      mAngleStart(other.mAngleStart),
      mAngleFrames(other.mAngleFrames),
      mDistanceStart(other.mDistanceStart),
      mDistanceFrames(other.mDistanceFrames),
      mFalloffStart(other.mFalloffStart),
      mFalloffFrames(other.mFalloffFrames),
      mSkewStart(other.mSkewStart),
      mSkewFrames(other.mSkewFrames),
      mTintColorStart(other.mTintColorStart),
      mTintColorFrames(other.mTintColorFrames),
      mAlphaStart(other.mAlphaStart),
      mAlphaFrames(other.mAlphaFrames),
      mBlurTypeStart(other.mBlurTypeStart),
      mBlurTypeFrames(other.mBlurTypeFrames),
      mBlurAmountStart(other.mBlurAmountStart),
      mBlurAmountFrames(other.mBlurAmountFrames),
      mBlurOffsetStart(other.mBlurOffsetStart),
      mBlurOffsetFrames(other.mBlurOffsetFrames),
      mBlurFalloffStart(other.mBlurFalloffStart),
      mBlurFalloffFrames(other.mBlurFalloffFrames),
      mBlendStyleStart(other.mBlendStyleStart),
      mBlendStyleFrames(other.mBlendStyleFrames),
      mReflectionShader(newPositionUvShader(kLayerVertexShader, kReflectionFragmentShader)),
      mBlurShader(newPositionUvShader(kBlurVertexShader, kBlurFragmentShader)),
      mLayerShader(newPositionUvShader(kLayerVertexShader, kLayerFragmentShader)),
      mFloorPosition(other.mFloorPosition),
      mAngle(other.mAngle),
      mDistance(other.mDistance),
      mFalloff(other.mFalloff),
      mSkew(other.mSkew),
      mTintColor(other.mTintColor),
      mAlpha(other.mAlpha),
      mBlurType(other.mBlurType),
      mBlurAmount(other.mBlurAmount),
      mBlurOffset(other.mBlurOffset),
      mBlurFalloff(other.mBlurFalloff),
      mBlendStyle(other.mBlendStyle) {}

// The buffer and the under texture are created while drawing, so a name of 0 means there is
// nothing to delete. The GL context has to be current here.
Reflect::~Reflect() {
    mReflectionTarget.reset();
    mBlurTarget.reset();
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
    if (mUnderTexture != 0) {
        Driver::GL()->glDeleteTextures(1, &mUnderTexture);
    }
}

// The setters raise mDirty without comparing, so the next computeVertex rebuilds the quads. On an
// animated effect, pickFrameValues writes the frame's series entry over a value set here.
void Reflect::setFloorPosition(const Vec2& position) {
    mFloorPosition = position;
    mDirty = true;
}
void Reflect::setAngle(float degrees) {
    mAngle = degrees;
    mDirty = true;
}
// 100 lets the reflection reach as far as the farthest content above the floor; 50 cuts it at half
// that distance. The bounds do not shrink with it, as computeVertex mirrors the full content.
void Reflect::setDistance(float percent) {
    mDistance = percent;
    mDirty = true;
}
void Reflect::setFalloff(float falloff) {
    mFalloff = falloff;
    mDirty = true;
}
void Reflect::setSkew(float degrees) {
    mSkew = degrees;
    mDirty = true;
}
// The reflection shader multiplies the texel's rgb by the colour's rgb; opacity comes from mAlpha.
void Reflect::setTintColor(const Color& color) {
    mTintColor = color;
    mDirty = true;
}
void Reflect::setAlpha(float percent) {
    mAlpha = percent;
    mDirty = true;
}
void Reflect::setBlurType(BlurType type) {
    mBlurType = type;
    mDirty = true;
}
void Reflect::setBlurAmount(float percent) {
    mBlurAmount = percent;
    mDirty = true;
}
void Reflect::setBlurOffset(float percent) {
    mBlurOffset = percent;
    mDirty = true;
}
void Reflect::setBlurFalloff(float falloff) {
    mBlurFalloff = falloff;
    mDirty = true;
}
void Reflect::setBlendStyle(BlendStyle style) {
    mBlendStyle = style;
    mDirty = true;
}

// Resets mAnimated first, so a failed or inline load leaves pickFrameValues idle and the current
// values stand.
void Reflect::loadFromJson(const rapidjson::Value& json, Config* config) {
    mAnimated = false;
    EffectLoadLog log(matchName());
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    const EffectData::KeyedSource source = EffectData::readKeyed(json, config, document, values, log);
    if (source == EffectData::kKeyedInline) {
        const rapidjson::Value& a = *values;
        if (a.Size() < 16) {
            log.note("data holds fewer than 16 numbers");
            return;
        }
        // All sixteen entries are converted before a member is written, so a bad entry leaves the
        // previous parameters whole rather than half replaced.
        float n[16];
        for (rapidjson::SizeType i = 0; i < 16; ++i) {
            if (!EffectData::toFloat(a[i], n[i])) {
                log.note("data entry " + std::to_string(i) + " is not a number");
                return;
            }
        }
        // The two choices are read again as integers, because n holds them as floats; blurTypeOf
        // and blendStyleOf then map unexpected numbers to the defaults.
        int32_t blurType = 0;
        int32_t blendStyle = 0;
        EffectData::toInt(a[11], blurType);
        EffectData::toInt(a[15], blendStyle);
        mFloorPosition = Vec2(n[0], n[1]);
        mAngle = n[2];
        mDistance = n[3];
        mFalloff = n[4];
        mSkew = n[5];
        mTintColor = Color(n[6], n[7], n[8], n[9]);
        mAlpha = n[10];
        mBlurType = blurTypeOf(blurType);
        mBlurAmount = n[12];
        mBlurOffset = n[13];
        mBlurFalloff = n[14];
        mBlendStyle = blendStyleOf(blendStyle);
        mDirty = true;
        return;
    }
    if (source != EffectData::kKeyedFile) {
        return;
    }
    // From here on the series drive the values. Keys that are absent or do not hold an object are
    // skipped, and their parameters keep the value they had.
    mAnimated = true;
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
        const std::string key = it->name.GetString();
        const rapidjson::Value& v = it->value;
        if (!v.IsObject()) {
            continue;
        }
        if (key == "floor_pos") {
            readFrameSeries(v, key, mFloorPositionFrames, mFloorPositionStart, log, takeVec2);
        } else if (key == "angle") {
            readFrameSeries(v, key, mAngleFrames, mAngleStart, log, takeFloat);
        } else if (key == "distance") {
            readFrameSeries(v, key, mDistanceFrames, mDistanceStart, log, takeFloat);
        } else if (key == "falloff") {
            readFrameSeries(v, key, mFalloffFrames, mFalloffStart, log, takeFloat);
        } else if (key == "skew") {
            readFrameSeries(v, key, mSkewFrames, mSkewStart, log, takeFloat);
        } else if (key == "color") {
            readFrameSeries(v, key, mTintColorFrames, mTintColorStart, log, takeColor);
        } else if (key == "alpha") {
            readFrameSeries(v, key, mAlphaFrames, mAlphaStart, log, takeFloat);
        } else if (key == "blur_type") {
            readFrameSeries(v, key, mBlurTypeFrames, mBlurTypeStart, log, takeInteger);
        } else if (key == "blur_amount") {
            readFrameSeries(v, key, mBlurAmountFrames, mBlurAmountStart, log, takeFloat);
        } else if (key == "blur_offset") {
            readFrameSeries(v, key, mBlurOffsetFrames, mBlurOffsetStart, log, takeFloat);
        } else if (key == "blur_falloff") {
            readFrameSeries(v, key, mBlurFalloffFrames, mBlurFalloffStart, log, takeFloat);
        } else if (key == "blend_style") {
            readFrameSeries(v, key, mBlendStyleFrames, mBlendStyleStart, log, takeInteger);
        }
    }
}

// Must run before computeVertex, which reads these members and tests mDirty. Without keyed data it
// does nothing, so inline values and setter calls persist.
void Reflect::pickFrameValues(long frame) {
    if (!mAnimated) {
        return;
    }
    pick(mFloorPositionFrames, mFloorPositionStart, frame, mFloorPosition, mDirty);
    pick(mAngleFrames, mAngleStart, frame, mAngle, mDirty);
    pick(mDistanceFrames, mDistanceStart, frame, mDistance, mDirty);
    pick(mFalloffFrames, mFalloffStart, frame, mFalloff, mDirty);
    pick(mSkewFrames, mSkewStart, frame, mSkew, mDirty);
    if (const Color* c = frameSeriesEntry(mTintColorFrames, mTintColorStart, frame)) {
        if (!sameColor(*c, mTintColor)) {
            mTintColor = *c;
            mDirty = true;
        }
    }
    pick(mAlphaFrames, mAlphaStart, frame, mAlpha, mDirty);
    // The series holds raw integers, so the entry is mapped before it is compared. A change from 1
    // to 0, both the default type, does not dirty the geometry.
    if (const int32_t* v = frameSeriesEntry(mBlurTypeFrames, mBlurTypeStart, frame)) {
        if (blurTypeOf(*v) != mBlurType) {
            mBlurType = blurTypeOf(*v);
            mDirty = true;
        }
    }
    pick(mBlurAmountFrames, mBlurAmountStart, frame, mBlurAmount, mDirty);
    pick(mBlurOffsetFrames, mBlurOffsetStart, frame, mBlurOffset, mDirty);
    pick(mBlurFalloffFrames, mBlurFalloffStart, frame, mBlurFalloff, mDirty);
    if (const int32_t* v = frameSeriesEntry(mBlendStyleFrames, mBlendStyleStart, frame)) {
        if (blendStyleOf(*v) != mBlendStyle) {
            mBlendStyle = blendStyleOf(*v);
            mDirty = true;
        }
    }
}

// The amount is in percent. Near a falloff of 1 the shader delays the blur to the very end of the
// range: at 0.99 it would start after 98% of max_dist. computeVertex and drawSelf both ask here,
// so the added margin and the blur passes stay in step.
bool Reflect::blurOn() const {
    return static_cast<double>(mBlurAmount) > 0.01 && static_cast<double>(mBlurFalloff) < 0.99;
}

// Builds both quads, mMaxDistance and mBounds in content coordinates. Null data leaves everything
// as it was, including empty vertex lists.
void Reflect::computeVertex(LayerSizeExtendData* data) {
    if (!data) {
        return;
    }
    // Taken before willExtendLayerSize overwrites data, so the cache is keyed on the incoming size
    // and offset rather than on this effect's own result.
    const Rect input(data->totalOffset,
                     Vec2(static_cast<float>(data->finalSize.x), static_cast<float>(data->finalSize.y)));
    if (!mDirty && mLastInputRect == input && mContentSize == data->contentSize) {
        return;
    }
    // Unit vectors across and along the floor line, with y down: at angle 0, up is (0, -1) and
    // along is (1, 0).
    const Vec2 up(std::cos((mAngle - 90) * kDegree), std::sin((mAngle - 90) * kDegree));
    const Vec2 along(std::cos(mAngle * kDegree), std::sin(mAngle * kDegree));
    mContentSize = data->contentSize;
    const float w = static_cast<float>(mContentSize.x);
    const float h = static_cast<float>(mContentSize.y);
    // The corners go round the rectangle, as the triangle fan in drawVertices requires.
    const Vec2 corners[4] = {Vec2(0, 0), Vec2(0, h), Vec2(w, h), Vec2(w, 0)};
    // Height of the tallest corner above the floor, measured at right angles to it. With content
    // 200 x 100, floor point (100, 80) and angle 0 it is 80. Corners below the floor do not count,
    // and it stays 0 if none lies above.
    mMaxDistance = 0;
    for (const Vec2& c : corners) {
        const Vec2 t = c - mFloorPosition;
        if (t.dot(up) > 0) {
            mMaxDistance = std::max(mMaxDistance, (t - t.project(along)).length());
        }
    }
    // The bounds start from the content rectangle, so the layer itself fits even if its mirror
    // image lies inside it.
    Vec2 low(0, 0);
    Vec2 high(w, h);
    RenderManager* manager = ratioManager();
    // Vertices are stored at render resolution, while bounds and texture coordinates are worked
    // out in unscaled pixels. Without a manager the scale is 1.
    auto scaled = [manager](const Vec2& p) {
        return manager ? manager->renderSettings().convertByResolutionRatio(p) : p;
    };
    const Vec2 offset = data->totalOffset;
    const Vec2 size(static_cast<float>(data->finalSize.x), static_cast<float>(data->finalSize.y));
    mLayerVertices.clear();
    mLayerVertices.reserve(16);
    mReflectionVertices.clear();
    mReflectionVertices.reserve(16);
    const float shear = std::tan(mSkew * kDegree);
    for (const Vec2& c : corners) {
        // The content sits at offset inside the incoming, possibly larger, texture. With offset 10
        // and width 220, the edges of 200-pixel content map to 10/220 and 210/220. v is counted
        // from the bottom. An empty input gives 0 instead of a division by zero.
        const float u = size.x != 0 ? (c.x + offset.x) / size.x : 0;
        const float v = size.y != 0 ? 1 - (c.y + offset.y) / size.y : 0;
        const Vec2 p = scaled(c);
        mLayerVertices.insert(mLayerVertices.end(), {p.x, p.y, u, v});

        const Vec2 t = c - mFloorPosition;
        // Removes twice the part of t at right angles to the floor. For floor point (100, 80) and
        // angle 0, corner (0, 0) has t = (-100, -80) and lands on (0, 160).
        Vec2 m = c + (t.project(along) - t) * 2;
        const Vec2 g = m - mFloorPosition;
        const float d = (g - g.project(along)).length();
        // The skew shifts a point along the floor in proportion to its distance, in opposite
        // directions on the two sides, so the floor line itself stays put. At 45 degrees the
        // mirrored corner (0, 160) moves by 80 to (80, 160), and one at (0, 60) moves by -20.
        const float sign = g.dot(up) > 0 ? -1.0f : 1.0f;
        m += along * (shear * d) * sign;
        low.getMin(m);
        high.getMax(m);
        const Vec2 q = scaled(m);
        // The mirrored corner keeps the texture coordinates of the original corner, which is what
        // turns the image over.
        mReflectionVertices.insert(mReflectionVertices.end(), {q.x, q.y, u, v});
    }
    mBounds =
        Rect(std::round(low.x), std::round(low.y), std::round(high.x - low.x), std::round(high.y - low.y));
    // Room for the blur on all four sides. An amount of 10 with a maximum distance of 80 adds 16
    // pixels per side, so width and height grow by 32.
    if (blurOn()) {
        const float e = 2 * mBlurAmount * mMaxDistance / 100;
        mBounds = Rect(mBounds.x - e, mBounds.y - e, mBounds.width + 2 * e, mBounds.height + 2 * e);
    }
    mDirty = false;
    mLastInputRect = input;
}

// Values are picked and vertices built before the early return, because collapsed and adjustment
// layers keep their size but are still drawn. False means data was left unchanged.
bool Reflect::willExtendLayerSize(LayerSizeExtendData& data, long frame) {
    pickFrameValues(frame);
    computeVertex(&data);
    if ((mParent && (mParent->isCollapse() || mParent->isAdjustmentLayer())) || mLayerVertices.empty()) {
        return false;
    }
    if (mBounds.x == 0 && mBounds.y == 0 && mBounds.width == static_cast<float>(data.finalSize.x) &&
        mBounds.height == static_cast<float>(data.finalSize.y)) {
        return false;
    }
    // stepOffset is this effect's own share and totalOffset the new sum, so the step has to be
    // worked out before the total is overwritten. With bounds starting at x = -20 and an incoming
    // offset of 5, the step is 15 and the total 20.
    data.stepOffset = Vec2(-mBounds.x - data.totalOffset.x, -mBounds.y - data.totalOffset.y);
    data.totalOffset = Vec2(-mBounds.x, -mBounds.y);
    // Fractions from the blur margin are cut off: a width of 202.6 becomes 202.
    data.finalSize.set(static_cast<int>(mBounds.width), static_cast<int>(mBounds.height));
    return true;
}

// The size is extended before the base class prepares the frame, so that it works with the layer's
// new size. Without a parent, no values are picked and no vertices built here.
void Reflect::prepareForFrame(const TimeUnit& time) {
    if (mParent) {
        willExtendLayerSize(mParent->layerSizeExtendData(), time.frame(false));
    }
    EffectFrame::prepareForFrame(time);
}

// Keeps the target while its size matches. The old one is released before the new one is
// allocated, so the two do not take up memory together.
void Reflect::matchTarget(std::unique_ptr<GLRenderDestination>& target, int width, int height) {
    if (!target || target->width() != width || target->height() != height) {
        target.reset();
        target.reset(new GLRenderDestination(width, height, -1, true, -1));
    }
}

// Uploads one quad of four vertices, x, y, u, v as floats: a stride of 16 bytes with the texture
// coordinates at byte 8. The caller must have created mVertexBuffer and selected the program with
// its uniforms.
void Reflect::drawVertices(const std::vector<float>& vertices) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_DYNAMIC_DRAW);
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(0));
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));
    gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
}

void Reflect::drawSelf(GLTexture input, const TimeUnit&) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    const Vec2i extended =
        mParent ? mParent->layerSizeExtendData().finalSize : Vec2i(width(false), height(false));
    RenderManager* manager = ratioManager();
    const RenderSettings* settings = manager ? &manager->renderSettings() : nullptr;
    const Vec2i view = settings ? settings->convertByResolutionRatio(extended) : extended;
    // These layers were not extended, so the box has to be the actual output area; the larger
    // bounds from computeVertex would shift the picture.
    if (mParent && (mParent->isCollapse() || mParent->isAdjustmentLayer())) {
        mBounds = Rect(0, 0, static_cast<float>(extended.x), static_cast<float>(extended.y));
    }
    // The origin is in the centre of the view, matching the vertex shader. The matrix is rebuilt
    // only when the view size changes.
    if (view != mProjectionSize) {
        mProjection.setOrtho(-view.x / 2.0f, view.x / 2.0f, view.y / 2.0f, -view.y / 2.0f, -1, 100);
        mProjectionSize = view;
    }
    if (mLayerVertices.empty()) {
        return;
    }
    // The passes write their pixels directly; where the layer has to lie over the reflection, the
    // layer shader does the mixing itself.
    gl->glDisable(GL_BLEND);
    const bool blur = blurOn();
    GLFrameBufferManager* buffers = nullptr;
    if (mParent) {
        buffers = mParent->parentComp() ? mParent->parentComp()->frameBufferManager()
                                        : mParent->frameBufferManager();
    }
    GLRenderDestination* output = getDestination();
    // Without a buffer manager or an output, the reflection is drawn unblurred straight into the
    // current destination.
    const bool blurDrawn = blur && buffers && output;
    if (blurDrawn) {
        matchTarget(mReflectionTarget, output->width(), output->height());
        buffers->pushDestination(mReflectionTarget.get());
        // Cleared to alpha 0, so the untouched area adds nothing to the alpha-weighted blur.
        gl->glClearColor(1, 1, 1, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    auto scale = [settings](float v) { return settings ? settings->convertByResolutionRatio(v) : v; };
    // Lengths and positions go to the shaders at render resolution, like the vertices; angles and
    // falloffs have no scale and are passed as they are.
    const float box[4] = {scale(mBounds.x), scale(mBounds.y), scale(mBounds.width), scale(mBounds.height)};
    const Vec2 floor(scale(mFloorPosition.x), scale(mFloorPosition.y));
    const Vec2i source = settings ? settings->convertByResolutionRatio(mContentSize) : mContentSize;
    const float maxDistance = scale(mMaxDistance);
    const float flip = input.flip ? -1.0f : 1.0f;

    GLShader& reflection = *mReflectionShader;
    reflection.useProgram();
    reflection.setUniform1f("flip", flip);
    reflection.setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    reflection.setUniform4f("box", box[0], box[1], box[2], box[3]);
    reflection.setUniformMatrix4f("projection", mProjection, 1);
    reflection.setUniform4f("tintColor", mTintColor);
    reflection.setUniform1f("opacity", mAlpha / 100);
    reflection.setUniform1f("distance", mDistance / 100);
    reflection.setUniform1f("max_dist", maxDistance);
    // At 0.5 the fade runs evenly from the floor to the limit. At 0.75 the first half stays at
    // full strength and the second fades out; at 0.25 the fade is over after half the range.
    reflection.setUniform1f("falloff", mFalloff);
    reflection.setUniform1f("angle", mAngle);
    reflection.setUniform2f("floor", floor);
    reflection.setUniform2f("sourceSize", static_cast<float>(source.x), static_cast<float>(source.y));
    drawVertices(mReflectionVertices);

    if (blurDrawn) {
        // Drawing returns to the earlier destination, which is cleared because the reflection so
        // far exists only in mReflectionTarget.
        buffers->popDestination(false);
        gl->glClearColor(1, 1, 1, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        const bool twoPasses = mBlurType == kBlurAlongReflectionAndFloor;
        // With two passes the first goes to mBlurTarget, since a texture cannot be read while it
        // is being drawn to. With one, it goes straight to the output.
        if (twoPasses) {
            matchTarget(mBlurTarget, output->width(), output->height());
            buffers->pushDestination(mBlurTarget.get());
            gl->glClearColor(1, 1, 1, 0);
            gl->glClear(GL_COLOR_BUFFER_BIT);
        }
        gl->glClearColor(0, 0, 0, 0);
        GLShader& pass = *mBlurShader;
        pass.useProgram();
        pass.setUniformTexture("texture_d1n", GL_TEXTURE_2D,
                               static_cast<int>(mReflectionTarget->grabTextureForRead(false)), 0);
        pass.setUniform2f("viewSize", box[2], box[3]);
        pass.setUniform1f("max_dist", maxDistance);
        pass.setUniform1f("angle", mAngle);
        // Moves the floor point to the blur shader's coordinates, centred and with y up. With box
        // (0, 0, 200, 160), the point (50, 120) becomes (-50, -40).
        pass.setUniform2f("floor_pos", floor.x - box[0] - box[2] * 0.5f, box[3] * 0.5f - (floor.y - box[1]));
        // An amount of 10 gives 0.3. With blur falloff 0.5 and no offset the shader multiplies by
        // 2.5, so at a maximum distance of 80 the far end is blurred over 0.75 * 80 = 60 pixels.
        pass.setUniform1f("amount", mBlurAmount / 100 * 3);
        pass.setUniform1f("offset", mBlurOffset / 100);
        pass.setUniform1f("falloff", mBlurFalloff);
        pass.setUniform1i("style", 1);
        mQuad.bind(pass);
        mQuad.drawFan();
        if (twoPasses) {
            buffers->popDestination(false);
            // The second pass reads the first one's result from the same unit. Program, quad and
            // the other uniforms are still set, so only the texture and style change.
            pass.setUniformTexture("texture_d1n", GL_TEXTURE_2D,
                                   static_cast<int>(mBlurTarget->grabTextureForRead(false)), 0);
            pass.setUniform1i("style", 2);
            mQuad.drawFan();
        }
        mQuad.unbind(pass);
    }
    gl->glClearColor(0, 0, 0, 0);

    // The layer goes on last, so that it covers the reflection where they overlap.
    if (mBlendStyle != kBlendReflectionOnly) {
        const bool whole = mBlendStyle == kBlendWholeLayer;
        GLint viewport[4] = {0, 0, 0, 0};
        // The shader needs the pixels it is about to overwrite, and sampling the bound target is
        // undefined in GL, hence the copy. viewport is filled in as well, for turning window
        // positions into texture coordinates.
        if (whole) {
            // The reflection drawn so far, copied to be read under the layer.
            copyViewport(mUnderTexture, mUnderSize, 1, viewport);
        }
        GLShader& layer = *mLayerShader;
        layer.useProgram();
        layer.setUniform1f("flip", flip);
        layer.setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
        layer.setUniform4f("box", box[0], box[1], box[2], box[3]);
        layer.setUniformMatrix4f("projection", mProjection, 1);
        layer.setUniform1f("angle", mAngle);
        layer.setUniform2f("floor", floor);
        layer.setUniform2f("sourceSize", static_cast<float>(source.x), static_cast<float>(source.y));
        layer.setUniform1i("full", whole ? 1 : 0);
        if (whole) {
            layer.setUniformTexture("under", GL_TEXTURE_2D, static_cast<int>(mUnderTexture), 1);
            layer.setUniform4f("viewport", static_cast<float>(viewport[0]), static_cast<float>(viewport[1]),
                               static_cast<float>(viewport[2]), static_cast<float>(viewport[3]));
        }
        drawVertices(mLayerVertices);
        // Frees unit 1 and makes unit 0 active again, so that later texture binds do not land on
        // the wrong unit.
        if (whole) {
            gl->glActiveTexture(GL_TEXTURE1);
            gl->glBindTexture(GL_TEXTURE_2D, 0);
            gl->glActiveTexture(GL_TEXTURE0);
        }
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace Core
}  // namespace Orvanta

// Placed outside the namespaces, so the class is given by its full name.
DN_REGISTER_EFFECT(ReflectHelper, "VIDEOCOPILOT VCReflect", Orvanta::Core::Reflect)
