/*
 * Draws a grid of cells, each filled with a generated shape or a layer's picture, and lets a
 * transition move, turn, scale and fade them one by one. prepareForFrame reads the parameters and
 * marks the program for rebuilding when a choice that is part of the shader text may have changed.
 * drawSelf then picks the content, uploads the grid, builds the program if needed, sets the
 * uniforms and draws all cells in one call. prepareForFrame has to run first, since drawSelf works
 * only from the members it fills.
 */
#include "Effects/Transition/SuperPattern.h"

#include <algorithm>
#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kDegToRad = 0.017453292f;

const char* const kHead =
    "precision highp float;\n"
    "varying highp vec2 grid;\n"
    "varying highp vec2 origin;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform float flip;\n"
    "uniform vec2 viewPort;\n"
    "uniform vec4 contentColor;\n"
    "uniform vec2 textureSize;\n"
    "uniform float edgeSize;\n"
    "uniform vec2 shapeSize;\n"
    "uniform vec2 gridSpace;\n"
    "uniform vec2 mirror;\n"
    "uniform float dissolveTransitionPercent;\n"
    "uniform float dissolveFeather;\n"
    "uniform float linearTransitionAngle;\n"
    "uniform vec2 linearTransitionStartPoint;\n"
    "uniform vec4 linearTransitionCorner;\n"
    "uniform float affectRandomSeed;\n"
    "uniform vec2 offsetTrans;\n"
    "uniform float offsetRandom;\n"
    "uniform float offsetDirection;\n"
    "uniform float offsetRandomSeed;\n"
    "uniform float opacity;\n"
    "uniform float opacityRandom;\n"
    "uniform float opacityRandomSeed;\n"
    "uniform float scale;\n"
    "uniform float scaleRandom;\n"
    "uniform float scaleRandomSeed;\n"
    "uniform float rotation;\n"
    "uniform float rotationRandom;\n"
    "uniform float rotationRandomSeed;\n"
    "const float SQRT_2 = 1.4142135623730951;\n"
    "float nrand(vec2 n) {\n"
    "    return fract(sin(dot(n, vec2(12.9898, 78.233))) * 43758.5453);\n"
    "}\n"
    "float affectRand(vec2 c) {\n"
    "    return nrand(c + 0.07 * fract(0.12 * affectRandomSeed));\n"
    "}\n"
    "float srand(vec2 c, float s) {\n"
    "    return nrand(c + 0.07 * fract(3.1415 * s));\n"
    "}\n"
    "mat2 rotate(float a) {\n"
    "    return mat2(cos(a), -sin(a), sin(a), cos(a));\n"
    "}\n"
    "float pixelStrength(vec2 p) {\n"
    "    return (all(greaterThanEqual(p, vec2(0.0))) && all(lessThan(p, vec2(1.0)))) ? 1.0 : 0.0;\n"
    "}\n"
    "vec2 mirrorInRect(vec2 g, vec2 p, vec2 o, vec2 size) {\n"
    "    vec2 odd = mod(floor(g + 0.5), 2.0);\n"
    "    if (mirror.x > 0.5 && odd.x > 0.5) {\n"
    "        p.x = 2.0 * o.x + size.x - p.x;\n"
    "    }\n"
    "    if (mirror.y > 0.5 && odd.y > 0.5) {\n"
    "        p.y = 2.0 * o.y + size.y - p.y;\n"
    "    }\n"
    "    return p;\n"
    "}\n"
    "float affectValue(vec2 centre);\n"
    "vec2 getUV(vec2 position);\n"
    "vec4 readContentColor(vec2 uv, float edge);\n"
    "vec4 getColor(vec2 position, float edge, float fade);\n"
    "void main() {\n"
    "    vec2 P = vec2(gl_FragCoord.x, viewPort.y - gl_FragCoord.y);\n"
    "    vec2 centre = origin + shapeSize * 0.5;\n"
    "    float f = affectValue(centre);\n"
    "    vec2 t = f * offsetTrans;\n"
    "    t = t - t * offsetRandom * srand(grid, offsetRandomSeed);\n"
    "    if (srand(grid * 0.298, offsetRandomSeed) >= 0.5) {\n"
    "        t.x *= offsetDirection;\n"
    "    }\n"
    "    if (srand(grid * 0.531, offsetRandomSeed) >= 0.5) {\n"
    "        t.y *= offsetDirection;\n"
    "    }\n"
    "    float r = f * rotation;\n"
    "    r = r - r * rotationRandom * srand(grid * 3.0, rotationRandomSeed);\n"
    "    float s = f * scale;\n"
    "    s = s - s * scaleRandom * srand(grid * 3.0, scaleRandomSeed);\n"
    "    s += 1.0;\n"
    "    vec2 position = rotate(r) * (P - centre - t) / s + centre;\n"
    "    float edge = edgeSize * abs(1.0 / s);\n"
    "    float o = f * opacity;\n"
    "    o = o - o * opacityRandom * srand(grid * 2.0, opacityRandomSeed);\n"
    "    gl_FragColor = getColor(position, edge, o);\n"
    "}\n";

