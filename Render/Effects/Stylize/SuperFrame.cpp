/*
 * Composes a picture from two other layers: a frame cut into a nine-patch and a content picture
 * placed inside it. The settings come from inline values, or from per-frame series that are
 * resolved before each draw. Drawing looks both layers up by id, turns the settings into triangle
 * strips in layer pixels, and sends each strip through one shared vertex buffer and shader.
 * Whichever picture comes second is composited in the shader over a copy of the first, so the
 * order of the two draws decides which one is on top.
 */
#include "Effects/Stylize/SuperFrame.h"

#include <algorithm>
#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Common/FrameSeries.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Positions arrive in pixels with y running down from the top left corner and are moved to a
// centred system with y up before the projection. With flip at 1 the v coordinate stays as it is;
// with flip at -1 it becomes 1 - v, because step(flip, 0.0) then adds 1.
const char* const kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec3 input_uv;\n"
    "uniform vec2 viewPort;\n"
    "uniform mat4 uxform;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = uxform * vec4(position.x - viewPort.x / 2.0, viewPort.y / 2.0 - position.y, 0.0, "
    "1.0);\n"
    "}\n";

// Blending is done here because the colours are not premultiplied. For example, alpha 0.5 over
// alpha 0.5 gives a = 0.75, and the colour is two thirds of s and one third of d. Where both
// alphas are zero the division is skipped and s.rgb is kept.
const char* const kFragmentShader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D tex;\n"
    "uniform int over;\n"
    "uniform sampler2D under;\n"
    "uniform highp vec4 viewport;\n"
    "void main() {\n"
    "    highp vec4 s = texture2D(tex, uv);\n"
    "    if (over == 0) {\n"
    "        gl_FragColor = s;\n"
    "        return;\n"
    "    }\n"
    "    // Straight colour over the first draw.\n"
    "    highp vec4 d = texture2D(under, (gl_FragCoord.xy - viewport.xy) / viewport.zw);\n"
    "    highp float a = s.a + d.a * (1.0 - s.a);\n"
    "    gl_FragColor = vec4(a > 0.0 ? (s.rgb * s.a + d.rgb * d.a * (1.0 - s.a)) / a : s.rgb, a);\n"
    "}\n";

// The layout is x, y, 1, u, v, 1. The stride of 24 bytes and the offset of 12 in drawStrip depend
// on it.
constexpr int kFloatsPerVertex = 6;

