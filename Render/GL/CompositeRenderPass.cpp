/*
 * Draws a layer's texture into the bound target, combined with the picture below by blend mode,
 * track matte and opacity. drawSelf leads: updateBuffer lays out the quad, geometric tests on its
 * projected corners choose cheaper routes (a framebuffer copy, fixed-function blending, a scissor
 * box, nearest sampling), and otherwise cacheShader supplies a program and uploadAndDraw issues
 * the geometry. The shader text depends on the pass's settings, so setters raise mDirty when a
 * change alters it. The corner tests repeat the vertex shader's mapping on the CPU and must change
 * along with it.
 */
#include "GL/CompositeRenderPass.h"

#include <algorithm>
#include <cmath>

#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLBase.h"
#include "GL/GLProgramCache.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

// Picks the precision of the lastDepthTexture sampler in createFragmentShader; false selects
// highp.
bool neddLowP() {
    return false;
}

namespace {

// Shortest axis of a matte transform that still counts as invertible; setMatteTransform treats
// anything shorter as collapsed.
constexpr float kCollapsedAxis = 1e-5f;
constexpr float kRotationTolerance = 1e-6f;
// Two floats of position and four of inCoords. The edge strip is drawn through the same attribute
// layout, so its vertices must have this size too.
constexpr int kFloatsPerVertex = 6;
constexpr int kVertexStride = kFloatsPerVertex * sizeof(float);

// The ReadTexture variants share one signature so that main can call any of them. A shader gets
// exactly one, chosen by the resample mode; width and height go unused in this one.
const char* const kReadTextureGL =
    "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float width, float height) {\n"
    "    return texture2D(tex, coord);\n"
    "}\n";

// Reads four neighbouring texels at their exact centres and mixes them in the shader, so the
// result does not depend on whether the texture's own filter is linear or nearest.
const char* const kReadTextureBilinear =
    "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float width, float height) {\n"
    "    vec2 size = vec2(width, height);\n"
    "    vec2 pos = coord * size;\n"
    "    vec2 centre = (floor(pos) + 0.5) / size;\n"
    "    vec2 f = fract(pos);\n"
    "    vec4 c00 = texture2D(tex, centre);\n"
    "    vec4 c10 = texture2D(tex, centre + vec2(1.0 / width, 0.0));\n"
    "    vec4 c01 = texture2D(tex, centre + vec2(0.0, 1.0 / height));\n"
    "    vec4 c11 = texture2D(tex, centre + vec2(1.0 / width, 1.0 / height));\n"
    "    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);\n"
    "}\n";

// 4x4 filter around the texel under the coordinate, weighted by Kernel.
const char* const kReadTextureKernel =
    "vec4 ReadTexture(highp sampler2D tex, vec2 coord, float width, float height) {\n"
    "    vec2 size = vec2(width, height);\n"
    "    vec2 pos = coord * size;\n"
    "    vec2 centre = (floor(pos) + 0.5) / size;\n"
    "    float a = fract(pos.x);\n"
    "    float b = fract(pos.y);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float weights = 0.0;\n"
    "    for (int m = -1; m <= 2; m++) {\n"
    "        for (int n = -1; n <= 2; n++) {\n"
    "            float w = Kernel(float(m) - a) * Kernel(-(float(n) - b));\n"
    "            sum += texture2D(tex, centre + vec2(float(m) / width, float(n) / height)) * w;\n"
    "            weights += w;\n"
    "        }\n"
    "    }\n"
    "    return sum / weights;\n"
    "}\n";

// A tent stretched over the 4x4 footprint: halving the offset gives weight 1 at distance 0, 0.5 at
// 1 and 0 at 2. The weights do not add up to 1 (0.5 + 1 + 0.5 for a centred row), which is why
// ReadTexture divides by their sum.
const char* const kTriangleKernel =
    "float Kernel(float f) {\n"
    "    float h = f / 2.0;\n"
    "    return h < 0.0 ? h + 1.0 : 1.0 - h;\n"
    "}\n";

// Offsets of -2 to 2 are scaled to -1.5 to 1.5, the support of this piecewise quadratic. The
// pieces meet at 0.5 on both sides of f = 0.5, and a distance of 1 gives f = 0.75 and weight
// 0.28125.
const char* const kBellKernel =
    "float Kernel(float x) {\n"
    "    float f = (x / 2.0) * 1.5;\n"
    "    if (f > -1.5 && f < -0.5) { return 0.5 * (f + 1.5) * (f + 1.5); }\n"
    "    if (f >= -0.5 && f <= 0.5) { return 0.75 - f * f; }\n"
    "    if (f > 0.5 && f < 1.5) { return 0.5 * (f - 1.5) * (f - 1.5); }\n"
    "    return 0.0;\n"
    "}\n";

// Point inside an edge's quarter-pixel band.
bool nearEdge(const Vec2& p, const Vec2& a, const Vec2& b) {
    Vec2 edge = b - a;
    float length = edge.length();
    // An edge of no length has no direction to divide by, so the distance to its single point
    // decides.
    if (length <= 0) {
        return Vec2::distanceSquared(p, a) < 0.0625f;
    }
    Vec2 fromA = p - a;
    // The cross product over the length is the perpendicular distance; it is compared squared,
    // 0.0625 being 0.25 squared.
    float cross = fromA.cross(edge) / length;
    if (cross * cross >= 0.0625f) {
        return false;
    }
    // The band also reaches a quarter pixel past either end. For the edge (0, 0) to (100, 0) the
    // point (-0.2, 0.1) has a dot product of -20, above -25, and counts as near.
    return fromA.dot(edge) > -0.25f * length && (p - b).dot(a - b) > -0.25f * length;
}

// The edge bands are tried first so that a corner lying on an edge up to rounding counts as
// inside. The rest is an even-odd test with a ray towards positive x.
bool insidePolygon(const Vec2& p, const std::vector<Vec2>& polygon) {
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        if (nearEdge(p, polygon[i], polygon[(i + 1) % n])) {
            return true;
        }
    }
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2& a = polygon[i];
        const Vec2& b = polygon[j];
        // The strict comparison on both ends counts a vertex shared by two edges once and skips
        // horizontal edges, so the division below never has a zero divisor.
        if ((a.y > p.y) != (b.y > p.y)) {
            float x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
            if (x > p.x) {
                inside = !inside;
            }
        }
    }
    return inside;
}

}  // namespace