// One random number per cell, taken from its centre, is compared with the progress. A cell that
// has switched stays switched as progress grows. The number is at least 0 and below 1, so progress
// 0 affects no cell and progress 1 affects them all.
const char* const kDissolve =
    "float affectValue(vec2 centre) {\n"
    "    return affectRand(centre) < dissolveTransitionPercent ? 1.0 : 0.0;\n"
    "}\n";

// Measures how far the cell centre lies along the sweep, as a share of the travel M plus the
// feather. With M = 900 and a feather of 100, q is 0.1: at progress 0.5 cells up to 0.4 are fully
// affected and cells from 0.5 on not at all. Adding the feather to the travel lets a cell at
// distance 900, share 0.9, reach the full effect at progress 1. Without a feather the hard
// comparison is needed, because smoothstep is undefined for equal edges.
const char* const kSweep =
    "float affectValue(vec2 centre) {\n"
    "    vec2 on = rotate(-linearTransitionAngle) * vec2(0.0, 1.0);\n"
    "    float M = pointToLineLength(linearTransitionCorner.xy, vec2(0.0), on) +\n"
    "              pointToLineLength(linearTransitionCorner.zw, vec2(0.0), on);\n"
    "    float q = dissolveFeather / (M + dissolveFeather);\n"
    "    float a = pointToLineLength(centre, linearTransitionStartPoint, linearTransitionStartPoint + on) /\n"
    "              (M + dissolveFeather);\n"
    "    if (q <= 0.0) {\n"
    "        return a < dissolveTransitionPercent ? 1.0 : 0.0;\n"
    "    }\n"
    "    return 1.0 - smoothstep(dissolveTransitionPercent - q, dissolveTransitionPercent, a);\n"
    "}\n";

// Opens getUV; the chosen entry of kFits has to return and close it.
const char* const kFitHead =
    "vec2 getUV(vec2 position) {\n"
    "    vec2 m = mirrorInRect(grid, position, origin, shapeSize);\n";

// Fit 1 shows the whole picture inside the cell, fit 2 covers the cell, fit 3 stretches. For a 200
// x 100 cell and a 100 x 100 picture, fit 1 has k = 1 and leaves 50 px free at each side, while
// fit 2 has k = 2 and runs 50 px over at top and bottom. Fit 4 spreads one picture over the whole
// frame, so each cell shows its own part; subtracting grid * gridSpace keeps the gaps from
// shifting that part.
const char* const kFits[4] = {
    "    float k = min(shapeSize.x / textureSize.x, shapeSize.y / textureSize.y);\n"
    "    vec2 real = textureSize * k;\n"
    "    return (m - (origin + (shapeSize - real) * 0.5)) / real;\n"
    "}\n",
    "    float k = max(shapeSize.x / textureSize.x, shapeSize.y / textureSize.y);\n"
    "    vec2 real = textureSize * k;\n"
    "    return (m - (origin + (shapeSize - real) * 0.5)) / real;\n"
    "}\n",
    "    return (m - origin) / shapeSize;\n"
    "}\n",
    "    return mirrorInRect(grid, position - grid * gridSpace, origin - grid * gridSpace, shapeSize) / viewPort;\n"
    "}\n",
};

// Shapes 1..10 as a distance d (alpha = 1 - smoothstep(-edge, 0, d)) or an
// alpha of their own; shape 11 reads the picture.
const char* const kShapeHead =
    "vec4 readContentColor(vec2 uv, float edge) {\n"
    "    vec2 Q = vec2(0.5) - uv;\n";

// Negative d is inside the shape. The alpha is 1 up to d = -edge and falls to 0 at the outline, so
// the soft rim lies inside it.
const char* const kDistanceTail =
    "    return vec4(contentColor.rgb, 1.0 - smoothstep(-edge, 0.0, d));\n"
    "}\n";

