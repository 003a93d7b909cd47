/*
 * Moves, zooms and lightens red, green and blue separately by reading each channel of the picture
 * through an affine transform of its own. loadFromJson() takes either nine fixed numbers or a list
 * per property; with lists, prepareForFrame() picks the entry for the frame and writes it into the
 * same members that the fixed numbers fill. drawSelf() turns those members into three matrices
 * with composeTransform() and hands them to the shader, so a frame has to be prepared before it is
 * drawn. The readers at the top turn JSON into lists and put bad input in the load log instead of
 * stopping.
 */
#include "Effects/Stylize/ChannelShift.h"

#include "Base/Vec2.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// Order, angle, distance, three scales and three lightnesses, unpacked by loadFromJson() as n[0]
// to n[8].
constexpr size_t kInlineCount = 9;

// The entry of frame f in a list starting at start: the first up to start,
// one a frame after it, the last beyond the end.
template <typename T>
const T& seriesEntry(const std::vector<T>& list, uint32_t start, long frame) {
    // Taken in a signed 64-bit type, so a frame before start comes out negative instead of
    // wrapping round as unsigned. The list must not be empty; prepareForFrame() checks that before
    // calling. With start 10 and three entries, frames up to 10 give the first, 11 the second and
    // 12 the third; frame 13 has offset 3, equal to the size, and stays on the third.
    const long long offset = static_cast<long long>(frame) - static_cast<long long>(start);
    if (offset <= 0) {
        return list.front();
    }
    if (offset >= static_cast<long long>(list.size())) {
        return list.back();
    }
    return list[static_cast<size_t>(offset)];
}

// "index" of a property object: an integer of 0 or more.
void readStart(const rapidjson::Value& object, const std::string& key, uint32_t& start, EffectLoadLog& log) {
    // With no index, or a bad one, start keeps the value it came in with.
    auto index = object.FindMember("index");
    if (index == object.MemberEnd()) {
        return;
    }
    if (index->value.IsInt() && index->value.GetInt() >= 0) {
        start = static_cast<uint32_t>(index->value.GetInt());
    } else {
        log.note("\"" + key + "\" has an index that is not an integer of 0 or more");
    }
}

// The list of a property object: "index" read into start, then take for
// each element of a non-empty "value" array; elements take refuses are
// counted in one note.
template <typename T, typename Take>
void readList(const rapidjson::Value& object, const std::string& key, uint32_t& start, std::vector<T>& list,
              EffectLoadLog& log, const char* wrongForm, Take take) {
    // Emptied before anything can be refused, so a property without usable values ends with an
    // empty list and prepareForFrame() leaves its current value alone. This also drops the default
    // entries that the scale list is built with.
    list.clear();
    readStart(object, key, start, log);
    auto values = object.FindMember("value");
    if (values == object.MemberEnd() || !values->value.IsArray() || values->value.Empty()) {
        return;
    }
    int skipped = 0;
    for (const rapidjson::Value& element : values->value.GetArray()) {
        // For a float this has no value yet, so it may be used only after take has returned true.
        // A refused element takes no slot: the entries behind it move up by one frame.
        T entry;
        if (take(element, entry)) {
            list.push_back(entry);
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        log.note(std::to_string(skipped) + " value(s) of \"" + key + "\" are not " + wrongForm);
    }
}

void readFloats(const rapidjson::Value& object, const std::string& key, uint32_t& start,
                std::vector<float>& list, EffectLoadLog& log) {
    readList(object, key, start, list, log, "numbers",
             [](const rapidjson::Value& element, float& out) { return EffectData::toFloat(element, out); });
}

// Percent triples: the first three numbers of each array element, divided
// by 100; missing components 0.
void readTriples(const rapidjson::Value& object, const std::string& key, uint32_t& start,
                 std::vector<Vec3>& list, EffectLoadLog& log) {
    // Only an element that is not an array is refused. A component that is not a number becomes 0
    // without being counted, and numbers after the third are ignored: [100, 50] gives (1, 0.5, 0).
    readList(object, key, start, list, log, "arrays", [](const rapidjson::Value& element, Vec3& out) {
        if (!element.IsArray()) {
            return false;
        }
        float parts[3] = {0, 0, 0};
        for (rapidjson::SizeType i = 0; i < element.Size() && i < 3; ++i) {
            float number = 0;
            if (EffectData::toFloat(element[i], number)) {
                parts[i] = number / 100.0f;
            }
        }
        out = Vec3(parts[0], parts[1], parts[2]);
        return true;
    });
}

}  // namespace