// One quad of the strip: its corners and texture coordinates.
struct Patch {
    // Index 0 is the left or top edge and index 1 the right or bottom one. v0 is normally larger
    // than v1, since v runs upwards while y runs down.
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

// Tiles along one axis: spans in pixels with their texture ranges.
struct AxisTiles {
    // The two vectors run in parallel: tex[k] is the range shown on spans[k], so each push to one
    // needs a push to the other.
    std::vector<std::pair<float, float>> spans;
    std::vector<std::pair<float, float>> tex;
};

// A single tile covers the whole span, so the same patch loops serve a stretched axis and a tiled
// one.
AxisTiles stretchedAxis(float a, float b, float ta, float tb) {
    AxisTiles axis;
    axis.spans.emplace_back(a, b);
    axis.tex.emplace_back(ta, tb);
    return axis;
}

// Whole tiles of length from start, the last shortened to end at end
// unless the count was cut to an integer.
AxisTiles tiledAxis(double n, bool cut, float start, float end, float length, float ta, float tb) {
    AxisTiles axis;
    // n is one more than the number of tiles that fit. An extent of 250 with tiles of 100 gives n
    // = 3.5 and count = 3; an extent of exactly 200 gives n = 3 and count = 2.
    const long count = static_cast<long>(std::ceil(n)) - 1;
    for (long k = 0; k < count; ++k) {
        const float a = start + static_cast<float>(k) * length;
        const bool whole = k < count - 1 || cut;
        const float b = whole ? a + length : end;
        // The last tile shows just the part of the texture that fits, so it is not squeezed. With
        // n = 3.5 and k = 2 the factor is 0.5, half the range for the remaining 50 pixels.
        const float far = whole ? tb : ta + (tb - ta) * static_cast<float>(n - 1.0 - static_cast<double>(k));
        axis.spans.emplace_back(a, b);
        axis.tex.emplace_back(ta, far);
    }
    return axis;
}

// The tile count of an axis (the extent divided by the centre, plus one),
// cut to its integer part when its fraction is below 0.001.
double tileCount(float extent, float centre, bool& cut) {
    // The extra 1 is taken off again in tiledAxis. A centre without length counts as one tile,
    // which also avoids the division by zero.
    double n = centre > 0 ? static_cast<double>(extent) / centre + 1.0 : 2.0;
    cut = false;
    // Without this cut, rounding noise would add a sliver: 200.05 over 100 gives 3.0005, whose
    // ceiling asks for a third tile 0.05 pixels wide. An extent below a thousandth of a tile is
    // cut to n = 1 and yields no tile.
    if (n - std::floor(n) < 0.001) {
        n = std::floor(n);
        cut = true;
    }
    return n;
}

void appendVertex(std::vector<float>& out, float x, float y, float u, float v) {
    // The index is taken before the resize, so it names the new vertex.
    const size_t index = out.size() / kFloatsPerVertex;
    out.resize(out.size() + kFloatsPerVertex);
    DeSet2DBufferVertex(out, index, Vec2(x, y), Vec2(u, v));
}

void repeatVertex(std::vector<float>& out, size_t index) {
    // The vertex is copied out first, because growing the vector may move its storage and
    // invalidate a range that points into it.
    std::vector<float> copy(out.begin() + static_cast<long>(index * kFloatsPerVertex),
                            out.begin() + static_cast<long>((index + 1) * kFloatsPerVertex));
    out.insert(out.end(), copy.begin(), copy.end());
}

// Joins the strip to a run starting with (x, y, u, v): the last vertex and
// the run's first are repeated (once more when the run would start at an
// odd index), so the joins draw only empty triangles and keep the winding.
void joinRun(std::vector<float>& out, float x, float y, float u, float v) {
    // The first run has nothing to join to and already starts at index 0.
    if (out.empty()) {
        return;
    }
    repeatVertex(out, out.size() / kFloatsPerVertex - 1);
    appendVertex(out, x, y, u, v);
    // Triangles in a strip alternate their winding, so a run has to start at an even index to keep
    // its own. After 4 vertices the two repeats make 6, which is even; after 23 they make 25, so a
    // third repeat is needed.
    if ((out.size() / kFloatsPerVertex) % 2 != 0) {
        appendVertex(out, x, y, u, v);
    }
}

void appendPatch(std::vector<float>& out, const Patch& p) {
    // The join does not replace the patch's first vertex, which is still appended below. Each
    // patch after the first therefore costs six vertices, and N patches take 6N - 2.
    joinRun(out, p.x0, p.y0, p.u0, p.v0);
    appendVertex(out, p.x0, p.y0, p.u0, p.v0);
    appendVertex(out, p.x1, p.y0, p.u1, p.v0);
    appendVertex(out, p.x0, p.y1, p.u0, p.v1);
    appendVertex(out, p.x1, p.y1, p.u1, p.v1);
}

// The four numbers of a series entry are ordered top, bottom, left, right, not clockwise.
SuperFrame::Sides sidesOf(const Vec4& v) {
    SuperFrame::Sides s;
    s.top = EffectData::saturateInt(v.x);
    s.bottom = EffectData::saturateInt(v.y);
    s.left = EffectData::saturateInt(v.z);
    s.right = EffectData::saturateInt(v.w);
    return s;
}

bool takeInt(const rapidjson::Value& element, int32_t& out) {
    return EffectData::toInt(element, out);
}

bool takeSides(const rapidjson::Value& element, Vec4& out) {
    if (!element.IsArray()) {
        return false;
    }
    // Sides that a short array leaves out stay 0, and entries after the fourth are ignored. The
    // output is written only once the entries read have converted, so a bad one leaves it
    // untouched.
    float c[4] = {0, 0, 0, 0};
    for (rapidjson::SizeType i = 0; i < element.Size() && i < 4; ++i) {
        int32_t n = 0;
        if (!EffectData::toInt(element[i], n)) {
            return false;
        }
        c[i] = static_cast<float>(n);
    }
    out = Vec4(c[0], c[1], c[2], c[3]);
    return true;
}

}  // namespace

void DeSet2DBufferVertex(std::vector<float>& buffer, size_t index, const Vec2& position, const Vec2& uv) {
    // The buffer is not grown here: it must already hold (index + 1) * 6 floats.
    float* v = buffer.data() + index * kFloatsPerVertex;
    v[0] = position.x;
    v[1] = position.y;
    v[2] = 1;
    v[3] = uv.x;
    v[4] = uv.y;
    v[5] = 1;
}