// For the shapes that compute their own alpha, 1 and 3 in fragmentShader.
const char* const kAlphaTail =
    "    return vec4(contentColor.rgb, alpha);\n"
    "}\n";

// Bodies for readContentColor, with Q pointing from the sample to the cell centre. The ring in
// entry 2 is the larger of two distances and keeps radii from 0.3 to 0.5. The cos(floor(...))
// entries are regular polygons: steps of a third, a sixth and an eighth of a turn give three, six
// and eight sides. The last entry returns the picture and closes the function itself, so it must
// not get a tail; a negative flip makes it read uv.y directly instead of 1 - uv.y.
const char* const kShapes[11] = {
    "    float alpha = 1.0 - smoothstep(0.5 - edge, 0.5, length(uv - 0.5));\n",
    "    float d = max(length(Q) - 0.5, -(length(Q) - 0.3));\n",
    "    vec2 st = vec2(1.0) - 2.0 * uv;\n"
    "    float ss = 1.0 + 0.47572011286185856 * sin(11.30958 + st.y * 0.5) * 0.09071795328941251;\n"
    "    st = st * (vec2(0.5, 1.5) + ss * vec2(0.5, -0.5));\n"
    "    st = st * 0.6;\n"
    "    st.y = -0.1 - st.y * 1.2 + abs(st.x) * (1.0 - abs(st.x));\n"
    "    float alpha = smoothstep(-edge, 0.0, 0.5 - length(st));\n",
    "    float x = SQRT_2 / 2.0 * (Q.x - Q.y);\n"
    "    float y = SQRT_2 / 2.0 * (Q.x + Q.y);\n"
    "    float d = max(min(max(abs(x - 0.3), abs(x + 0.3)), max(abs(y - 0.3), abs(y + 0.3))), max(abs(x), abs(y))) - "
    "0.4;\n",
    "    float a = atan(Q.x, Q.y) + 1.0471975511965976;\n"
    "    float d = cos(floor(0.5 + a / 2.0943951023931953) * 2.0943951023931953 - a) * length(Q) - 0.25;\n",
    "    vec2 e = max(-uv, uv - 1.0);\n"
    "    float d = length(max(vec2(0.0), e)) + min(0.0, max(e.x, e.y));\n",
    "    float a = atan(Q.x, Q.y) + 0.5235987755982988;\n"
    "    float d = cos(floor(0.5 + a / 1.0471975511965976) * 1.0471975511965976 - a) * length(Q) - 0.4;\n",
    "    float a = atan(Q.x, Q.y) + 0.39269908169872414;\n"
    "    float d = cos(floor(0.5 + a / 0.7853981633974483) * 0.7853981633974483 - a) * length(Q) - 0.4;\n",
    "    float x = -Q.y;\n"
    "    float y = Q.x;\n"
    "    float d = max(min(max(abs(x), abs(x - 0.4)), max(abs(y - 0.2), abs(y + 0.2))), max(abs(x), abs(y))) - 0.3;\n",
    "    float x = (Q.x - Q.y) / SQRT_2;\n"
    "    float y = (Q.x + Q.y) / SQRT_2;\n"
    "    float d = max(max(abs(x), abs(y)) - 0.3, -(max(abs(x - 0.3), abs(y - 0.3)) - 0.3));\n",
    "    return texture2D(videoTexture, vec2(uv.x, (1.0 - uv.y) * sign(flip) + step(flip, 0.0)));\n"
    "}\n",
};

// Two tests are needed: uv must lie inside the picture and the point inside the resting cell. With
// fit 2 the picture is larger than the cell, so the uv test alone would let the overhang show.
const char* const kClipped =
    "vec4 getColor(vec2 position, float edge, float fade) {\n"
    "    vec2 uv = getUV(position);\n"
    "    vec4 c = readContentColor(uv, edge);\n"
    "    vec2 cell = (mirrorInRect(grid, position, origin, shapeSize) - origin) / shapeSize;\n"
    "    c.a *= pixelStrength(uv) * pixelStrength(cell) * (1.0 - fade);\n"
    "    return c;\n"
    "}\n";