// Makes no GL object itself: the vertex buffer, sampler, blit framebuffer and program are created
// when a draw first needs them, the copy pass in prepareForFrame.
CompositeRenderPass::CompositeRenderPass(RenderLayer* parent, BlendMode blendMode, TrackMatteType matteType,
                                         int width, int height, bool useScreenTexture)
    : RenderPass(parent, false, width, height),
      mBlendMode(blendMode),
      mMatteType(matteType),
      mUseScreenTexture(useScreenTexture) {}

// Deletes GL objects, so the context that owns them must be current. The vertex buffer is released
// here and not in unprepare.
CompositeRenderPass::~CompositeRenderPass() {
    DeleteSampler(mNearestSampler);
    deleteBlitFramebuffer();
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
    delete mCopyPass;
    mEdgeBuilder.clear();
}

// These modes need no read of the target as a texture: drawSelf hands them to the blending unit,
// with its own factors for each.
bool CompositeRenderPass::OverOpaqueTargetMode(BlendMode mode) {
    // Modes whose result over an opaque target is linear in the target's colour.
    return mode == kBlendModeNormal || mode == kBlendModeMultiply;
}

// Both flags are promises by the caller. The first allows the picture below to be read with
// nearest sampling; the second allows blending straight into the target and rules out the plain
// copy, so a wrong value changes the picture.
void CompositeRenderPass::setTargetHints(bool previousMatchesTarget, bool overOpaqueTarget) {
    mPreviousMatchesTarget = previousMatchesTarget;
    mOverOpaqueTarget = overOpaqueTarget;
}

// The blend function is pasted into the fragment shader, so a new mode needs a new program; an
// equal value keeps the present one. The matte type and the screen texture switch work the same
// way.
void CompositeRenderPass::setBlendMode(BlendMode mode) {
    if (mode != mBlendMode) {
        mBlendMode = mode;
        mDirty = true;
    }
}

void CompositeRenderPass::setMatteType(TrackMatteType type) {
    if (type != mMatteType) {
        mMatteType = type;
        mDirty = true;
    }
}

void CompositeRenderPass::setUseScreenTexture(bool use) {
    if (use != mUseScreenTexture) {
        mUseScreenTexture = use;
        mDirty = true;
    }
}

void CompositeRenderPass::setResampleMode(LayerResampleMode mode) {
    RenderManager* manager = mParent ? mParent->manager() : nullptr;
    // The fallback is applied before the comparison, so repeated requests for an unavailable mode
    // do not rebuild the shader.
    if (!manager || !manager->enableAdvanceResample()) {
        mode = kLayerResampleGL;
    }
    if (mode != mResampleMode) {
        mResampleMode = mode;
        mDirty = true;
    }
}

// The shader text depends on whether a depth texture exists, not on which one: going from texture
// 5 to 6 keeps the program, going from 0 to 5 rebuilds it. The old name is returned so that the
// caller can put it back.
unsigned int CompositeRenderPass::setOITLastDepthTexture(unsigned int texture) {
    unsigned int previous = mDepthPeelTexture;
    if ((texture == 0) != (previous == 0)) {
        mDirty = true;
    }
    mDepthPeelTexture = texture;
    return previous;
}

// A zero width or height falls back to the parent's, each on its own; see sourceSize.
void CompositeRenderPass::setSourceSize(int width, int height) {
    mSourceWidth = width;
    mSourceHeight = height;
}

// The rectangle of the source that the content texture holds, in source pixels with y counted from
// the top, as updateBuffer reads it.
void CompositeRenderPass::setSourcePart(int x, int y, int width, int height) {
    mPart[0] = x;
    mPart[1] = y;
    mPart[2] = width;
    mPart[3] = height;
}

// The rectangle is copied, so the caller's may go away. Null withdraws the ink and with it the
// scissor box.
void CompositeRenderPass::setSourceInk(const Rect* ink) {
    mHasInk = ink != nullptr;
    if (ink) {
        mInk = *ink;
    }
}

// Without a matte type the texture is ignored, so set the type first. The returned type tells the
// caller whether a matte is in use.
TrackMatteType CompositeRenderPass::setMatteTexture(GLTexture texture) {
    if (mMatteType != kTrackMatteNone) {
        mMatteTexture = texture;
    }
    return mMatteType;
}

// Stores the inverse, since the shader goes from a composition pixel to the matte's pixel. The
// loop measures the three axis columns; a shorter one than the limit has no usable inverse, and
// drawSelf then sends a matte opacity of 0. That hides the layer under a normal matte and shows it
// whole under an inverted one.
void CompositeRenderPass::setMatteTransform(const Mat4& m) {
    mMatteCollapsed = false;
    for (int column = 0; column < 3; ++column) {
        const float* c = m.m + 4 * column;
        if (std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) < kCollapsedAxis) {
            mMatteCollapsed = true;
        }
    }
    m.getInverse(mMatteTransform);
}

// Decides whether edge smoothing is worth doing: with no rotation in the combined camera and layer
// matrix, the quad's sides follow the pixel grid.
bool CompositeRenderPass::checkRotation() {
    Quaternion q;
    q.setWithMat4(mCamera * mTransform);
    Euler euler;
    euler.setWithQuaternion(q, static_cast<Euler::RotationOrder>(0));
    return std::fabs(euler.x) > kRotationTolerance || std::fabs(euler.y) > kRotationTolerance ||
           std::fabs(euler.z) > kRotationTolerance;
}

bool CompositeRenderPass::parentIs3D() const {
    return mParent && mParent->is3D();
}

void CompositeRenderPass::sourceSize(int& w, int& h) const {
    w = mSourceWidth != 0 ? mSourceWidth : (mParent ? mParent->width(true) : width(true));
    h = mSourceHeight != 0 ? mSourceHeight : (mParent ? mParent->height(true) : height(true));
}

// The size of the pixel space shared by the viewPort uniform and the corner tests. Both must use
// the same value or the tests would judge a different quad than the one drawn.
void CompositeRenderPass::compositionSize(int& w, int& h) const {
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    if (comp) {
        w = comp->width(true);
        h = comp->height(true);
        return;
    }
    // Outside a composition: the area being drawn into.
    GLint viewport[4] = {0, 0, 0, 0};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    w = viewport[2];
    h = viewport[3];
}