SuperFrame::SuperFrame(RenderLayer* layer)
    : EffectFrame(layer), mFrameShader(newPositionUvShader(kVertexShader, kFragmentShader)) {}

// The copy builds its own shader and does not take over the vertex buffer or the under texture.
// Both destructors would otherwise delete the same GL names.
SuperFrame::SuperFrame(const SuperFrame& other)
    : EffectFrame(other),
      mAnimated(other.mAnimated),
      mFrameLayerId(other.mFrameLayerId),
      mContentLayerId(other.mContentLayerId),
      mFrameScaleTypeFrames(other.mFrameScaleTypeFrames),
      mContentScaleTypeFrames(other.mContentScaleTypeFrames),
      mContentOrderFrames(other.mContentOrderFrames),
      mMarginFrames(other.mMarginFrames),
      mContentInsetFrames(other.mContentInsetFrames),
      mFrameScaleTypeStart(other.mFrameScaleTypeStart),
      mContentScaleTypeStart(other.mContentScaleTypeStart),
      mContentOrderStart(other.mContentOrderStart),
      mMarginStart(other.mMarginStart),
      mContentInsetStart(other.mContentInsetStart),
      mFrameShader(newPositionUvShader(kVertexShader, kFragmentShader)),
      mMargin(other.mMargin),
      mContentInset(other.mContentInset),
      mFrameScaleType(other.mFrameScaleType),
      mContentOrder(other.mContentOrder),
      mContentScaleType(other.mContentScaleType) {}

SuperFrame::~SuperFrame() {
    // These names are created while drawing, so an effect that was never drawn makes no GL call
    // here.
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
    if (mUnderTexture != 0) {
        Driver::GL()->glDeleteTextures(1, &mUnderTexture);
    }
}

void SuperFrame::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    rapidjson::Document document;
    const rapidjson::Value* values = nullptr;
    const EffectData::KeyedSource source = EffectData::readKeyed(json, config, document, values, log);
    if (source == EffectData::kKeyedInline) {
        const rapidjson::Value& a = *values;
        // The inline form is a flat list: frame scale type, frame id, content id, four margins,
        // content scale type, four insets, content order. Entries after the thirteenth are
        // ignored.
        if (a.Size() < 13) {
            log.note("data holds fewer than 13 entries");
            return;
        }
        int32_t n[13] = {};
        // The entries are checked into a local array first, so a bad one leaves the members as
        // they were instead of half replaced.
        for (rapidjson::SizeType i = 0; i < 13; ++i) {
            if (i == 1 || i == 2) {
                if (!a[i].IsString()) {
                    log.note("data entry " + std::to_string(i) + " is not a layer id");
                    return;
                }
            } else if (!EffectData::toInt(a[i], n[i])) {
                log.note("data entry " + std::to_string(i) + " is not a number");
                return;
            }
        }
        mFrameScaleType = n[0];
        mFrameLayerId = a[1].GetString();
        mContentLayerId = a[2].GetString();
        mMargin = Sides{n[3], n[4], n[5], n[6]};
        mContentScaleType = n[7];
        mContentInset = Sides{n[8], n[9], n[10], n[11]};
        mContentOrder = n[12];
        return;
    }
    if (source != EffectData::kKeyedFile) {
        return;
    }
    // From here on prepareForFrame replaces the settings frame by frame. The inline form leaves
    // the flag alone, since its values hold for the whole duration.
    mAnimated = true;
    for (auto it = document.MemberBegin(); it != document.MemberEnd(); ++it) {
        const std::string key = it->name.GetString();
        const rapidjson::Value& value = it->value;
        // The layer ids are plain strings and hold for all frames; the other keys are objects
        // holding a series. Unknown keys are skipped.
        if (key == "frame_id" || key == "content_id") {
            if (value.IsString()) {
                (key == "frame_id" ? mFrameLayerId : mContentLayerId) = value.GetString();
            }
            continue;
        }
        if (!value.IsObject()) {
            continue;
        }
        if (key == "f_scale_t") {
            readFrameSeries(value, key, mFrameScaleTypeFrames, mFrameScaleTypeStart, log, takeInt);
        } else if (key == "c_scale_t") {
            readFrameSeries(value, key, mContentScaleTypeFrames, mContentScaleTypeStart, log, takeInt);
        } else if (key == "c_order") {
            readFrameSeries(value, key, mContentOrderFrames, mContentOrderStart, log, takeInt);
        } else if (key == "margin") {
            readFrameSeries(value, key, mMarginFrames, mMarginStart, log, takeSides);
        } else if (key == "c_inset") {
            readFrameSeries(value, key, mContentInsetFrames, mContentInsetStart, log, takeSides);
        }
    }
}