// fract wraps uv into 0..1, so the picture repeats and a moved cell is filled to its border
// instead of being cut.
const char* const kUnclipped =
    "vec4 getColor(vec2 position, float edge, float fade) {\n"
    "    vec2 uv = fract(getUV(position));\n"
    "    vec4 c = readContentColor(uv, edge);\n"
    "    c.a *= pixelStrength(uv) * (1.0 - fade);\n"
    "    return c;\n"
    "}\n";

// Sets the flag when it cuts a value but never clears it, so one flag can serve several calls.
// Values below 1 become 1 without being flagged, which keeps the later divisions by the count
// valid.
int32_t clampCells(int32_t value, bool& clamped) {
    if (value > SuperPattern::kMaxCells) {
        clamped = true;
        return SuperPattern::kMaxCells;
    }
    return std::max(value, 1);
}

// p reduced into [0, a) (the remainder, plus a when negative).
float wrapInto(float p, float a) {
    // Written as a negation so that a NaN range is caught along with zero and negative ones; fmod
    // by zero would return NaN.
    if (!(a > 0)) {
        return p;
    }
    float r = std::fmod(p, a);
    // fmod keeps the sign of p: -30 in a range of 100 stays -30 and becomes 70 here.
    if (r < 0) {
        r += a;
    }
    return r;
}

}  // namespace

// Turns pixel positions with y down into clip space: in a 1000 px wide view x = 0 gives -1 and x =
// 1000 gives 1, while y = 0 is the top edge. The six vertices of a cell carry the same grid and
// origin, so these stay constant across it.
const char* const SuperPattern::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 input_grid;\n"
    "attribute vec2 input_origin;\n"
    "uniform vec2 viewPort;\n"
    "varying highp vec2 grid;\n"
    "varying highp vec2 origin;\n"
    "void main() {\n"
    "    grid = input_grid;\n"
    "    origin = input_origin;\n"
    "    vec2 halfView = viewPort * 0.5;\n"
    "    gl_Position = vec4((position.x - halfView.x) / halfView.x, (halfView.y - position.y) / halfView.y, 0.0, 1.0);\n"
    "}\n";

// Each vertex is position, then column and row, then the cell's origin, two floats apiece. The
// attribute setup in drawSelf depends on this order.
SuperPattern::RectData::RectData(const Vec2& origin, const Vec2& size, int column, int row) {
    const float x = origin.x;
    const float y = origin.y;
    // Two triangles sharing the diagonal from (x, y) to the opposite corner.
    const float corners[6][2] = {{x, y},          {x, y + size.y}, {x + size.x, y + size.y},
                                 {x + size.x, y + size.y}, {x + size.x, y}, {x, y}};
    for (int i = 0; i < 6; ++i) {
        float* v = vertices + i * 6;
        v[0] = corners[i][0];
        v[1] = corners[i][1];
        v[2] = static_cast<float>(column);
        v[3] = static_cast<float>(row);
        v[4] = x;
        v[5] = y;
    }
}

// The cells are uploaded as raw memory and read with a stride of 24 bytes, so padding or an extra
// member would shift every vertex after the first cell.
static_assert(sizeof(SuperPattern::RectData) == 144, "six vertices of six floats");

// Joins the pieces in an order GLSL accepts: the head with its uniforms and prototypes first, then
// the line distance function that kSweep calls. An unknown fit falls back to 3, stretching, and an
// unknown shape to 1, the disc.
std::string SuperPattern::fragmentShader(int32_t fitMode, int32_t shape, bool linearSweep, bool clip) {
    const int32_t fit = fitMode >= 1 && fitMode <= 4 ? fitMode : 3;
    const int32_t s = shape >= 1 && shape <= 11 ? shape : 1;
    std::string text = std::string(kHead) + WipeCorner::kPointToLineLength + (linearSweep ? kSweep : kDissolve) +
                       kFitHead + kFits[fit - 1] + kShapeHead + kShapes[s - 1];
    // Shape 11 gets no tail because its body already ends the function.
    if (s == 1 || s == 3) {
        text += kAlphaTail;
    } else if (s != 11) {
        text += kDistanceTail;
    }
    return text + (clip ? kClipped : kUnclipped);
}