// Rebuilds the quad for the present size, part and transform. mQuadCorners runs top left, top
// right, bottom right, bottom left in source pixels with y down, and the corner tests rely on that
// order.
void CompositeRenderPass::updateBuffer(bool edge) {
    if (mVertexBuffer == 0) {
        Driver::GL()->glGenBuffers(1, &mVertexBuffer);
    }
    int wi = 0;
    int hi = 0;
    sourceSize(wi, hi);
    const float w = static_cast<float>(wi);
    const float h = static_cast<float>(hi);
    // The quad's coordinates in the texture, of the part when it holds one.
    const bool part = showsPart() && wi > 0 && hi > 0;
    auto u = [&](float s) { return part ? (s * w - static_cast<float>(mPart[0])) / static_cast<float>(mPart[2]) : s; };
    // Texture v runs upwards while the part counts rows from the top, hence the two reversals.
    // With h = 100 and a part at row 20 of height 50, t = 0.8 is row 20 and gives 1, the top of
    // the part; t = 0.3 is row 70 and gives 0.
    auto v = [&](float t) {
        return part ? 1.0f - ((1.0f - t) * h - static_cast<float>(mPart[1])) / static_cast<float>(mPart[3]) : t;
    };
    mQuadCorners = {Vec2(0, 0), Vec2(w, 0), Vec2(w, h), Vec2(0, h)};
    mQuadTextureCoords = {Vec3(u(0), v(1), 0), Vec3(u(1), v(1), 0), Vec3(u(1), v(0), 0), Vec3(u(0), v(0), 0)};
    mEdgeBuilder.clear();
    if (edge) {
        float scale = mTransform.getAffine().averageScale();
        // A layer scaled to nothing has no outline to smooth.
        if (scale > 0 && std::isfinite(scale)) {
            // The width is in layer units, so dividing by the scale makes the rim one pixel wide
            // on screen: at scale 0.25 it is 4 units.
            mEdgeBuilder.setEdgeWidth(1.0f / scale);
            mEdgeBuilder.setVertexBuffer(&mQuadCorners);
            mEdgeBuilder.setTextureCoordsBuffer3(&mQuadTextureCoords);
            mEdgeBuilder.build();
            // The inner outline replaces the corners only when it has the same number of points.
            // From here on the corner tests see the shrunken quad, and the strip in
            // mEdgeBuilder.result() covers the rim around it.
            if (mEdgeBuilder.innerVertices().size() == mQuadCorners.size()) {
                std::vector<Vec2> inner = mEdgeBuilder.innerVertices();
                mQuadCorners = inner;
            }
        }
    }
    // Strip order is top right, bottom right, top left, bottom left, whose two triangles fill the
    // quad. kUV lists the texture corners in the same order, v = 1 being the top.
    static const int kOrder[4] = {1, 2, 0, 3};
    static const float kUV[4][2] = {{1, 1}, {1, 0}, {0, 1}, {0, 0}};
    mVertexData.clear();
    for (int i = 0; i < 4; ++i) {
        const Vec2& corner = mQuadCorners[kOrder[i]];
        // The last float is the coverage the fragment shader reads as textureCoords.w; the body of
        // the quad has full coverage.
        mVertexData.insert(mVertexData.end(), {corner.x, corner.y, u(kUV[i][0]), v(kUV[i][1]), 0.0f, 1.0f});
    }
}

// Tells whether the projected quad covers the whole composition, in which case the picture below
// need not be copied first. It asks for enough area and for all four corners inside, with
// fractions of a pixel allowed for rounding.
bool CompositeRenderPass::checkFullScreenDraw() {
    if (mQuadCorners.empty()) {
        return false;
    }
    int wi = 0;
    int hi = 0;
    compositionSize(wi, hi);
    const float W = static_cast<float>(wi);
    const float H = static_cast<float>(hi);
    Mat4 m = mProjection * mCamera * mTransform;
    std::vector<Vec2> s;
    s.reserve(mQuadCorners.size());
    for (const Vec2& c : mQuadCorners) {
        // The same step as in the vertex shader: layer pixels with y down become centred
        // coordinates with y up, and the projected result is turned back into pixels.
        Vec3 p = m.multAndProject(Vec3(c.x - W / 2, H / 2 - c.y, 0));
        s.emplace_back((p.x + 1) * W * 0.5f, (1 - p.y) * H * 0.5f);
    }
    if (s.size() >= 4) {
        Vec2 d = s[2] - s[0];
        float dd = d.lengthSquare();
        float covered = 0;
        if (dd > 0) {
            auto distance = [&](const Vec2& point) {
                Vec2 v = point - s[0];
                float along = v.dot(d);
                float squared = v.lengthSquare() - along * along / dd;
                return std::sqrt(squared > 0 ? squared : 0.0f);
            };
            // Area of a quad split along its diagonal: half the diagonal times the distances of
            // the other two corners. A 100 by 100 square has a diagonal of 141.4 and two distances
            // of 70.7, giving 10000.
            covered = (distance(s[1]) + distance(s[3])) * std::sqrt(dd) / 2;
        }
        // The permitted loss is that of a quad half a pixel short in both directions. For 100 by
        // 100 it is 49.75 + 50 = 99.75, which is 10000 less 99.5 squared.
        if (W * H - covered > (H - 0.5f) * 0.5f + W * 0.5f) {
            return false;
        }
    }
    const Vec2 corners[4] = {Vec2(0, H), Vec2(0, 0), Vec2(W, H), Vec2(W, 0)};
    for (const Vec2& corner : corners) {
        if (!insidePolygon(corner, s)) {
            return false;
        }
    }
    return true;
}