void SuperFrame::prepareForFrame(const TimeUnit& time) {
    if (mAnimated) {
        const long f = time.frame(false);
        // A null entry leaves the member alone, so the value of the frame prepared before stays in
        // force. The same holds for the four series below.
        if (const int32_t* v = frameSeriesEntry(mFrameScaleTypeFrames, mFrameScaleTypeStart, f)) {
            mFrameScaleType = *v;
        }
        if (const int32_t* v = frameSeriesEntry(mContentScaleTypeFrames, mContentScaleTypeStart, f)) {
            mContentScaleType = *v;
        }
        if (const int32_t* v = frameSeriesEntry(mContentOrderFrames, mContentOrderStart, f)) {
            mContentOrder = *v;
        }
        if (const Vec4* v = frameSeriesEntry(mMarginFrames, mMarginStart, f)) {
            mMargin = sidesOf(*v);
        }
        if (const Vec4* v = frameSeriesEntry(mContentInsetFrames, mContentInsetStart, f)) {
            mContentInset = sidesOf(*v);
        }
    }
    EffectFrame::prepareForFrame(time);
}

GLTexture SuperFrame::getOutputTexture() {
    // drawSelf sets this texture when the content layer does not exist, and it then stands in for
    // what was drawn. Otherwise the base class supplies the result.
    if (mOutputTexture.id != 0) {
        return mOutputTexture;
    }
    return EffectFrame::getOutputTexture();
}

void SuperFrame::generateSourceTime(const TimeUnit& time,
                                    std::map<std::string, std::vector<double>>& sourceTimes) {
    if (!mParent || !mParent->parentComp()) {
        return;
    }
    for (const std::string* id : {&mFrameLayerId, &mContentLayerId}) {
        if (id->empty()) {
            continue;
        }
        RenderLayer* layer = mParent->parentComp()->layer(*id);
        RenderAVLayer* av = layer ? asAVLayer(layer) : nullptr;
        // The conditions mirror layerPicture: just the layers it would prepare for this time are
        // asked, and the effect's own layer is left out.
        if (av && layer->visibleAt(time) && layer->layerID() != mParent->layerID()) {
            av->generateSourceTime(time, sourceTimes);
        }
    }
}

bool SuperFrame::layerPicture(const std::string& id, const TimeUnit& time, const Vec2i& ownSize,
                              GLTexture& picture, Vec2i& size) {
    // The return value says whether the layer exists, not whether it has a picture. For a layer
    // that is hidden at this time, picture and size keep what the caller put in, so the caller
    // must initialise them and test them afterwards.
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    RenderLayer* layer = comp ? comp->layer(id) : nullptr;
    if (!layer) {
        return false;
    }
    RenderAVLayer* av = asAVLayer(layer);
    // The effect's own layer is not prepared again from inside its own drawing; its source picture
    // is taken directly and paired with the size passed in.
    if (layer->layerID() == mParent->layerID()) {
        if (RenderAVLayer* own = asAVLayer(mParent)) {
            picture = own->getPureSourceTexture();
            size = ownSize;
        }
    } else if (av && layer->visibleAt(time)) {
        // The layer has to be prepared for this time before its picture and size are read, or they
        // could belong to another frame.
        layer->prepareForFrame(time);
        picture = av->getPureSourceTexture();
        size.set(layer->width(false), layer->height(false));
    }
    return true;
}