SuperPattern::SuperPattern(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Super_Pattern") {}

// Members declared by this class are not copied and start from their defaults. The shader is
// dropped and the parameters are bound again, so the copy builds its own program on its first
// draw.
SuperPattern::SuperPattern(const SuperPattern& other) : GeneralEffectBase(other) {
    deleteShader();
    SuperPattern::loadParams();
}

SuperPattern::~SuperPattern() {
    // Zero means that no draw has created the buffer yet.
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

void SuperPattern::loadParams() {
    // The numbering has gaps. An index read in prepareForFrame or generateSourceTime has to be
    // listed here, or its slot is never bound.
    for (int i : {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 14, 16, 17, 18, 19, 20,
                  23, 24, 25, 28, 29, 30, 33, 34, 35, 39, 40, 43, 44, 45, 46}) {
        mBound[i] = bindParam(i);
    }
}

void SuperPattern::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    // Passes on the result of the load, because shape, fit, mirror and transition act on it below.
    auto integer = [&](int index, int32_t& value) {
        return GeneralEffectParam1::LoadParamValueForFrame(mBound[index], f, &value);
    };
    auto real = [&](int index, float& value) {
        GeneralEffectParam1::LoadParamValueForFrame(mBound[index], f, &value);
    };
    integer(1, mColumns);
    integer(2, mRows);
    bool clamped = false;
    mColumns = clampCells(mColumns, clamped);
    mRows = clampCells(mRows, clamped);
    // The flag keeps the message to one per effect object instead of one per frame.
    if (clamped && !mClampLogged) {
        DNLogError("%s: more than %d columns or rows, clamped", matchName().c_str(), kMaxCells);
        mClampLogged = true;
    }
    // The shape is part of the shader text, as are the fit, the transition and the clipping.
    // Values that travel as uniforms need no rebuild.
    if (integer(3, mShape)) {
        mRebuild = true;
    }
    GeneralEffectParam1::LoadParamValueForFrame(mBound[4], f, &mContentColor);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[5], f, &mLayerId);
    if (integer(6, mFitMode)) {
        mRebuild = true;
    }
    // Mirror modes 1 to 4; any other value is the default, no mirroring.
    if (integer(8, mMirror) && (mMirror < 1 || mMirror > 4)) {
        mMirror = 1;
    }
    bool clipParam = false;
    GeneralEffectParam1::LoadParamValueForFrame(mBound[7], f, &clipParam);
    // Only fit 4 lets the parameter switch clipping off; the other fits always clip. It uses
    // mFitMode, so the fit has to be read before this point.
    const bool clip = mFitMode == 4 ? clipParam : true;
    // Compared with the stored value because the result depends on two parameters, and either can
    // change it.
    if (clip != mClip) {
        mClip = clip;
        mRebuild = true;
    }
    if (integer(10, mTransition)) {
        mRebuild = true;
    }
    real(11, mAngle);
    real(12, mProgress);
    real(13, mFeather);
    integer(14, mAffectSeed);
    real(16, mOffset.x);
    real(17, mOffset.y);
    real(18, mOffsetRandom);
    GeneralEffectParam1::LoadParamValueForFrame(mBound[19], f, &mOffsetDirection);
    integer(20, mOffsetSeed);
    real(23, mRotation);
    real(24, mRotationRandom);
    integer(25, mRotationSeed);
    real(28, mScale);
    real(29, mScaleRandom);
    integer(30, mScaleSeed);
    real(33, mOpacity);
    real(34, mOpacityRandom);
    integer(35, mOpacitySeed);
    integer(39, mStaggerDirection);
    real(40, mStagger);
    integer(43, mColumnsReversed);
    integer(44, mRowsReversed);
    real(45, mSpacing.x);
    real(46, mSpacing.y);
    // Offset, stagger and spacing are lengths and have to be in the same pixels as the working
    // size that buildGrid divides into cells.
    mOffset = Vec2(scaleByRatio(mOffset.x), scaleByRatio(mOffset.y));
    mStagger = scaleByRatio(mStagger);
    mSpacing = Vec2(scaleByRatio(mSpacing.x), scaleByRatio(mSpacing.y));
    GeneralEffectBase::prepareForFrame(time);
}

void SuperPattern::generateSourceTime(const TimeUnit& time,
                                      std::map<std::string, std::vector<double>>& sourceTimes) {
    // Loaded into a local string, so asking about another time does not change the layer that
    // drawSelf will use.
    std::string id = mLayerId;
    GeneralEffectParam1::LoadParamValueForFrame(mBound[5], time.frame(false), &id);
    layerSourceTimesFromParam(id, time, sourceTimes);
}