// Tells whether each texel lands on exactly one pixel, so that nearest sampling can replace linear
// filtering. It needs the texture's real size, hence the check that the driver offers the query.
bool CompositeRenderPass::sourceTexelsMeetPixels() {
    OpenGLSuite* gl = Driver::GL();
    if (mContentTexture.id == 0 || mQuadCorners.size() != 4 || !gl->glGetTexLevelParameteriv) {
        return false;
    }
    int w = 0;
    int h = 0;
    sourceSize(w, h);
    int compWidth = 0;
    int compHeight = 0;
    compositionSize(compWidth, compHeight);
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    // Screen positions are computed in composition pixels; they are target pixels only if the
    // viewport has that size.
    if (w <= 0 || h <= 0 || viewport[2] != compWidth || viewport[3] != compHeight) {
        return false;
    }
    int textureWidth = 0;
    int textureHeight = 0;
    if (!TextureLevelSize(mContentTexture.id, textureWidth, textureHeight)) {
        return false;
    }
    // A texture of another resolution than the source's size is shown
    // whole; its texels meet the pixels when the quad has its size.
    if ((textureWidth != w || textureHeight != h) && showsPart()) {
        return false;
    }
    const float W = static_cast<float>(compWidth);
    const float H = static_cast<float>(compHeight);
    const Mat4 m = mProjection * mCamera * mTransform;
    Vec2 s[4];
    for (int i = 0; i < 4; ++i) {
        const Vec2& c = mQuadCorners[i];
        const Vec3 p = m.multAndProject(Vec3(c.x - W / 2, H / 2 - c.y, 0));
        s[i] = Vec2((p.x + 1) * W * 0.5f, (1 - p.y) * H * 0.5f);
    }
    constexpr float kTolerance = 1e-3f;
    auto near = [](float a, float b) { return std::fabs(a - b) <= kTolerance; };
    const Vec2 across = s[1] - s[0];
    const Vec2 down = s[3] - s[0];
    const Vec2 opposite = s[2] - s[0];
    // The quad must be an upright rectangle of the texture's size at a whole-pixel position; the
    // absolute values allow mirroring. A 64 by 32 texture at (10, 5) passes, at (10.5, 5) it
    // fails.
    return near(std::fabs(across.x), static_cast<float>(textureWidth)) && near(across.y, 0) && near(down.x, 0) &&
           near(std::fabs(down.y), static_cast<float>(textureHeight)) && near(opposite.x, across.x) &&
           near(opposite.y, down.y) && near(s[0].x, std::round(s[0].x)) && near(s[0].y, std::round(s[0].y));
}

// Checks the origin too, because blits and scissor boxes use window coordinates and do not move
// with the viewport. The starting values of -1 make an unanswered query count as a mismatch.
bool CompositeRenderPass::viewportIsComposition(int compWidth, int compHeight) {
    GLint viewport[4] = {-1, -1, 0, 0};
    Driver::GL()->glGetIntegerv(GL_VIEWPORT, viewport);
    return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == compWidth && viewport[3] == compHeight;
}

// Stricter than sourceTexelsMeetPixels: each corner must fall on its own corner of the
// composition, so an offset or a mirrored layer fails. blitSource relies on this, as it copies
// from (0, 0) to (0, 0).
bool CompositeRenderPass::mapsTexelsOneToOne() {
    int w = 0;
    int h = 0;
    sourceSize(w, h);
    int compWidth = 0;
    int compHeight = 0;
    compositionSize(compWidth, compHeight);
    if (mQuadCorners.size() != 4 || !viewportIsComposition(compWidth, compHeight)) {
        return false;
    }
    if (w != compWidth || h != compHeight) {
        // A source of another size maps one to one when its whole texture
        // has the composition's size and the quad covers the composition.
        int textureWidth = 0;
        int textureHeight = 0;
        if (showsPart() || !TextureLevelSize(mContentTexture.id, textureWidth, textureHeight) ||
            textureWidth != compWidth || textureHeight != compHeight) {
            return false;
        }
    }
    const float W = static_cast<float>(compWidth);
    const float H = static_cast<float>(compHeight);
    const Mat4 m = mProjection * mCamera * mTransform;
    constexpr float kTolerance = 1e-3f;
    const Vec2 expected[4] = {Vec2(0, 0), Vec2(W, 0), Vec2(W, H), Vec2(0, H)};
    for (int i = 0; i < 4; ++i) {
        const Vec2& c = mQuadCorners[i];
        const Vec3 p = m.multAndProject(Vec3(c.x - W / 2, H / 2 - c.y, 0));
        const Vec2 screen((p.x + 1) * W * 0.5f, (1 - p.y) * H * 0.5f);
        if (std::fabs(screen.x - expected[i].x) > kTolerance || std::fabs(screen.y - expected[i].y) > kTolerance) {
            return false;
        }
    }
    return true;
}

// Computes the glScissor box around the layer's inked pixels and returns false when no box can be
// trusted to hold them or none would save work.
bool CompositeRenderPass::inkScissor(int box[4]) {
    // The wider resampling kernels would spread ink beyond the one-texel margin, and with the
    // screen texture switch the source is placed by screen position, not by the quad.
    if (!mHasInk || showsPart() || mResampleMode != kLayerResampleGL || mUseScreenTexture ||
        mQuadCorners.size() != 4) {
        return false;
    }
    int w = 0;
    int h = 0;
    sourceSize(w, h);
    int textureWidth = 0;
    int textureHeight = 0;
    // Source pixels are texels.
    if (!TextureLevelSize(mContentTexture.id, textureWidth, textureHeight) || textureWidth != w ||
        textureHeight != h) {
        return false;
    }
    int compWidth = 0;
    int compHeight = 0;
    compositionSize(compWidth, compHeight);
    if (!viewportIsComposition(compWidth, compHeight)) {
        return false;
    }
    // The ink and a texel of filtering around it, as the vertex shader
    // places the quad.
    const float W = static_cast<float>(compWidth);
    const float H = static_cast<float>(compHeight);
    // The camera is left out because the box is used for plain 2D draws, whose vertex shader has
    // no camera either.
    const Mat4 m = mProjection * mTransform;
    const Rect around = mInk.expand(1.0f);
    float left = W;
    float right = 0;
    float bottom = H;
    float top = 0;
    for (const Vec2& c :
         {around.getTopLeft(), around.getTopRight(), around.getBottomRight(), around.getBottomLeft()}) {
        const Vec3 p = m.multAndProject(Vec3(c.x - W / 2, H / 2 - c.y, 0));
        const float x = (p.x + 1) * W * 0.5f;
        // Unlike the corner tests, y is not reversed: glScissor counts from the bottom.
        const float y = (p.y + 1) * H * 0.5f;
        if (!std::isfinite(x) || !std::isfinite(y)) {
            return false;
        }
        left = std::min(left, x);
        right = std::max(right, x);
        bottom = std::min(bottom, y);
        top = std::max(top, y);
    }
    // Whole pixels, one more each side for the pixel centres.
    const float l = std::max(0.0f, std::floor(left) - 1);
    const float b = std::max(0.0f, std::floor(bottom) - 1);
    const float r = std::min(W, std::ceil(right) + 1);
    const float t = std::min(H, std::ceil(top) + 1);
    // A box spanning 10.3 to 20.2 starts at 10 - 1 = 9 and ends at 21 + 1 = 22, so it is 13 wide.
    // Reversed limits give a size of 0.
    box[0] = static_cast<int>(l);
    box[1] = static_cast<int>(b);
    box[2] = r > l ? static_cast<int>(r - l) : 0;
    box[3] = t > b ? static_cast<int>(t - b) : 0;
    return box[2] < compWidth || box[3] < compHeight;
}