Rect SuperFrame::frameRectFor(const Vec2i& layerSize, const Vec2i& contentSize) const {
    const Sides& m = mMargin;
    const Sides& c = mContentInset;
    Rect frame(0, 0, static_cast<float>(layerSize.x), static_cast<float>(layerSize.y));
    // Just content type 2, which fits the whole content, makes the frame shrink around it; for the
    // other types the frame fills the layer.
    if (mContentScaleType != 2) {
        return frame;
    }
    const float across = static_cast<float>(c.left + m.left + c.right + m.right);
    const float down = static_cast<float>(c.top + m.top + c.bottom + m.bottom);
    const float w = static_cast<float>(layerSize.x) - across;
    const float h = static_cast<float>(layerSize.y) - down;
    float s = 1;
    if (contentSize.x > 0 && contentSize.y > 0) {
        // The smaller ratio lets both sides fit. Take a layer of 1000 by 800, margins of 50, no
        // insets and content of 400 by 400: the room is 900 by 700, s = 1.75 and the content
        // becomes 700 by 700.
        s = std::min(h / static_cast<float>(contentSize.y), w / static_cast<float>(contentSize.x));
    }
    const float cw = s * static_cast<float>(contentSize.x);
    const float ch = s * static_cast<float>(contentSize.y);
    // Margins and insets are added back around the scaled content. The example gives x = 100, y =
    // 0 and 800 by 800. contentVertices puts the content at x = 150 to 850, exactly inside the
    // margins, so the two formulas must change together.
    return Rect((w - cw) / 2, (h - ch) / 2, cw + across, ch + down);
}

std::vector<float> SuperFrame::contentVertices(const Vec2i& layerSize, const Vec2i& contentSize) const {
    const Sides& m = mMargin;
    const Sides& c = mContentInset;
    // The content area is the layer without margins and insets, both in unscaled layer pixels.
    const float ax = static_cast<float>(m.left + c.left);
    const float ay = static_cast<float>(m.top + c.top);
    const float aw = static_cast<float>(layerSize.x - m.left - c.left - m.right - c.right);
    const float ah = static_cast<float>(layerSize.y - m.top - c.top - m.bottom - c.bottom);
    const float cw = static_cast<float>(contentSize.x);
    const float ch = static_cast<float>(contentSize.y);
    float x0 = ax, y0 = ay, x1 = ax + aw, y1 = ay + ah;
    float du = 0, dv = 0;
    // This check has to come before the switch, which divides by both sizes.
    if (cw <= 0 || ch <= 0) {
        return {};
    }
    switch (mContentScaleType) {
        // Type 3 stretches the content over the whole area and ignores its proportions, so the
        // initial corners and full texture range stand.
        case 3:
            break;
        case 2: {
            const float s = std::min(ah / ch, aw / cw);
            x0 = ax + (aw - cw * s) / 2;
            y0 = ay + (ah - ch * s) / 2;
            x1 = x0 + cw * s;
            y1 = y0 + ch * s;
            break;
        }
        case 1: {
            // The larger ratio covers the area, and the overflow is cropped through the texture
            // coordinates instead of the corners. An area of 200 by 100 with content of 100 by 100
            // gives s = 2, du = 0 and dv = 0.25, so the middle half of the height is shown.
            const float s = std::max(ah / ch, aw / cw);
            du = (1 - aw / (cw * s)) / 2;
            dv = (1 - ah / (ch * s)) / 2;
            break;
        }
        // Other types produce no vertices, and drawStrip then draws nothing.
        default:
            return {};
    }
    std::vector<float> out(4 * kFloatsPerVertex);
    DeSet2DBufferVertex(out, 0, Vec2(x0, y0), Vec2(du, 1 - dv));
    DeSet2DBufferVertex(out, 1, Vec2(x1, y0), Vec2(1 - du, 1 - dv));
    DeSet2DBufferVertex(out, 2, Vec2(x0, y1), Vec2(du, dv));
    DeSet2DBufferVertex(out, 3, Vec2(x1, y1), Vec2(1 - du, dv));
    return out;
}

