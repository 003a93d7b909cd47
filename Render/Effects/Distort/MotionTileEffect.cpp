/*
 * Repeats the layer as a grid of tiles on an output that can be larger or smaller than the input,
 * with alternate rows or columns shifted by a phase and neighbouring tiles mirrored on request.
 * loadFromJson stores the checked records, willExtendLayerSize copies the frame's record to
 * mCurrent and writes the new size and offset to the layer's size record, and setUniforms reads
 * both to feed the shader. The size step therefore has to come before drawing, which
 * prepareForFrame sees to when there is a parent.
 */
#include "Effects/Distort/MotionTileEffect.h"

#include <cmath>
#include <limits>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr size_t kRecordSize = 9;
// Used when no context answers for the largest texture side.
constexpr int kFallbackTextureSide = 16384;

// A number, or a boolean as 0 or 1.
bool toNumber(const rapidjson::Value& value, double& out) {
    if (value.IsBool()) {
        out = value.GetBool() ? 1 : 0;
        return true;
    }
    return EffectData::toDouble(value, out);
}

int largestTextureSide() {
    GLint side = 0;
    Driver::GL()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side > 0 ? side : kFallbackTextureSide;
}

}  // namespace

// Passes no varying on, since the fragment shader takes its position from gl_FragCoord.
const char* const MotionTileEffect::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "void main() {\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// Tile 0 is centred on center. With size 100, tileIndex gives 0 for offset 50, 1 for 150 and -1
// for -50; without the extra 1 on the negative side, -50 would land in tile 0 as well. Along the
// phase direction the coordinate can run past 1 into the neighbouring tile, so mirroring combines
// that with the tile's own parity: 1.3 is mirrored to 0.7 in an even column, but ends as 0.3 in an
// odd one.
const std::string& MotionTileEffect::fragmentShader() {
    static const std::string text =
        "uniform sampler2D texture_d1n;\n"
        "uniform lowp float flip;\n"
        "uniform highp vec2 origin;\n"
        "uniform highp vec2 sourceSize;\n"
        "uniform highp float affine[6];\n"
        "uniform highp vec2 center;\n"
        "uniform highp vec2 viewPort;\n"
        "uniform highp vec2 tileSize;\n"
        "uniform highp float offsetPhase;\n"
        "uniform highp float direction;\n"
        "uniform highp float isMirror;\n"
        "highp float tileIndex(highp float offset, highp float size) {\n"
        "    return sign(offset) * (floor(abs(offset) / size) + (offset <= 0.0 ? 1.0 : 0.0));\n"
        "}\n"
        "void main() {\n"
        "    highp vec2 pixel = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);\n"
        "    highp vec2 offset = pixel - origin - center + tileSize / 2.0;\n"
        "    bool oddColumn = mod(tileIndex(offset.x, tileSize.x), 2.0) != 0.0;\n"
        "    bool oddRow = mod(tileIndex(offset.y, tileSize.y), 2.0) != 0.0;\n"
        "    highp vec2 p = pixel - origin;\n"
        "    highp vec2 coords = vec2(affine[0] * p.x + affine[1] * p.y + affine[2],\n"
        "                             affine[3] * p.x + affine[4] * p.y + affine[5]);\n"
        "    coords = mod(coords, sourceSize) / sourceSize;\n"
        "    coords.y = 1.0 - coords.y;\n"
        "    bool mirror = isMirror > 0.5;\n"
        "    if (direction > 0.5) {\n"
        "        if (oddRow) {\n"
        "            coords.x = mod(coords.x - offsetPhase + 2.0, 2.0);\n"
        "        }\n"
        "        if (mirror) {\n"
        "            if (oddRow) {\n"
        "                coords.y = 1.0 - coords.y;\n"
        "            }\n"
        "            if (!oddColumn && mod(coords.x, 2.0) > 1.0) {\n"
        "                coords.x = 1.0 - mod(coords.x, 1.0);\n"
        "            } else if (oddColumn && mod(coords.x, 2.0) < 1.0) {\n"
        "                coords.x = 1.0 - mod(coords.x, 1.0);\n"
        "            }\n"
        "        }\n"
        "    } else {\n"
        "        if (oddColumn) {\n"
        "            coords.y = coords.y + offsetPhase;\n"
        "        }\n"
        "        if (mirror) {\n"
        "            if (oddColumn) {\n"
        "                coords.x = 1.0 - coords.x;\n"
        "            }\n"
        "            if (!oddRow && mod(coords.y, 2.0) > 1.0) {\n"
        "                coords.y = 1.0 - mod(coords.y, 1.0);\n"
        "            } else if (oddRow && mod(coords.y, 2.0) < 1.0) {\n"
        "                coords.y = 1.0 - mod(coords.y, 1.0);\n"
        "            }\n"
        "        }\n"
        "    }\n"
        "    coords = mod(coords, 1.0);\n"
        "    gl_FragColor = texture2D(texture_d1n, vec2(coords.x, coords.y * sign(flip) + step(flip, "
        "0.0)));\n"
        "}\n";
    return text;
}