// Copies the lower left w by h pixels of the content texture into the framebuffer bound for
// drawing, which the caller must have set to the target. Returns false, with nothing copied, when
// the functions are absent or the texture cannot be attached, so the caller can draw instead.
bool CompositeRenderPass::blitSource(int w, int h) {
    OpenGLSuite* gl = Driver::GL();
    if (!gl->glBlitFramebuffer || !gl->glGenFramebuffers || !gl->glCheckFramebufferStatus) {
        return false;
    }
    if (mBlitFramebuffer == 0) {
        gl->glGenFramebuffers(1, &mBlitFramebuffer);
    }
    // The read binding is saved and put back because the caller may be using it; the draw binding
    // is never touched.
    GLint read = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, mBlitFramebuffer);
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mContentTexture.id, 0);
    const bool complete = gl->glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (complete) {
        gl->glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Detached again so that the framebuffer, which lives on between calls, keeps no hold on a
    // texture this pass does not own.
    gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return complete;
}

// Carries out the copy that drawSelf skipped under mLeaveCopy. The flag is cleared first, so a
// second call does nothing and returns false. The target must be bound and the content texture
// must still be the one drawSelf saw.
bool CompositeRenderPass::copyLeftSource() {
    if (!mCopyLeft) {
        return false;
    }
    int w = 0;
    int h = 0;
    compositionSize(w, h);
    mCopyLeft = false;
    return blitSource(w, h);
}

void CompositeRenderPass::prepareForFrame(const TimeUnit& time) {
    RenderPass::prepareForFrame(time);
    if (!mCopyPass) {
        mCopyPass = new FullScreenRenderPass(mParent, false, 0, -1);
        mCopyPass->setJustCopy(true);
    }
}

// Drops what a later prepareForFrame and draw can recreate. The copy pass pointer must become
// null, since prepareForFrame tests it, and mDirty makes the next draw ask for a program again.
void CompositeRenderPass::unprepare() {
    RenderPass::unprepare();
    delete mCopyPass;
    mCopyPass = nullptr;
    mEdgeBuilder.clear();
    mVertexData.clear();
    mQuadCorners.clear();
    mProgram.reset();
    DeleteSampler(mNearestSampler);
    deleteBlitFramebuffer();
    mDirty = true;
}

// Clears to transparent and takes back the request, so one request leads to one clear. glClear
// obeys the scissor box, so this has to run before that is enabled.
void CompositeRenderPass::clearTarget() {
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mClearTargetFirst = false;
}

void CompositeRenderPass::deleteBlitFramebuffer() {
    if (mBlitFramebuffer != 0) {
        Driver::GL()->glDeleteFramebuffers(1, &mBlitFramebuffer);
        mBlitFramebuffer = 0;
    }
}

// Layer pixels become centred coordinates with y up: in a 1920 by 1080 composition (0, 0) becomes
// (-960, 540). The clip position is also passed on in location, from which the fragment shader
// derives its screen coordinates. A flip of -1 turns y into 1 - y.
std::string CompositeRenderPass::createVertexShader(bool is3D) const {
    std::string text =
        "attribute vec2 position;\n"
        "attribute vec4 inCoords;\n"
        "varying vec4 textureCoords;\n"
        "varying vec4 location;\n"
        "uniform vec2 viewPort;\n"
        "uniform mat4 transform;\n"
        "uniform mat4 projection;\n"
        "uniform lowp float flip_source;\n";
    if (is3D) {
        text += "uniform mat4 camera;\n";
    }
    text +=
        "void main() {\n"
        "    vec4 vertex = vec4(position.x - viewPort.x * 0.5, viewPort.y * 0.5 - position.y, 0.0, 1.0);\n";
    text += is3D ? "    gl_Position = projection * camera * transform * vertex;\n"
                 : "    gl_Position = projection * transform * vertex;\n";
    text +=
        "    location = gl_Position;\n"
        "    textureCoords = vec4(inCoords.x, inCoords.y * sign(flip_source) + step(flip_source, 0.0),\n"
        "                         inCoords.z, inCoords.w);\n"
        "}\n";
    return text;
}