void SuperFrame::calculateVertexAndTextureCoords(const Rect& frameRect, const Vec2i& frameSize,
                                                 std::vector<float>& buffer) {
    buffer.clear();
    if (frameSize.x <= 0 || frameSize.y <= 0) {
        return;
    }
    const Sides& m = mMargin;
    const float fw = static_cast<float>(frameSize.x);
    const float fh = static_cast<float>(frameSize.y);
    // The grid lines are the margins as shares of the frame picture. A width of 100 with margins
    // of 20 left and 30 right gives 0, 0.2, 0.7 and 1; v is counted down from 1 at the top.
    const float us[4] = {0, m.left / fw, 1 - m.right / fw, 1};
    const float vs[4] = {1, 1 - m.top / fh, m.bottom / fh, 0};
    const float cw = fw - static_cast<float>(m.left + m.right);
    const float ch = fh - static_cast<float>(m.top + m.bottom);
    const Rect& f = frameRect;
    // The margins are used here in pixels without scaling, so the corners keep the size they have
    // in the picture and just the parts between them stretch or repeat.
    const float xs[4] = {f.x, f.x + m.left, f.x + f.width - m.right, f.x + f.width};
    const float ys[4] = {f.y, f.y + m.top, f.y + f.height - m.bottom, f.y + f.height};

    // Nine stretched patches in one strip of 34 vertices.
    auto stretched = [&] {
        // i picks the column line and j the row line of the four by four grid.
        auto p = [&](int i, int j) { appendVertex(buffer, xs[i], ys[j], us[i], vs[j]); };
        // This run draws the centre, the bottom edge and one triangle of the bottom right corner;
        // (1,3), (2,3), (3,3) lie on one line and fill nothing.
        p(1, 1), p(2, 1), p(1, 2), p(2, 2), p(1, 3), p(2, 3), p(3, 3), p(2, 2);
        joinRun(buffer, xs[1], ys[0], us[1], vs[0]);
        // The top edge and the top right corner.
        p(1, 0), p(1, 1), p(2, 0), p(2, 1), p(3, 0), p(3, 1);
        joinRun(buffer, xs[2], ys[1], us[2], vs[1]);
        // The right edge, then with (3,3) the second triangle of the bottom right corner. The run
        // has five vertices, so the next join needs three repeats: 27 vertices plus joins of 2, 2
        // and 3 make 34.
        p(2, 1), p(3, 1), p(2, 2), p(3, 2), p(3, 3);
        joinRun(buffer, xs[0], ys[0], us[0], vs[0]);
        p(0, 0), p(1, 0), p(0, 1), p(1, 1), p(0, 2), p(1, 2), p(0, 3), p(1, 3);
    };
    // Types up to 3 stretch. A frame whose margins use up the whole picture has no centre to
    // repeat and is stretched as well.
    if (mFrameScaleType <= 3 || (cw == 0 && ch == 0)) {
        stretched();
        return;
    }

    // Type 4 repeats across, type 5 repeats down, and higher types do both.
    const bool tileX = mFrameScaleType == 4 || mFrameScaleType > 5;
    const bool tileY = mFrameScaleType == 5 || mFrameScaleType > 5;
    // Both axes start as one stretched span, which remains where an axis is not tiled or its
    // centre has no length.
    AxisTiles across = stretchedAxis(xs[1], xs[2], us[1], us[2]);
    AxisTiles down = stretchedAxis(ys[1], ys[2], vs[1], vs[2]);
    const float extentX = f.width - static_cast<float>(m.left + m.right);
    const float extentY = f.height - static_cast<float>(m.top + m.bottom);
    if (tileX) {
        if (extentX <= 0) {
            if (mFrameScaleType == 4) {
                // With no room between the margins, type 4 gets a sliver 0.0001 pixels wide
                // instead of a span that runs backwards. Types above 5 keep the stretched span.
                across = stretchedAxis(xs[1], xs[1] + 0.0001f, us[1], us[2]);
            }
        } else if (cw > 0) {
            bool cut = false;
            const double n = tileCount(extentX, cw, cut);
            across = tiledAxis(n, cut, xs[1], xs[2], cw, us[1], us[2]);
        }
    }
    if (tileY) {
        if (extentY <= 0) {
            if (mFrameScaleType == 5) {
                down = stretchedAxis(ys[1], ys[1] + 0.0001f, vs[1], vs[2]);
            }
        } else if (ch > 0) {
            bool cut = false;
            const double n = tileCount(extentY, ch, cut);
            down = tiledAxis(n, cut, ys[1], ys[2], ch, vs[1], vs[2]);
        }
    }
    // The product is formed in double so that it cannot wrap. The axes are also checked one by
    // one, because an empty axis makes the product 0 while the edges along the other could still
    // be many.
    const double tiles = static_cast<double>(across.spans.size()) * static_cast<double>(down.spans.size());
    if (across.spans.size() > static_cast<size_t>(kMaxTiles) ||
        down.spans.size() > static_cast<size_t>(kMaxTiles) || tiles > kMaxTiles) {
        // The member limits the message to once per effect object, not once per frame.
        if (!mTileWarned) {
            DNLogError("DN_Super_Frame: %.0f tiles exceed %ld, the frame is stretched", tiles, kMaxTiles);
            mTileWarned = true;
        }
        stretched();
        return;
    }

    auto patch = [&](float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1) {
        appendPatch(buffer, Patch{x0, y0, x1, y1, u0, v0, u1, v1});
    };
    // i and j name the top left grid point of the cell, so (2, 2) is the bottom right corner and
    // (0, 2) the bottom left.
    auto corner = [&](int i, int j) {
        patch(xs[i], ys[j], xs[i + 1], ys[j + 1], us[i], vs[j], us[i + 1], vs[j + 1]);
    };
    // The centre takes every pair of a column and a row span. The edges below reuse the same
    // spans, so their seams line up with those of the centre.
    for (size_t r = 0; r < down.spans.size(); ++r) {
        for (size_t c = 0; c < across.spans.size(); ++c) {
            patch(across.spans[c].first, down.spans[r].first, across.spans[c].second, down.spans[r].second,
                  across.tex[c].first, down.tex[r].first, across.tex[c].second, down.tex[r].second);
        }
    }
    for (size_t c = 0; c < across.spans.size(); ++c) {
        patch(across.spans[c].first, ys[2], across.spans[c].second, ys[3], across.tex[c].first, vs[2],
              across.tex[c].second, vs[3]);
    }
    corner(2, 2);
    for (size_t c = 0; c < across.spans.size(); ++c) {
        patch(across.spans[c].first, ys[0], across.spans[c].second, ys[1], across.tex[c].first, vs[0],
              across.tex[c].second, vs[1]);
    }
    corner(2, 0);
    for (size_t r = 0; r < down.spans.size(); ++r) {
        patch(xs[2], down.spans[r].first, xs[3], down.spans[r].second, us[2], down.tex[r].first, us[3],
              down.tex[r].second);
    }
    corner(0, 0);
    for (size_t r = 0; r < down.spans.size(); ++r) {
        patch(xs[0], down.spans[r].first, xs[1], down.spans[r].second, us[0], down.tex[r].first, us[1],
              down.tex[r].second);
    }
    corner(0, 2);
}