MotionTileEffect::MotionTileEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(fragmentShader(), kVertexShader);
}

MotionTileEffect::MotionTileEffect(const MotionTileEffect& other)
    : EffectFrame(other), mFrames(other.mFrames), mCurrent(other.mCurrent) {}

MotionTileEffect::~MotionTileEffect() = default;

void MotionTileEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    int raised = 0;
    EffectData::readRecords(json, config, log, [&](const rapidjson::Value& value) {
        if (!value.IsArray() || value.Size() < kRecordSize) {
            return false;
        }
        double n[kRecordSize];
        for (rapidjson::SizeType i = 0; i < kRecordSize; ++i) {
            if (!toNumber(value[i], n[i])) {
                return false;
            }
        }
        // Tile and output sizes arrive as percentages and are kept as fractions, so 50 becomes
        // 0.5. The phase stays in degrees until offsetPhase.
        DataPack pack;
        pack.center.set(static_cast<float>(n[0]), static_cast<float>(n[1]));
        pack.tileWidth = static_cast<float>(n[2] / 100);
        pack.tileHeight = static_cast<float>(n[3] / 100);
        pack.outputWidth = static_cast<float>(n[4] / 100);
        pack.outputHeight = static_cast<float>(n[5] / 100);
        pack.mirrorEdges = n[6] != 0;
        pack.phase = static_cast<float>(n[7]);
        pack.horizontalPhaseShift = n[8] != 0;
        for (float* fraction : {&pack.tileWidth, &pack.tileHeight}) {
            // The negated test also catches NaN, which fails any comparison. tileAffine divides by
            // these fractions, so zero must not get through.
            if (!(*fraction >= kSmallestTile)) {
                *fraction = kSmallestTile;
                ++raised;
            }
        }
        // Checked before push_back, so a rejected record never reaches mFrames.
        if (!std::isfinite(pack.outputWidth) || !std::isfinite(pack.outputHeight) ||
            !std::isfinite(pack.phase) || !std::isfinite(pack.center.x) || !std::isfinite(pack.center.y)) {
            return false;
        }
        mFrames.push_back(pack);
        return true;
    });
    if (raised > 0) {
        log.note(std::to_string(raised) + " tile size(s) below 1 % raised to 1 %");
    }
}

void MotionTileEffect::prepareForFrame(const TimeUnit& time) {
    if (mParent) {
        willExtendLayerSize(mParent->layerSizeExtendData(), time.frame(false));
    }
    EffectFrame::prepareForFrame(time);
}