// Assembles the text from the pass's state. Every member read here shapes the program, so a change
// of one must raise mDirty or cacheShader goes on using the old text.
std::string CompositeRenderPass::createFragmentShader(bool is3D, bool isAdjustment) const {
    const bool matte = mMatteType != kTrackMatteNone;
    const bool previous = mPreviousTexture.id != 0;
    const bool depthPeel = mDepthPeelTexture != 0;
    // Samplers are highp: lowp reads may be rounded to half precision,
    // which the steep blend modes (dodge, burn, reflect) magnify.
    std::string text =
        "varying vec4 textureCoords;\n"
        "varying vec4 location;\n"
        "uniform highp sampler2D previousTexture;\n";
    text += neddLowP() ? "uniform lowp sampler2D lastDepthTexture;\n"
                       : "uniform highp sampler2D lastDepthTexture;\n";
    text +=
        "uniform highp sampler2D sourceTexture;\n"
        "uniform vec2 sourceSize;\n"
        "uniform lowp float alpha;\n"
        "uniform vec2 viewPort;\n"
        "uniform lowp float flip_previous;\n"
        "uniform lowp float flip_source;\n";
    if (matte) {
        text +=
            "uniform highp sampler2D matteTexture;\n"
            "uniform mat4 matteTransform;\n"
            "uniform vec2 matteSize;\n"
            "uniform lowp float matteAlpha;\n"
            "uniform lowp float flip_matte;\n";
    }
    switch (mResampleMode) {
        case kLayerResampleGL:
            text += kReadTextureGL;
            break;
        case kLayerResampleBilinear:
            text += kReadTextureBilinear;
            break;
        case kLayerResampleTriangle:
            text += kTriangleKernel;
            text += kReadTextureKernel;
            break;
        case kLayerResampleBell:
            text += kBellKernel;
            text += kReadTextureKernel;
            break;
    }
    text += BlendModes::GetBlendDefineStr(mBlendMode);
    // pixelStrength is 0 outside the texture, so that a matte counts as empty beyond its own
    // bounds instead of repeating its border texels.
    text +=
        "float pixelStrength(vec2 pos) {\n"
        "    return (pos.x >= 0.0 && pos.x < 1.0 && pos.y >= 0.0 && pos.y < 1.0) ? 1.0 : 0.0;\n"
        "}\n"
        "void main() {\n"
        "    vec2 screenCoordsOrigin = location.xy / location.w / 2.0 + 0.5;\n"
        "    vec2 screenCoords = vec2(screenCoordsOrigin.x,\n"
        "                             screenCoordsOrigin.y * sign(flip_previous) + step(flip_previous, "
        "0.0));\n";
    if (depthPeel) {
        // Passes only fragments strictly nearer than the depth peeled last, and of these the
        // GL_GEQUAL test in drawSelf keeps the farthest. With fragments at 0.3, 0.6 and 0.9 and a
        // last depth of 0.9, the one at 0.6 remains. A last depth of 0 means nothing is in front
        // any more.
        text +=
            "    float lastDepth = texture2D(lastDepthTexture, screenCoords).r;\n"
            "    if (lastDepth == 0.0 || lastDepth <= gl_FragCoord.z) {\n"
            "        discard;\n"
            "    }\n";
    }
    if (previous) {
        text += "    vec4 previousColor = texture2D(previousTexture, screenCoords);\n";
    }
    if (mUseScreenTexture) {
        text +=
            "    vec2 sourceCoords = vec2(screenCoordsOrigin.x,\n"
            "                             screenCoordsOrigin.y * sign(flip_source) + step(flip_source, "
            "0.0));\n"
            "    vec4 sourceColor = ReadTexture(sourceTexture, sourceCoords, sourceSize.x, sourceSize.y);\n";
    } else {
        text +=
            "    vec4 sourceColor = ReadTexture(sourceTexture, textureCoords.xy, sourceSize.x, "
            "sourceSize.y);\n";
    }
    if (matte) {
        // The screen position becomes a composition pixel with y down, then a pixel of the matte
        // layer, then a texture coordinate with y up. The flip of the texture comes last.
        text +=
            "    vec2 matteCoords = (matteTransform * vec4(screenCoordsOrigin.x * viewPort.x,\n"
            "                        (1.0 - screenCoordsOrigin.y) * viewPort.y, 0.0, 1.0)).xy / matteSize;\n"
            "    matteCoords.y = 1.0 - matteCoords.y;\n"
            "    matteCoords.y = matteCoords.y * sign(flip_matte) + step(flip_matte, 0.0);\n"
            "    vec4 matteColor = ReadTexture(matteTexture, matteCoords, matteSize.x, matteSize.y) *\n"
            "                      pixelStrength(matteCoords);\n"
            "    float luma = 0.299 * matteColor.r + 0.587 * matteColor.g + 0.114 * matteColor.b;\n";
    }
    text += "    float alpha_s = 1.0;\n";
    // alpha_s is the share of the layer let through. A matte alpha of 0.75 at matte opacity 0.5
    // gives 0.375, and 0.625 when inverted; the luma modes multiply in the matte's brightness as
    // well.
    switch (mMatteType) {
        case kTrackMatteNone:
            text += "    alpha_s = textureCoords.w;\n";
            break;
        case kTrackMatteAlpha:
            text += "    alpha_s = textureCoords.w * matteColor.a * matteAlpha;\n";
            break;
        case kTrackMatteAlphaInverted:
            text += "    alpha_s = textureCoords.w * (1.0 - matteColor.a * matteAlpha);\n";
            break;
        case kTrackMatteLuma:
            text += "    alpha_s = textureCoords.w * luma * matteColor.a * matteAlpha;\n";
            break;
        case kTrackMatteLumaInverted:
            text += "    alpha_s = textureCoords.w * (1.0 - luma * matteColor.a * matteAlpha);\n";
            break;
    }
    text += "    sourceColor.a *= alpha_s;\n";
    if (mDrawAsFinal) {
        text += "    sourceColor.a *= alpha;\n";
    }
    // Without the discard, fully transparent fragments would still write depth and hide layers
    // drawn behind them later.
    if (is3D) {
        text +=
            "    if (sourceColor.a == 0.0) {\n"
            "        discard;\n"
            "    }\n";
    }
    if (!previous && mMultiplyOverTarget) {
        // Writes the factor for a GL_DST_COLOR blend. Source 0.5 at alpha 0.5 gives 0.75; a target
        // of 0.8 then becomes 0.6, the average of 0.8 and the product 0.4.
        text += "    gl_FragColor = vec4(mix(vec3(1.0), sourceColor.rgb, sourceColor.a), 1.0);\n";
    } else if (!previous) {
        text += "    gl_FragColor = sourceColor;\n";
    } else {
        // For an adjustment layer the content below is weakened by the layer's coverage, not by
        // the source's alpha. If source and below both have alpha 0.5 and the coverage is 0.4, the
        // sum is 0.2 + 0.5 * 0.6 = 0.5, so the transparency stays as it was; the ordinary formula
        // would give 0.6.
        if (isAdjustment) {
            text +=
                mDrawAsFinal
                    ? "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - alpha_s * alpha);\n"
                    : "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - alpha_s);\n";
        } else {
            text += "    float frag_alpha = sourceColor.a + previousColor.a * (1.0 - sourceColor.a);\n";
        }
        // Colours are not premultiplied, so the source's share of the total alpha weighs them,
        // with 0 where nothing is visible to avoid dividing by zero. The blend function counts
        // only as far as the content below is opaque; over transparency the source colour shows
        // unchanged.
        text +=
            "    float ratio = frag_alpha > 0.0 ? sourceColor.a / frag_alpha : 0.0;\n"
            "    vec3 blended = " +
            BlendModes::GetBlendName(mBlendMode) +
            "(previousColor.rgb, sourceColor.rgb);\n"
            "    vec3 color = (1.0 - ratio) * previousColor.rgb +\n"
            "                 ratio * ((1.0 - previousColor.a) * sourceColor.rgb + previousColor.a * "
            "blended);\n";
        text += mDrawAsFinal ? "    gl_FragColor = vec4(color, frag_alpha);\n"
                             : "    gl_FragColor = vec4(color, sourceColor.a);\n";
    }
    text += "}\n";
    return text;
}