// Lays out the cells in frame pixels and uploads them. Spacing is not taken from the cell size, so
// the grid grows past the frame: width 1000 with 4 columns and spacing 20 gives cells of 250 at 0,
// 270, 540 and 810, the last one ending at 1060.
void SuperPattern::buildGrid(int width, int height) {
    const int32_t columns = std::max(mColumns, 1);
    const int32_t rows = std::max(mRows, 1);
    // Direction 1 moves odd rows sideways; any other value moves odd columns down.
    const Vec2 stagger = mStaggerDirection == 1 ? Vec2(mStagger, 0) : Vec2(0, mStagger);
    const float dx = mSpacing.x;
    const float dy = mSpacing.y;
    mCells.clear();
    mCells.reserve(static_cast<size_t>(columns) * static_cast<size_t>(rows));
    const float cw = static_cast<float>(width) / static_cast<float>(columns);
    const float ch = static_cast<float>(height) / static_cast<float>(rows);
    // The period of the pattern, counting a gap after the last cell too: 1000 + 4 * 20 = 1080 in
    // the example above.
    const Vec2 area(static_cast<float>(width) + static_cast<float>(columns) * dx,
                    static_cast<float>(height) + static_cast<float>(rows) * dy);
    for (int32_t i = 0; i < rows; ++i) {
        // Reversing changes the drawing order, not the place, since the position comes from r and
        // c. It shows where cells overlap, as with negative spacing: the later cell replaces the
        // earlier one.
        const int32_t r = mRowsReversed == 1 ? rows - 1 - i : i;
        for (int32_t j = 0; j < columns; ++j) {
            const int32_t c = mColumnsReversed == 1 ? columns - 1 - j : j;
            Vec2 p(static_cast<float>(c) * (cw + dx) + static_cast<float>(r % 2) * stagger.x,
                   static_cast<float>(r) * (ch + dy) + static_cast<float>(c % 2) * stagger.y);
            // Only a cell lying wholly outside the area is moved back in; one that is partly
            // visible stays. With a stagger of 400, the fourth cell of an odd row lands at 810 +
            // 400 = 1210 and wraps to 130, just one step before the row's first cell at 400.
            if (p.x >= area.x || p.y >= area.y || p.x + cw <= 0 || p.y + ch <= 0) {
                p = Vec2(wrapInto(p.x, area.x), wrapInto(p.y, area.y));
            }
            mCells.emplace_back(p, Vec2(cw, ch), c, r);
        }
    }
    // The upload is skipped without a buffer, which is why drawSelf creates it before calling
    // this.
    if (mVertexBuffer != 0) {
        OpenGLSuite* gl = Driver::GL();
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mCells.size() * sizeof(RectData)), mCells.data(),
                         GL_DYNAMIC_DRAW);
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
}

void SuperPattern::buildShader() {
    // Kept across frames until prepareForFrame marks a change, since compiling is costly.
    if (mShader && !mRebuild) {
        return;
    }
    deleteShader();
    mRebuild = false;
    mShader = new GLShader(kVertexShader, fragmentShader(mFitMode, mShape, mTransition == 1, mClip));
    // Locations 0 to 2 have to match the attribute loop in drawSelf.
    mShader->addAttributeBinding("position", 0);
    mShader->addAttributeBinding("input_grid", 1);
    mShader->addAttributeBinding("input_origin", 2);
}

void SuperPattern::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    // Stands in as the content when no layer picture is used, so the sampler still gets the
    // manager's default texture if there is a manager.
    GLTexture empty;
    if (RenderManager* manager = ratioManager()) {
        manager->initDefaultTexture();
        empty = manager->mEmptyTexture;
    }
    mContent = empty;
    mTextureSize = Vec2(100, 100);
    // Only shape 11 samples a picture, so the layer is not looked up for the others.
    if (!mLayerId.empty() && mShape == 11) {
        RenderLayer* found = nullptr;
        const GLTexture picture = layerPictureFromParam(mLayerId, input, time, empty, &found);
        // When the layer is not found, the default texture and the square size above stay in
        // place.
        if (found) {
            mContent = picture;
            mTextureSize = Vec2(static_cast<float>(found->width(false)), static_cast<float>(found->height(false)));
        }
    }
    const Vec2i frame = workingSize();
    buildGrid(frame.x, frame.y);
    buildShader();
    // Cells write their colour and alpha straight into the target, so an overlapping cell replaces
    // what lies below it, transparent parts included.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    // buildGrid leaves no buffer bound, and the attribute pointers refer to whichever buffer is
    // bound when they are set.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    for (GLuint a = 0; a < 3; ++a) {
        gl->glEnableVertexAttribArray(a);
        // Six floats make 24 bytes per vertex; the attributes start at bytes 0, 8 and 16.
        gl->glVertexAttribPointer(a, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(a * 8));
    }
    setUniforms(*mShader, frame);
    gl->glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(mCells.size() * 6));
    mShader->unuseProgram();
    for (GLuint a = 0; a < 3; ++a) {
        gl->glDisableVertexAttribArray(a);
    }
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // The content is chosen anew in each draw, so the handle is not kept past this one.
    mContent = GLTexture();
}