// The matrices work in pixels and map an output pixel to the place it is read from, so uv is
// multiplied by viewSize first and divided again in wrapped(). There fract() brings a position
// past one edge back in at the other: 110 in a width of 100 reads at 0.1. lighten() moves a value
// towards 1 for a positive amount and towards 0 for a negative one: 0.4 becomes 0.7 at 0.5, and
// 0.2 at -0.5.
const char* const ChannelShift::kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp vec3 channelOpacity;\n"
    "uniform highp float rTransform[6];\n"
    "uniform highp float gTransform[6];\n"
    "uniform highp float bTransform[6];\n"
    "highp vec2 wrapped(highp vec2 q) {\n"
    "    return fract(q / viewSize);\n"
    "}\n"
    "highp float lighten(highp float x, highp float l) {\n"
    "    return l >= 0.0 ? mix(x, 1.0, l) : mix(x, 0.0, abs(l));\n"
    "}\n"
    "void main() {\n"
    "    highp vec2 p = uv * viewSize;\n"
    "    highp vec2 rp = vec2(rTransform[0] * p.x + rTransform[2] * p.y + rTransform[4],\n"
    "                         rTransform[1] * p.x + rTransform[3] * p.y + rTransform[5]);\n"
    "    highp vec2 gp = vec2(gTransform[0] * p.x + gTransform[2] * p.y + gTransform[4],\n"
    "                         gTransform[1] * p.x + gTransform[3] * p.y + gTransform[5]);\n"
    "    highp vec2 bp = vec2(bTransform[0] * p.x + bTransform[2] * p.y + bTransform[4],\n"
    "                         bTransform[1] * p.x + bTransform[3] * p.y + bTransform[5]);\n"
    "    highp float r = texture2D(videoTexture, wrapped(rp)).r;\n"
    "    highp float g = texture2D(videoTexture, wrapped(gp)).g;\n"
    "    highp float b = texture2D(videoTexture, wrapped(bp)).b;\n"
    "    highp float a = texture2D(videoTexture, uv).a;\n"
    "    gl_FragColor = vec4(lighten(r, channelOpacity.x), lighten(g, channelOpacity.y),\n"
    "                        lighten(b, channelOpacity.z), a);\n"
    "}\n";

ChannelShift::ChannelShift(RenderLayer* layer) : EffectFrame(layer) {
    // The varying has to be called uv, the name kFragmentShader declares.
    setShader(kFragmentShader, EffectQuad::vertexShader("uv", "input_uv"));
    setSamplerName("videoTexture");
}

// The matrices can be left out because drawSelf() composes them again before it sends them. A new
// value or list member has to be added here by hand, or copies will silently start with its
// default.
ChannelShift::ChannelShift(const ChannelShift& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mOrder(other.mOrder),
      mAngle(other.mAngle),
      mDistance(other.mDistance),
      mScale(other.mScale),
      mLightness(other.mLightness),
      mAngleStart(other.mAngleStart),
      mAngleFrames(other.mAngleFrames),
      mDistanceStart(other.mDistanceStart),
      mDistanceFrames(other.mDistanceFrames),
      mScaleStart(other.mScaleStart),
      mScaleFrames(other.mScaleFrames),
      mLightnessStart(other.mLightnessStart),
      mLightnessFrames(other.mLightnessFrames) {}

ChannelShift::~ChannelShift() = default;

void ChannelShift::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    switch (EffectData::readKeyed(json, config, document, values, log)) {
        case EffectData::kKeyedInline: {
            float n[kInlineCount];
            // All nine or nothing: on failure the members keep what they had.
            if (!EffectData::toFloats(*values, kInlineCount, n)) {
                log.note("inline data is not nine numbers");
                return;
            }
            // The order arrives as a float and is brought into integer range. The last six are
            // percentages: a scale of 150 becomes 1.5, a lightness of -50 becomes -0.5.
            mOrder = EffectData::saturateInt(n[0]);
            mAngle = n[1];
            mDistance = n[2];
            mScale = Vec3(n[3] / 100.0f, n[4] / 100.0f, n[5] / 100.0f);
            mLightness = Vec3(n[6] / 100.0f, n[7] / 100.0f, n[8] / 100.0f);
            break;
        }
        case EffectData::kKeyedFile:
            // From here on prepareForFrame() overwrites the values from the lists. The order has
            // no list and holds for all frames.
            mAnimated = true;
            for (const auto& member : document.GetObject()) {
                const std::string key = member.name.GetString();
                const rapidjson::Value& value = member.value;
                if (key == "order") {
                    if (value.IsInt()) {
                        mOrder = value.GetInt();
                    } else {
                        log.note("\"order\" is not an integer");
                    }
                    continue;
                }
                // Unknown names are passed over before the object test, so they leave no note in
                // the log.
                if (key != "angle" && key != "distance" && key != "scale" && key != "lightness") {
                    continue;
                }
                if (!value.IsObject()) {
                    log.note("\"" + key + "\" is not an object");
                } else if (key == "angle") {
                    readFloats(value, key, mAngleStart, mAngleFrames, log);
                } else if (key == "distance") {
                    readFloats(value, key, mDistanceStart, mDistanceFrames, log);
                } else if (key == "scale") {
                    readTriples(value, key, mScaleStart, mScaleFrames, log);
                } else {
                    readTriples(value, key, mLightnessStart, mLightnessFrames, log);
                }
            }
            break;
        case EffectData::kKeyedNone:
            break;
    }
}