bool MotionTileEffect::willExtendLayerSize(LayerSizeExtendData& data, long frame) {
    if (mFrames.empty()) {
        return false;
    }
    // Chosen ahead of the checks below, because a collapsed or adjustment layer keeps its size but
    // still draws with this frame's tile values.
    mCurrent = mFrames[EffectData::recordIndex(frame, mFrames.size())];
    if (!mParent || mParent->isCollapse() || mParent->isAdjustmentLayer()) {
        return false;
    }
    const int w = data.previousSize.x;
    const int h = data.previousSize.y;
    const int limit = largestTextureSide();
    // A side of 1920 at 1.5 gives 2880. The value stays a double until it is known to lie in
    // 1..limit, as converting an out-of-range double to int is undefined. A product that overflows
    // to infinity ends at limit, and a zero or negative one at 1.
    auto side = [&](int size, float fraction) {
        const double value = std::trunc(static_cast<double>(static_cast<float>(size) * fraction));
        if (value >= 1 && value <= limit) {
            return static_cast<int>(value);
        }
        if (!mSizeClampLogged) {
            mSizeClampLogged = true;
            DNLogError("ADBE Tile: output side %.0f is outside 1..%d and is clamped", value, limit);
        }
        return value > limit ? limit : 1;
    };
    const int newW = side(w, mCurrent.outputWidth);
    const int newH = side(h, mCurrent.outputHeight);
    if (newW == w && newH == h) {
        return false;
    }
    // Half of the growth goes before the input, rounded toward zero: 100 to 151 gives 25, and 101
    // to 50 gives -25. totalOffset is added to, while stepOffset holds this effect's step alone.
    const int dx = (newW - w) / 2;
    const int dy = (newH - h) / 2;
    data.totalOffset.x += static_cast<float>(dx);
    data.totalOffset.y += static_cast<float>(dy);
    data.stepOffset.set(static_cast<float>(dx), static_cast<float>(dy));
    data.finalSize.set(newW, newH);
    return true;
}

// Turns degrees into tiles, kept below 2 rather than 1 because a mirrored pattern repeats only
// after two tiles. 90 gives 0.25, 720 gives 0, and -90 gives -0.25 and then 1.75; the 2 is added
// because fmod keeps the sign of its first argument.
float MotionTileEffect::offsetPhase(float phase) {
    return std::fmod(std::fmod(phase / 360.0f, 2.0f) + 2.0f, 2.0f);
}

Affine MotionTileEffect::tileAffine(const Vec2& center, const Vec2& sourceSize, float tileWidth,
                                    float tileHeight) {
    // Leads from output pixels to source pixels, so the scale is the inverse of the tile size: a
    // fraction of 0.5 steps through the source twice as fast. The tile centre is paired with the
    // middle of the source.
    Affine affine(true);
    affine.set(center, Vec2(sourceSize.x * 0.5f, sourceSize.y * 0.5f),
               Vec2(1.0f / tileWidth, 1.0f / tileHeight), 0);
    return affine;
}

void MotionTileEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    if (mFrames.empty()) {
        passThrough(input);
        return;
    }
    EffectFrame::drawSelf(input, time);
}

void MotionTileEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    LayerSizeExtendData size;
    if (mParent) {
        size = mParent->layerSizeExtendData();
    }
    // Record sizes and the centre are brought to the render resolution here. The tile size further
    // down is not scaled again, as it derives from the scaled source.
    const Vec2 origin(scaleByRatio(size.totalOffset.x), scaleByRatio(size.totalOffset.y));
    const Vec2 source(scaleByRatio(static_cast<float>(size.previousSize.x)),
                      scaleByRatio(static_cast<float>(size.previousSize.y)));
    const Vec2 view(scaleByRatio(static_cast<float>(size.finalSize.x)),
                    scaleByRatio(static_cast<float>(size.finalSize.y)));
    const Vec2 center(scaleByRatio(mCurrent.center.x), scaleByRatio(mCurrent.center.y));
    const Affine affine = tileAffine(center, source, mCurrent.tileWidth, mCurrent.tileHeight);
    // Ordered by rows, with c ahead of b, because the shader takes elements 0 to 2 for x and 3 to
    // 5 for y.
    const float coefficients[6] = {affine.a, affine.c, affine.tx, affine.b, affine.d, affine.ty};
    shader.setUniform2f("origin", origin);
    shader.setUniform2f("sourceSize", source);
    shader.setUniform1fv("affine", coefficients, 6);
    shader.setUniform2f("center", center);
    shader.setUniform2f("viewPort", view);
    // Has to agree with the scale in tileAffine: a source of 1920 and a fraction of 0.5 give tiles
    // of 960, the distance over which the affine crosses the source once.
    shader.setUniform2f("tileSize", source.x * mCurrent.tileWidth, source.y * mCurrent.tileHeight);
    shader.setUniform1f("offsetPhase", offsetPhase(mCurrent.phase));
    shader.setUniform1f("direction", mCurrent.horizontalPhaseShift ? 1.0f : 0.0f);
    shader.setUniform1f("isMirror", mCurrent.mirrorEdges ? 1.0f : 0.0f);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(MotionTileEffectHelper, "ADBE Tile", Orvanta::Core::MotionTileEffect)
