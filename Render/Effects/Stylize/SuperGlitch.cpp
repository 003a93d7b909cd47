/*
 * Draws one of two glitch looks in a single shader pass, chosen by mType and animated by a time
 * scaled by mSpeed. loadFromJson fills either a fixed pair or key frames; prepareForFrame then
 * settles the type and speed of the frame, and drawSelf draws with them. These steps share
 * mRebuild: a change of type sets it, and the next draw with a real input sets the matching
 * fragment shader and clears it. A change of speed needs no new shader, as it only alters a
 * uniform.
 */
#include "Effects/Stylize/SuperGlitch.h"

#include <iterator>

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// t steps 36 times per unit of iTime, so the random pattern holds still between steps. Each of the
// two slices starts at y0, is up to 0.25 high and samples up to 0.1 sideways; both read the
// source, so the second wins where they overlap. A slice that would pass 1.0 is dropped, not
// wrapped: y0 = 0.9 and h = 0.2 give an upper limit of 0.1, which no uv.y can meet. r and the x
// offset share a seed, so red goes with x offsets from about -0.033 to -0.011 and blue with
// positive ones.
const char* const SuperGlitch::kSliceShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp float iTime;\n"
    "const highp float A = 0.2;\n"
    "highp float random2d(highp vec2 n) {\n"
    "    return fract(sin(dot(n, vec2(12.9898, 4.1414))) * 43758.5453);\n"
    "}\n"
    "highp float randomRange(highp vec2 s, highp float lo, highp float hi) {\n"
    "    return lo + random2d(s) * (hi - lo);\n"
    "}\n"
    "void main() {\n"
    "    highp float t = floor(iTime * 0.6 * 60.0);\n"
    "    highp vec4 outColor = texture2D(videoTexture, uv);\n"
    "    for (int i = 0; i < 2; ++i) {\n"
    "        highp float fi = float(i);\n"
    "        highp float y0 = random2d(vec2(t, 2345.0 + fi));\n"
    "        highp float h = random2d(vec2(t, 9035.0 + fi)) * 0.25;\n"
    "        highp float dx = randomRange(vec2(t, 9625.0 + fi), -A / 2.0, A / 2.0);\n"
    "        if (y0 <= uv.y && uv.y < fract(y0 + h)) {\n"
    "            outColor = texture2D(videoTexture, vec2(uv.x + dx, uv.y));\n"
    "        }\n"
    "    }\n"
    "    highp float m = A / 6.0;\n"
    "    highp float r = random2d(vec2(t, 9545.0));\n"
    "    highp vec2 o = vec2(randomRange(vec2(t, 9545.0), -m, m), randomRange(vec2(t, 7205.0), -m, m));\n"
    "    highp vec4 moved = texture2D(videoTexture, uv + o);\n"
    "    if (r < 0.33) {\n"
    "        outColor.r = moved.r;\n"
    "    } else if (r < 0.66) {\n"
    "        outColor.g = moved.g;\n"
    "    } else {\n"
    "        outColor.b = moved.b;\n"
    "    }\n"
    "    gl_FragColor = outColor;\n"
    "}\n";

const char* const SuperGlitch::kJitterShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp float iTime;\n"
    "uniform highp vec2 texSize;\n"
    "highp float rand(highp vec2 c) {\n"
    "    return fract(sin(dot(c, vec2(12.9898, 78.233))) * 43758.5453);\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 P = uv * texSize;\n"
    "    highp float k = rand(vec2(iTime, iTime)) * 4.0;\n"
    "    highp vec4 outColor;\n"
    "    if (mod(P.y, k) > k / 8.0) {\n"
    "        highp float s = sin(P.y / k * iTime) * k * 2.0;\n"
    "        highp vec2 q = vec2(P.x + s, P.y + s / 2.0) / texSize;\n"
    "        outColor = texture2D(videoTexture, q);\n"
    "        outColor.r *= texture2D(videoTexture, q + s * k * vec2(0.005, 0.0)).r;\n"
    "        outColor.g *= texture2D(videoTexture, q).g;\n"
    "        outColor.b *= texture2D(videoTexture, q - s * k * vec2(0.005, 0.0)).b;\n"
    "    } else {\n"
    "        highp vec2 q = vec2(P.x - 4.0 * k, P.y + k / 2.0) / texSize;\n"
    "        outColor = texture2D(videoTexture, q);\n"
    "        outColor.r *= texture2D(videoTexture, q + k * vec2(0.05, 0.0)).r;\n"
    "        outColor.g *= texture2D(videoTexture, q).g;\n"
    "        outColor.b *= texture2D(videoTexture, q - k * vec2(0.05, 0.0)).b;\n"
    "    }\n"
    "    gl_FragColor = outColor * 1.5;\n"
    "}\n";