// Must run after drawSelf has stored the previous texture and the multiply switch, since the
// fragment text reads both. Attribute slots 0 and 1 match those uploadAndDraw fills.
void CompositeRenderPass::cacheShader() {
    if (!mDirty && mProgram) {
        return;
    }
    const bool is3D = parentIs3D();
    const bool isAdjustment = mParent && mParent->isAdjustmentLayer();
    mProgram =
        GLProgramCache::program(programCache(), createVertexShader(is3D),
                                createFragmentShader(is3D, isAdjustment), {{"position", 0}, {"inCoords", 1}});
    mDirty = false;
}

// Replaces the buffer's contents on every call, so the quad and the edge strip can share it. The
// buffer must be bound before the attributes are set, because the pointers are then byte offsets
// into it: 0 for the position and 8 for inCoords, 24 bytes apart. The program must already be in
// use.
void CompositeRenderPass::uploadAndDraw(const std::vector<float>& data, int count) {
    OpenGLSuite* gl = Driver::GL();
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                     GL_DYNAMIC_DRAW);
    mProgram->setAttribute2fv(0, nullptr, kVertexStride);
    mProgram->setAttribute4fv(1, reinterpret_cast<const float*>(2 * sizeof(float)), kVertexStride);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, count);
    mProgram->disableVertexAttributeArray(0);
    mProgram->disableVertexAttributeArray(1);
}