void SuperFrame::drawStrip(std::vector<float>& vertices, GLTexture picture, Mat4& projection,
                           const Vec2i& layerSize, bool over) {
    if (vertices.empty()) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    GLint viewport[4] = {0, 0, 0, 0};
    if (over) {
        // What is drawn so far, copied to be read under the strip.
        copyViewport(mUnderTexture, mUnderSize, 1, viewport);
    }
    // Layer pixels become render pixels in place, so a vertex list can be passed just once; a
    // second call with it would scale it again.
    for (size_t i = 0; i < vertices.size(); i += kFloatsPerVertex) {
        vertices[i] = scaleByRatio(vertices[i]);
        vertices[i + 1] = scaleByRatio(vertices[i + 1]);
    }
    // The buffer name has to exist already; drawSelf creates it before the first strip.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
    mFrameShader->useProgram();
    gl->glEnableVertexAttribArray(0);
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(0));
    gl->glEnableVertexAttribArray(1);
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
    mFrameShader->setUniform1f("flip", picture.flip ? -1.0f : 1.0f);
    // The picture goes to unit 0 and the copy under it to unit 1; the clean-up after the draw
    // relies on these numbers.
    mFrameShader->setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(picture.id), 0);
    // This size must be scaled by the same ratio as the vertices, since the vertex shader
    // subtracts half of it to centre them.
    mFrameShader->setUniform2f("viewPort", scaleByRatio(static_cast<float>(layerSize.x)),
                               scaleByRatio(static_cast<float>(layerSize.y)));
    mFrameShader->setUniformMatrix4f("uxform", projection, 1);
    // Uniforms keep their values between draws, so the flag is set on both paths; otherwise the
    // value of the previous strip would persist.
    mFrameShader->setUniform1i("over", over ? 1 : 0);
    if (over) {
        mFrameShader->setUniformTexture("under", GL_TEXTURE_2D, static_cast<int>(mUnderTexture), 1);
        // gl_FragCoord counts from the window's origin, so the shader needs the viewport's offset
        // and size. With an offset of 10 and a width of 200, pixel 110 reads the copy at 0.5.
        mFrameShader->setUniform4f("viewport", static_cast<float>(viewport[0]),
                                   static_cast<float>(viewport[1]), static_cast<float>(viewport[2]),
                                   static_cast<float>(viewport[3]));
    }
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(vertices.size() / kFloatsPerVertex));
    if (over) {
        // The copy is unbound from its unit, and unit 0 is made active again for the calls that
        // follow.
        gl->glActiveTexture(GL_TEXTURE1);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        gl->glActiveTexture(GL_TEXTURE0);
    }
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
    // With a buffer still bound, a later attribute pointer into client memory would be taken as an
    // offset into it.
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// The frame's size is accepted but not used: the content is placed by margins and insets alone.
void SuperFrame::drawContent(GLTexture content, Mat4& projection, Vec2i layerSize, Vec2i, Vec2i contentSize,
                             bool over) {
    std::vector<float> vertices = contentVertices(layerSize, contentSize);
    drawStrip(vertices, content, projection, layerSize, over);
}