// Expects the program in use and mContent and mTextureSize already set by drawSelf. Percentages
// become fractions and degrees become radians here, so the members keep the units of the
// parameters.
void SuperPattern::setUniforms(GLShader& shader, const Vec2i& frame) {
    const int32_t columns = std::max(mColumns, 1);
    const int32_t rows = std::max(mRows, 1);
    const Vec2i cell(frame.x / columns, frame.y / rows);
    shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(mContent.id), 0);
    shader.setUniform1f("flip", EffectQuad::flipValue(mContent));
    shader.setUniform2f("viewPort", static_cast<float>(frame.x), static_cast<float>(frame.y));
    shader.setUniform4f("contentColor", mContentColor);
    shader.setUniform2f("textureSize", mTextureSize);
    // One pixel expressed in uv units, used as the width of the soft rim. With fit 4 uv spans the
    // frame, otherwise a cell: a 250 x 200 cell gives 1 / 200 = 0.005. The whole-number cell size
    // can reach 0 when there are more cells than pixels, hence the guard.
    const int smallest = mFitMode == 4 ? std::min(frame.x, frame.y) : std::min(cell.x, cell.y);
    shader.setUniform1f("edgeSize", smallest > 0 ? 1.0f / static_cast<float>(smallest) : 1.0f);
    shader.setUniform2f("shapeSize", static_cast<float>(cell.x), static_cast<float>(cell.y));
    shader.setUniform2f("gridSpace", mSpacing);
    // Splits the mode into two switches: 1 is (0, 0), 2 is (1, 0), 3 is (0, 1) and 4 is (1, 1).
    // The shader then mirrors only odd columns or rows.
    shader.setUniform2f("mirror", static_cast<float>((mMirror - 1) % 2), mMirror > 2 ? 1.0f : 0.0f);
    shader.setUniform1f("dissolveTransitionPercent", mProgress / 100.0f);
    shader.setUniform1f("dissolveFeather", mFeather);
    shader.setUniform1f("linearTransitionAngle", mAngle * kDegToRad);
    // Takes the angle in degrees, unlike the uniform above; both must come from the same mAngle so
    // that the start point fits the direction of the sweep.
    CalculatePatternLineTransitionCorner(&shader, mAngle, frame, "linearTransitionStartPoint",
                                         "linearTransitionCorner");
    shader.setUniform1f("affectRandomSeed", static_cast<float>(mAffectSeed));
    shader.setUniform2f("offsetTrans", mOffset);
    shader.setUniform1f("offsetRandom", mOffsetRandom / 100.0f);
    // With -1 the shader turns the offset round for about half of the cells, on each axis
    // separately; 1 leaves every cell moving the same way.
    shader.setUniform1f("offsetDirection", mOffsetDirection ? -1.0f : 1.0f);
    shader.setUniform1f("offsetRandomSeed", static_cast<float>(mOffsetSeed));
    // This is the share taken away, not the share left: 100 makes a fully affected cell invisible.
    shader.setUniform1f("opacity", mOpacity / 100.0f);
    shader.setUniform1f("opacityRandom", mOpacityRandom / 100.0f);
    shader.setUniform1f("opacityRandomSeed", static_cast<float>(mOpacitySeed));
    shader.setUniform1f("scale", mScale / 100.0f);
    shader.setUniform1f("scaleRandom", mScaleRandom / 100.0f);
    shader.setUniform1f("scaleRandomSeed", static_cast<float>(mScaleSeed));
    shader.setUniform1f("rotation", mRotation * kDegToRad);
    shader.setUniform1f("rotationRandom", mRotationRandom / 100.0f);
    shader.setUniform1f("rotationRandomSeed", static_cast<float>(mRotationSeed));
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SuperPatternHelper, "DN_Super_Pattern", Orvanta::Core::SuperPattern)