void ChannelShift::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const long frame = time.frame(false);
        // seriesEntry() needs at least one entry; a property with an empty list keeps the value it
        // already has.
        if (!mAngleFrames.empty()) {
            mAngle = seriesEntry(mAngleFrames, mAngleStart, frame);
        }
        if (!mDistanceFrames.empty()) {
            mDistance = seriesEntry(mDistanceFrames, mDistanceStart, frame);
        }
        if (!mScaleFrames.empty()) {
            mScale = seriesEntry(mScaleFrames, mScaleStart, frame);
        }
        if (!mLightnessFrames.empty()) {
            mLightness = seriesEntry(mLightnessFrames, mLightnessStart, frame);
        }
    }
    EffectFrame::prepareForFrame(time);
}

// Orders 1 to 6 are the six arrangements of -1, 0 and 1. Order 1 moves red by minus the distance,
// leaves green in place and moves blue by plus the distance. Any other order gives all three
// channels the same full displacement, so they stay together.
Vec3 ChannelShift::orderFactors(int32_t order) {
    switch (order) {
        case 1:
            return Vec3(-1, 0, 1);
        case 2:
            return Vec3(-1, 1, 0);
        case 3:
            return Vec3(0, -1, 1);
        case 4:
            return Vec3(1, -1, 0);
        case 5:
            return Vec3(0, 1, -1);
        case 6:
            return Vec3(1, 0, -1);
        default:
            return Vec3(1, 1, 1);
    }
}

void ChannelShift::composeTransform(const Vec2i& size) {
    const float d = scaleByRatio(mDistance);
    const Vec3 k = orderFactors(mOrder);
    const Vec2 centre(size.x / 2.0f, size.y / 2.0f);
    auto channel = [&](float factor, float scale) {
        // The displacement starts along x and is turned by mAngle. Its y is subtracted when the
        // target point is built, because the shift counts y the other way from the picture's
        // coordinates.
        Vec2 shift(factor * d, 0);
        shift.rotate(mAngle);
        // The shader uses the matrix to find where to read, so the zoom is the reciprocal of the
        // scale: a scale of 2 reads with 0.5 and the channel looks twice as large. A scale of 0
        // gives a zoom of 0 instead of a division by zero.
        const float zoom = scale == 0.0f ? 0.0f : static_cast<float>(1.0 / static_cast<double>(scale));
        Affine transform(true);
        transform.set(centre, Vec2(centre.x + shift.x, centre.y - shift.y), Vec2(zoom, zoom), 0);
        return transform;
    };
    mRedTransform = channel(k.x, mScale.x);
    mGreenTransform = channel(k.y, mScale.y);
    mBlueTransform = channel(k.z, mScale.z);
}

void ChannelShift::drawSelf(GLTexture input, const TimeUnit&) {
    if (input.id == 0 || !mShader) {
        return;
    }
    mQuad.create();
    OpenGLSuite* gl = Driver::GL();
    // Straight colour written as it is.
    gl->glDisable(GL_BLEND);
    const Vec2i size = workingSize();
    // Has to come before the uniforms below, which send the three matrices it writes. It takes the
    // same size that goes out as viewSize, so matrices and shader agree on the pixel grid.
    composeTransform(size);
    GLShader& shader = *mShader;
    shader.useProgram();
    // Without a usable program there is nothing to bind or draw.
    if (shader.program() == 0) {
        return;
    }
    mQuad.bind(shader);
    shader.setUniform1f("flip", EffectQuad::flipValue(input));
    shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    shader.setUniform3f("channelOpacity", mLightness);
    shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    auto transform = [&](const char* name, const Affine& t) {
        // This order is fixed by the shader: x is [0] * x + [2] * y + [4], and y is [1] * x + [3]
        // * y + [5].
        const float values[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        shader.setUniform1fv(name, values, 6);
    };
    transform("rTransform", mRedTransform);
    transform("gTransform", mGreenTransform);
    transform("bTransform", mBlueTransform);
    mQuad.drawFan();
    mQuad.unbind(shader);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

}  // namespace Core
}  // namespace Orvanta

// The name repeats the one matchName() returns; keep the two the same.
DN_REGISTER_EFFECT(ChannelShiftHelper, "DN_Channel_Shift", Orvanta::Core::ChannelShift)