void SuperFrame::drawFrame(GLTexture frame, Mat4& projection, Vec2i layerSize, Rect frameRect,
                           Vec2i frameSize, bool over) {
    std::vector<float> vertices;
    calculateVertexAndTextureCoords(frameRect, frameSize, vertices);
    drawStrip(vertices, frame, projection, layerSize, over);
}

void SuperFrame::drawSelf(GLTexture, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    // The final size of the layer counts here, including what other effects may have extended;
    // without a parent the effect's own size is used.
    const Vec2i layerSize =
        mParent ? mParent->layerSizeExtendData().finalSize : Vec2i(width(false), height(false));
    RenderManager* manager = ratioManager();
    // Geometry is worked out in layer pixels, while the projection covers the size after the
    // resolution ratio.
    const Vec2i view = manager ? manager->renderSettings().convertByResolutionRatio(layerSize) : layerSize;
    GLTexture empty;
    if (manager) {
        // The default texture is initialised before it is read on the next line.
        manager->initDefaultTexture();
        empty = manager->mEmptyTexture;
    }
    // Both pictures start as the empty texture, because layerPicture may succeed without setting
    // them.
    GLTexture framePicture = empty;
    GLTexture contentPicture = empty;
    Vec2i frameSize;
    Vec2i contentSize;
    const bool hasFrame = mParent && layerPicture(mFrameLayerId, time, layerSize, framePicture, frameSize);
    // A missing content layer ends the draw with the empty texture as the output, whereas a
    // missing frame layer just leaves out the frame.
    if (!mParent || !layerPicture(mContentLayerId, time, layerSize, contentPicture, contentSize)) {
        mOutputTexture = empty;
        return;
    }
    const Rect frameRect = frameRectFor(layerSize, contentSize);
    // The matrix depends on nothing but the view size, so it is rebuilt only when that changes.
    if (view != mProjectionSize) {
        mProjection.setOrtho(-view.x / 2.0f, view.x / 2.0f, view.y / 2.0f, -view.y / 2.0f, -1, 100);
        mProjectionSize = view;
    }
    auto present = [](GLTexture t, const Vec2i& size) { return t.id != 0 && size.x > 0 && size.y > 0; };
    const bool frameShown = hasFrame && present(framePicture, frameSize);
    // Both draws write with blending off; the second lays its straight
    // colour over the first in the shader.
    gl->glDisable(GL_BLEND);
    // The content decides whether anything is drawn: without a usable picture the frame is left
    // out too.
    if (present(contentPicture, contentSize)) {
        // Order 1 puts the content on top. It is composited only when a frame was drawn first;
        // otherwise it is written directly.
        if (mContentOrder == 1) {
            if (frameShown) {
                drawFrame(framePicture, mProjection, layerSize, frameRect, frameSize, false);
            }
            drawContent(contentPicture, mProjection, layerSize, frameSize, contentSize, frameShown);
        } else if (mContentOrder == 2) {
            drawContent(contentPicture, mProjection, layerSize, frameSize, contentSize, false);
            if (frameShown) {
                drawFrame(framePicture, mProjection, layerSize, frameRect, frameSize, true);
            }
        }
    }
    // A texture left from an earlier frame without content would otherwise still be returned by
    // getOutputTexture in place of this drawing.
    mOutputTexture = GLTexture();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SuperFrameHelper, "DN_Super_Frame", Orvanta::Core::SuperFrame)