void CompositeRenderPass::drawSelf(GLTexture previous, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    const bool is3D = parentIs3D();
    const bool edge = mDrawEdge && checkRotation();
    // Comes first because the coverage, texel and ink tests below all read mQuadCorners.
    updateBuffer(edge);
    const bool plain2D = !is3D && !edge && !mEnableStencil && mDepthPeelTexture == 0;
    mCopyLeft = false;
    mCoveredTarget = plain2D && checkFullScreenDraw();
    // Blending into the target is possible only when the source's alpha is final and the mode fits
    // the blending unit; a previous texture would mean that the shader does the mixing.
    const bool overTarget = mOverOpaqueTarget && previous.id == 0 && plain2D && mDrawAsFinal &&
                            OverOpaqueTargetMode(mBlendMode) && mMatteType == kTrackMatteNone;
    const bool multiplyOverTarget = overTarget && mBlendMode == kBlendModeMultiply;
    // The multiply route has its own last line in the fragment shader, so entering or leaving it
    // needs another program.
    if (multiplyOverTarget != mMultiplyOverTarget) {
        mMultiplyOverTarget = multiplyOverTarget;
        mDirty = true;
    }
    // Over the target, fully transparent texels change nothing: only the
    // pixels around the ink are drawn.
    int inkBox[4] = {0, 0, 0, 0};
    const bool scissor = overTarget && inkScissor(inkBox);
    const bool nearestPrevious = mPreviousMatchesTarget && previous.id != 0;
    // Linear filtering at texel centres gives the texels themselves.
    const bool nearestSource =
        plain2D && mResampleMode == kLayerResampleGL && !mUseScreenTexture && sourceTexelsMeetPixels();
    if ((nearestPrevious || nearestSource) && mNearestSampler == 0) {
        mNearestSampler = CreateNearestSampler();
    }

    // Texels moved one to one onto the whole target with nothing below and
    // nothing to blend or weigh: the draw is a copy.
    const bool copy = plain2D && previous.id == 0 && !mOverOpaqueTarget && mDrawAsFinal && mAlpha >= 1.0f &&
                      mMatteType == kTrackMatteNone && nearestSource && mapsTexelsOneToOne();
    // Records that a copy was ruled out only by the texture's flipped rows, which blitSource would
    // copy upside down.
    mCopyWantedGLOrder = copy && mContentTexture.flip;
    const bool blit = copy && !mContentTexture.flip;
    // A successful copy overwrites the whole target, so the clear is put off; it is made up for
    // below if the copy fails.
    if (mClearTargetFirst && !blit) {
        clearTarget();
    }

    if (mDepthPeelTexture != 0) {
        // With peeling each pass keeps a single layer, so there is nothing to blend here.
        gl->glDisable(GL_BLEND);
        gl->glEnable(GL_DEPTH_TEST);
        gl->glDepthFunc(GL_GEQUAL);
    } else {
        // The coverage test runs again because mCoveredTarget is also false for smoothed edges,
        // whose quad may still cover everything. The copy must come before the blend and depth
        // state of the layer is set up.
        if (mDrawAsFinal && previous.id != 0 && (is3D || mEnableStencil || !checkFullScreenDraw())) {
            // Pixels outside the layer keep the content below.
            gl->glDisable(GL_DEPTH_TEST);
            if (mCopyPass) {
                mCopyPass->setSameSizeInput(nearestPrevious);
                mCopyPass->draw(previous, time);
            }
        }
        gl->glDisable(GL_BLEND);
        if (multiplyOverTarget) {
            // dst * (1 - sa + sa * src): the shader writes the factor, alpha stays 1.
            gl->glEnable(GL_BLEND);
            gl->glBlendFuncSeparate(GL_DST_COLOR, GL_ZERO, GL_ZERO, GL_ONE);
        } else if (overTarget) {
            // Straight alpha over an opaque target: colour sa * src + (1 - sa) * dst, alpha 1.
            gl->glEnable(GL_BLEND);
            gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        if (is3D) {
            // GL_LEQUAL lets a layer drawn later at the same depth replace the earlier one.
            gl->glEnable(GL_DEPTH_TEST);
            gl->glDepthFunc(GL_LEQUAL);
        } else {
            gl->glDisable(GL_DEPTH_TEST);
        }
    }
    if (mEnableStencil) {
        // Draws only where the stencil is non-zero, and the keep operations leave the mask as it
        // was.
        gl->glEnable(GL_STENCIL_TEST);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }

    // Only the presence of a previous texture alters the shader text. The field is updated after
    // this comparison and before cacheShader, which depends on it.
    if ((previous.id == 0) != (mPreviousTexture.id == 0)) {
        mDirty = true;
    }
    mPreviousTexture = previous;

    if (blit) {
        // The copy fills the composition, whose size the texture has.
        int w = 0;
        int h = 0;
        compositionSize(w, h);
        int textureWidth = 0;
        int textureHeight = 0;
        // The early returns skip the clean-up at the end. That holds because a copy implies a 2D
        // layer with no stencil, depth peeling or target blending, so no such state is on and no
        // texture unit is bound yet.
        if (mLeaveCopy && TextureLevelSize(mContentTexture.id, textureWidth, textureHeight) &&
            textureWidth == w && textureHeight == h) {
            mCopyLeft = true;
            mClearTargetFirst = false;
            return;
        }
        if (blitSource(w, h)) {
            mClearTargetFirst = false;
            return;
        }
        // The copy was refused, so the ordinary draw follows and needs the clear that was
        // postponed.
        if (mClearTargetFirst) {
            clearTarget();
        }
    }
    cacheShader();

    mProgram->useProgram();
    // Units are handed out without gaps, so the clean-up can release them by counting down from
    // this number.
    int unit = 0;
    if (mDepthPeelTexture != 0) {
        mProgram->setUniformTexture("lastDepthTexture", GL_TEXTURE_2D, static_cast<int>(mDepthPeelTexture),
                                    unit++);
    }
    int previousUnit = -1;
    if (previous.id != 0) {
        previousUnit = unit;
        mProgram->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(previous.id), unit++);
        if (nearestPrevious && mNearestSampler != 0) {
            // A sampler object overrides the texture's own filter for this unit, leaving the
            // texture's settings alone.
            gl->glBindSampler(static_cast<GLuint>(previousUnit), mNearestSampler);
        }
    }
    const int sourceUnit = unit;
    mProgram->setUniformTexture("sourceTexture", GL_TEXTURE_2D, static_cast<int>(mContentTexture.id), unit++);
    if (nearestSource && mNearestSampler != 0) {
        gl->glBindSampler(static_cast<GLuint>(sourceUnit), mNearestSampler);
    }
    if (mMatteType != kTrackMatteNone) {
        mProgram->setUniformTexture("matteTexture", GL_TEXTURE_2D, static_cast<int>(mMatteTexture.id),
                                    unit++);
        mProgram->setUniform1f("flip_matte", mMatteTexture.flip ? -1.0f : 1.0f);
        mProgram->setUniformMatrix4f("matteTransform", mMatteTransform, 1);
        mProgram->setUniform2f("matteSize", mMatteSize);
        // Without a usable matte the opacity is 0, so whatever the sampler returns has no effect.
        mProgram->setUniform1f("matteAlpha", (mMatteCollapsed || mMatteTexture.id == 0) ? 0.0f : mMatteAlpha);
    }
    mProgram->setUniformMatrix4f("transform", mTransform, 1);
    if (is3D) {
        mProgram->setUniformMatrix4f("camera", mCamera, 1);
    }
    mProgram->setUniform1f("flip_source", mContentTexture.flip ? -1.0f : 1.0f);
    mProgram->setUniform1f("flip_previous", previous.flip ? -1.0f : 1.0f);
    mProgram->setUniformMatrix4f("projection", mProjection, 1);
    int compWidth = 0;
    int compHeight = 0;
    compositionSize(compWidth, compHeight);
    mProgram->setUniform2f("viewPort", static_cast<float>(compWidth), static_cast<float>(compHeight));
    int w = 0;
    int h = 0;
    sourceSize(w, h);
    // ReadTexture steps from texel to texel by this size, so it must describe what the texture
    // holds: the part, not the whole source.
    if (showsPart()) {
        w = mPart[2];
        h = mPart[3];
    }
    mProgram->setUniform2f("sourceSize", static_cast<float>(w), static_cast<float>(h));
    mProgram->setUniform1f("alpha", mAlpha);

    if (scissor) {
        gl->glEnable(GL_SCISSOR_TEST);
        gl->glScissor(inkBox[0], inkBox[1], inkBox[2], inkBox[3]);
    }
    uploadAndDraw(mVertexData, 4);
    if (scissor) {
        gl->glDisable(GL_SCISSOR_TEST);
    }
    // The smoothed rim is a second strip drawn with the same program and uniforms; its vertex
    // count is the float count divided by 6.
    const std::vector<float>& strip = mEdgeBuilder.result();
    if (edge && !strip.empty()) {
        uploadAndDraw(strip, static_cast<int>(strip.size() / kFloatsPerVertex));
    }

    if (mDepthPeelTexture != 0 || is3D) {
        // GL_LESS is the GL default, put back so that later passes do not inherit the comparison
        // used here.
        gl->glDepthFunc(GL_LESS);
        gl->glDisable(GL_DEPTH_TEST);
    }
    if (mEnableStencil) {
        gl->glDisable(GL_STENCIL_TEST);
    }
    if (overTarget) {
        gl->glDisable(GL_BLEND);
    }
    if (previousUnit >= 0 && nearestPrevious && mNearestSampler != 0) {
        // A sampler stays bound to its unit until removed and would force nearest filtering on the
        // next texture placed there.
        gl->glBindSampler(static_cast<GLuint>(previousUnit), 0);
    }
    if (nearestSource && mNearestSampler != 0) {
        gl->glBindSampler(static_cast<GLuint>(sourceUnit), 0);
    }
    mProgram->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Counting down leaves unit 0 active at the end, the unit GL starts with.
    for (int i = unit - 1; i >= 0; --i) {
        gl->glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

}  // namespace Core
}  // namespace Orvanta