SuperGlitch::SuperGlitch(RenderLayer* layer) : EffectFrame(layer) {
    // Both fragment shaders call their sampler videoTexture, so renaming it there needs the same
    // change here.
    setSamplerName("videoTexture");
}

SuperGlitch::SuperGlitch(const SuperGlitch& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mTypeFrames(other.mTypeFrames),
      mSpeedStart(other.mSpeedStart),
      mSpeedFrames(other.mSpeedFrames),
      mType(other.mType),
      mSpeed(other.mSpeed) {
    // mRebuild is not in the list above and so starts as true; the copy sets up its own program at
    // its first draw.
    deleteShader();
}

SuperGlitch::~SuperGlitch() = default;

void SuperGlitch::loadFromJson(const rapidjson::Value& json, Config* config) {
    mAnimated = false;
    EffectLoadLog log(matchName());
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    switch (EffectData::readKeyed(json, config, document, values, log)) {
        case EffectData::kKeyedInline: {
            float speed = 0;
            int32_t type = 0;
            // Both numbers are read into locals first, so a bad pair leaves mType and mSpeed as
            // they were.
            if (values->Size() < 2 || !EffectData::toInt((*values)[0], type) ||
                !EffectData::toFloat((*values)[1], speed)) {
                log.note("inline data is not a type and a speed");
                return;
            }
            mType = type;
            mSpeed = speed;
            mRebuild = true;
            break;
        }
        case EffectData::kKeyedFile:
            // Set even when both lists turn out empty; prepareForFrame checks their sizes before
            // it uses them.
            mAnimated = true;
            for (const auto& member : document.GetObject()) {
                const std::string key = member.name.GetString();
                if (key != "type" && key != "speed") {
                    continue;
                }
                if (!member.value.IsObject()) {
                    log.note("\"" + key + "\" is not an object");
                    continue;
                }
                const rapidjson::Value& object = member.value;
                auto list = object.FindMember("value");
                const bool hasValues =
                    list != object.MemberEnd() && list->value.IsArray() && !list->value.Empty();
                if (key == "type") {
                    mTypeFrames.clear();
                    if (!hasValues) {
                        log.note("\"type\" has no values");
                        continue;
                    }
                    // A record without an integer index or value reuses the one
                    // before; a frame keeps its first value.
                    int32_t frame = 0;
                    // Starting from mType lets a first record without a value keep the current
                    // type. Records (index 0, value 1), (index 10, no value) and (index 20, value
                    // 2) give type 1 at frames 0 and 10 and type 2 at frame 20, with one record
                    // counted as incomplete.
                    int32_t type = mType;
                    bool first = true;
                    int incomplete = 0;
                    for (const rapidjson::Value& record : list->value.GetArray()) {
                        auto index = record.IsObject() ? record.FindMember("index") : record.MemberEnd();
                        auto value = record.IsObject() ? record.FindMember("value") : record.MemberEnd();
                        bool complete = true;
                        if (index != record.MemberEnd() && index->value.IsInt()) {
                            frame = index->value.GetInt();
                        } else {
                            complete = false;
                        }
                        if (value != record.MemberEnd() && value->value.IsInt()) {
                            type = value->value.GetInt();
                        } else {
                            complete = false;
                        }
                        incomplete += complete ? 0 : 1;
                        mTypeFrames.emplace(frame, type);
                        // The first record's type takes effect at once, because prepareForFrame
                        // looks types up only when there are two or more entries; a single key
                        // frame is applied here alone.
                        if (first) {
                            if (type != mType) {
                                mType = type;
                                mRebuild = true;
                            }
                            first = false;
                        }
                    }
                    if (incomplete > 0) {
                        log.note(std::to_string(incomplete) +
                                 " type record(s) without an integer index or value");
                    }
                } else {
                    mSpeedFrames.clear();
                    auto index = object.FindMember("index");
                    // Without a usable index the start frame keeps its earlier value, 0 by
                    // default.
                    if (index != object.MemberEnd()) {
                        if (index->value.IsInt()) {
                            mSpeedStart = index->value.GetInt();
                        } else {
                            log.note("\"speed\" has an index that is not an integer");
                        }
                    }
                    if (!hasValues) {
                        log.note("\"speed\" has no values");
                        continue;
                    }
                    int skipped = 0;
                    for (const rapidjson::Value& element : list->value.GetArray()) {
                        float speed = 0;
                        if (EffectData::toFloat(element, speed)) {
                            // Skipped elements leave no gap: 1, "x", 3 is stored as 1, 3, so the 3
                            // belongs to frame mSpeedStart + 1.
                            mSpeedFrames.push_back(speed);
                        } else {
                            ++skipped;
                        }
                    }
                    if (skipped > 0) {
                        log.note(std::to_string(skipped) + " speed value(s) are not numbers");
                    }
                    if (!mSpeedFrames.empty()) {
                        // Makes a series of one value work, as prepareForFrame reads the series
                        // only from two values up.
                        mSpeed = mSpeedFrames.front();
                    }
                }
            }
            break;
        case EffectData::kKeyedNone:
            break;
    }
}

void SuperGlitch::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const long frame = time.frame(false);
        if (mTypeFrames.size() > 1) {
            // upper_bound finds the first key after the frame, and the entry before it is the one
            // in force. With keys 0 and 10, frame 9 uses key 0 and frame 10 uses key 10; a frame
            // before the first key takes the first type. The frame is clamped because the keys are
            // 32 bits wide and a plain cast could wrap.
            auto after = mTypeFrames.upper_bound(static_cast<int32_t>(
                frame > INT32_MAX ? INT32_MAX : (frame < INT32_MIN ? INT32_MIN : frame)));
            const int32_t type = after == mTypeFrames.begin() ? after->second : std::prev(after)->second;
            if (type != mType) {
                mType = type;
                mRebuild = true;
            }
        }
        if (mSpeedFrames.size() > 1) {
            // Frames outside the series hold its nearest end. With start 5 and three values, frame
            // 6 reads index 1, frame 4 the first value and frame 8 the last. The wider type keeps
            // the subtraction from overflowing.
            const long long offset = static_cast<long long>(frame) - mSpeedStart;
            if (offset <= 0) {
                mSpeed = mSpeedFrames.front();
            } else if (offset >= static_cast<long long>(mSpeedFrames.size())) {
                mSpeed = mSpeedFrames.back();
            } else {
                mSpeed = mSpeedFrames[static_cast<size_t>(offset)];
            }
        }
    }
    EffectFrame::prepareForFrame(time);
}

void SuperGlitch::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    // An empty input has already returned, so a pending rebuild waits for the next real draw. The
    // varying name uv must match the one both fragment shaders declare.
    if (!mShader || mRebuild) {
        setShader(mType == 1 ? kSliceShader : kJitterShader, EffectQuad::vertexShader("uv", "input_uv"));
        mRebuild = false;
    }
    drawCommon(*mShader, input, time);
}

void SuperGlitch::setUniforms(GLShader& shader, const TimeUnit& time) {
    // Speed multiplies the whole elapsed time, not the step since the last frame: at 10 seconds,
    // going from speed 1 to 2 moves iTime from 10 to 20. The product is formed in double and
    // narrowed once.
    shader.setUniform1f("iTime", static_cast<float>(static_cast<double>(mSpeed) * time.seconds()));
    const Vec2i size = workingSize();
    // Only kJitterShader declares texSize; it needs it to turn uv into pixels and back.
    shader.setUniform2f("texSize", static_cast<float>(size.x), static_cast<float>(size.y));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SuperGlitchHelper, "DN_Super_Glitch", Orvanta::Core::SuperGlitch)
