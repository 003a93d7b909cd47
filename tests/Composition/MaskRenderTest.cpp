/*
 * Tests a mask renderer by drawing textures through vector shapes and comparing the pixels read
 * back with the same geometry worked out analytically. A shape is described twice: as path specs,
 * which become JSON for the mask to load, and as a region that answers inside and edge-distance
 * queries. After a draw, the read-back alpha and the region go to the scoring helper, which yields
 * an overlap ratio and the farthest wrong pixel. The fixture owns the scene and the textures, and
 * its layer pointer changes when the scene is rebuilt, so masks are created after that. Further
 * tests cover frame picking, loading, shape ownership, copying and the lifetime of the stencil and
 * destination buffers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Shape.h"
#include "CompositionScene.h"
#include "Composition/MaskRender.h"
#include "GL/Driver.h"
#include "GL/DrawableShape.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using CompositionTest::Scene;

namespace {

using CompositionTest::parse;

using Pixels = std::vector<uint8_t>;
using Pt = std::array<double, 2>;
using Poly = std::vector<Pt>;

// One mask path: straight edges through the points, or cubic segments
// (start, c1, c2, end) when given.
struct PathSpec {
    // The closing edge is added when the JSON is written, so the first point is not repeated at
    // the end.
    Poly points;
    bool hole = false;
    // Written after the straight edges into the same "lines" array, where four points mark a cubic
    // and two a straight edge.
    std::vector<std::array<Pt, 4>> curves;
};

// Nine significant digits keep computed control points precise: 86.0541316918 is written as
// 86.0541317, where the stream's default of six would give 86.0541.
std::string num(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

std::string pt(const Pt& p) {
    return "[" + num(p[0]) + ", " + num(p[1]) + "]";
}

// The mask JSON of one shape: an array of path objects.
std::string shapeJson(const std::vector<PathSpec>& paths) {
    // No paths give "[]", which is still one shape, just an empty one. The result is one element
    // of the mask array, so callers add the outer brackets themselves.
    std::string out = "[";
    for (size_t i = 0; i < paths.size(); ++i) {
        const PathSpec& p = paths[i];
        out += i ? ", {\"lines\": [" : "{\"lines\": [";
        // Shared by both loops below, so a comma also lands between the last straight edge and the
        // first curve.
        bool first = true;
        for (size_t k = 0; k < p.points.size(); ++k) {
            out += first ? "" : ", ";
            first = false;
            // The modulo closes the polygon: with four points, k = 3 joins point 3 back to point
            // 0.
            out += "[" + pt(p.points[k]) + ", " + pt(p.points[(k + 1) % p.points.size()]) + "]";
        }
        for (const auto& c : p.curves) {
            out += first ? "" : ", ";
            first = false;
            out += "[" + pt(c[0]) + ", " + pt(c[1]) + ", " + pt(c[2]) + ", " + pt(c[3]) + "]";
        }
        out += "], \"open\": false, \"hole\": ";
        out += p.hole ? "true}" : "false}";
    }
    return out + "]";
}

// Takes the four edges, not a size, unlike Shape::createRect, whose third argument is a width.
Poly rectPoly(double l, double t, double r, double b) {
    return {{l, t}, {r, t}, {r, b}, {l, b}};
}

PathSpec rectPath(double l, double t, double r, double b, bool hole = false) {
    PathSpec p;
    p.points = rectPoly(l, t, r, b);
    p.hole = hole;
    return p;
}

// A circle of four cubic quarters.
PathSpec circlePath(double cx, double cy, double r) {
    // The usual handle length for approximating a quarter circle with one cubic. The curve strays
    // from the true circle by under 0.03 percent of the radius, about 0.01 pixels at r = 41.2, so
    // an exact disc can serve as the expected region.
    const double k = 0.5522847498 * r;
    PathSpec p;
    p.curves = {
        {{{cx + r, cy}, {cx + r, cy + k}, {cx + k, cy + r}, {cx, cy + r}}},
        {{{cx, cy + r}, {cx - k, cy + r}, {cx - r, cy + k}, {cx - r, cy}}},
        {{{cx - r, cy}, {cx - r, cy - k}, {cx - k, cy - r}, {cx, cy - r}}},
        {{{cx, cy - r}, {cx + k, cy - r}, {cx + r, cy - k}, {cx + r, cy}}},
    };
    return p;
}

// Exact even-odd inside test over polygons.
bool insideEvenOdd(const std::vector<Poly>& polys, double x, double y) {
    // Casts a ray towards larger x and flips at each edge it crosses. The flag is shared by the
    // polygons, so a point within two of them counts as outside, which models both holes and
    // overlaps.
    bool inside = false;
    for (const Poly& p : polys) {
        // j trails i and starts at the last point, so the closing edge is tested first. An empty
        // polygon never enters the loop.
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const Pt& a = p[j];
            const Pt& b = p[i];
            // One end must be strictly above y and the other not, so a vertex lying on the ray is
            // not counted twice. It also skips horizontal edges, which keeps the division below
            // from having a zero divisor.
            if ((a[1] > y) != (b[1] > y)) {
                // Where the edge meets the ray's height: for (0, 0) to (10, 10) at y = 5 this is
                // 5, so a point at x = 3 flips and one at x = 7 does not.
                double cx = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
                if (cx > x) {
                    inside = !inside;
                }
            }
        }
    }
    return inside;
}

// Projects the point onto the segment and measures to that spot. The two ends must differ, since
// the squared length is the divisor.
double segmentDistance(const Pt& a, const Pt& b, double x, double y) {
    double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
    // Clamping keeps the nearest spot on the segment itself. From (0, 0) to (10, 0), the point
    // (13, 4) has t = 1.3, cut to 1, giving a distance of 5 rather than the 4 to the endless line.
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a[0] + t * dx - x, a[1] + t * dy - y);
}

// The analytic region of a mask, in layer pixels (y down).
struct Region {
    std::function<bool(double, double)> inside;
    // Unsigned distance to the nearest boundary, so it measures a miss equally on either side of
    // the edge.
    std::function<double(double, double)> edge;
};

// The lambdas capture the polygons by value because the region outlives the argument, which is
// often a temporary.
Region polygons(const std::vector<Poly>& polys) {
    return {[polys](double x, double y) { return insideEvenOdd(polys, x, y); },
            [polys](double x, double y) {
                // Takes the minimum over the edges of the whole set. Edges inside an overlap count
                // too, as coverage does change there under the even-odd rule.
                double best = 1e9;
                for (const Poly& p : polys) {
                    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
                        best = std::min(best, segmentDistance(p[j], p[i], x, y));
                    }
                }
                return best;
            }};
}

Region disc(double cx, double cy, double r) {
    return {[=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; },
            [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); }};
}

// Maps an output point back to the unscaled region, then brings the distance back to output
// pixels. At s = 0.5 the point (10.5, 20.5) is looked up at (21, 41), and an edge 0.6 away there
// is 0.3 away here.
Region scaled(const Region& r, double s) {
    return {[=](double x, double y) { return r.inside(x / s, y / s); },
            [=](double x, double y) { return r.edge(x / s, y / s) * s; }};
}

// Pixel (x, y) of a read-back (GL rows, bottom up) in layer pixels (y down).
const uint8_t* pixel(const Pixels& p, int w, int h, int x, int y) {
    // Layer row 0 is the last row of the buffer: with h = 128, y = 0 reads row 127.
    return &p[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
}

// The two numbers complement each other: a single stray pixel far from the edge hardly moves the
// overlap ratio but gives a large miss.
struct Score {
    // Pixels both drawn and expected, divided by pixels that are either.
    double iou;
    // Largest distance from a wrongly classified pixel centre to the region's boundary, 0 when
    // there is none.
    double worstMiss;
};

Score score(const Pixels& out, int w, int h, const Region& region, bool inverse) {
    int both = 0, either = 0;
    double worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Half alpha is the threshold, so an anti-aliased edge pixel counts as drawn once it
            // is about half covered.
            bool drawn = pixel(out, w, h, x, y)[3] >= 128;
            // Samples the pixel centre; comparing with the inverse flag flips the expectation for
            // inverted masks.
            bool expected = region.inside(x + 0.5, y + 0.5) != inverse;
            both += (drawn && expected) ? 1 : 0;
            either += (drawn || expected) ? 1 : 0;
            if (drawn != expected) {
                worst = std::max(worst, region.edge(x + 0.5, y + 0.5));
            }
        }
    }
    // With nothing drawn and nothing expected the union is 0, which counts as a perfect match
    // instead of dividing by zero.
    return {either ? static_cast<double>(both) / either : 1.0, worst};
}

// Distinct opaque colours: red from the column, green from the GL row.
Pixels pattern(int w, int h) {
    Pixels p(static_cast<size_t>(w) * h * 4);
    for (int row = 0; row < h; ++row) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &p[(static_cast<size_t>(row) * w + x) * 4];
            // Neighbouring pixels differ by 2 while the colour check tolerates 1, so a shift of
            // one pixel or a vertical flip is noticed. Values stay distinct up to 128 columns or
            // rows (127 * 2 = 254); beyond that the byte wraps.
            px[0] = static_cast<uint8_t>(x * 2);
            px[1] = static_cast<uint8_t>(row * 2);
            px[2] = 100;
            px[3] = 255;
        }
    }
    return p;
}

void load(MaskRender& mask, const std::string& text, Config* config) {
    // The text may be an inline array of shapes or a quoted data file name. The document lives
    // only until this helper returns, so later draws rely on what the mask took from it.
    rapidjson::Document doc = parse(text);
    mask.loadFromJson(doc, config);
}

// Shared scene, layer and GL helpers for the tests. Setup runs the base fixture first and teardown
// runs it last, so textures and scene come and go within its lifetime.
class MaskRenderTest : public TestUtil::GLTestFixture {
protected:
    // Also the largest size for which the test pattern gives each column and row its own value.
    static constexpr int kSize = 128;

    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        makeScene(100);
    }
    void TearDown() override {
        // Textures go before the scene and the base fixture, while GL calls can still be made.
        for (unsigned int t : mTextures) {
            GLuint name = t;
            Driver::GL()->glDeleteTextures(1, &name);
        }
        mScene.reset();
        TestUtil::GLTestFixture::TearDown();
    }

    // The ratio is a percentage: 50 gives masks an output of half the scene's size.
    void makeScene(int ratio) {
        // Destroys the old scene before the new one is constructed. A lone reset(new Scene(...))
        // would build the second while the first still exists.
        mScene.reset();
        mScene.reset(new Scene(kSize, kSize, 25, 250, ratio));
        mLayer = mScene->addLayer();
    }

    GLFrameBufferManager* frameBuffers() { return mScene->manager()->frameBufferManager(); }

    GLTexture texture(const Pixels& p, int w, int h) {
        // The copy provides a mutable pointer for the upload while the argument stays const.
        Pixels copy = p;
        unsigned int name = CreateTexture(w, h, true, copy.data());
        auto* gl = Driver::GL();
        gl->glBindTexture(GL_TEXTURE_2D, name);
        // Nearest sampling returns unblended texels, which the per-pixel colour comparison depends
        // on. GL's default minifying filter would also expect mipmaps.
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // Recorded for deletion in TearDown, so tests hand the returned texture around without
        // freeing it.
        mTextures.push_back(name);
        GLTexture t;
        t.id = name;
        return t;
    }

    // Draws the mask with the texture at the frame and reads its output.
    Pixels drawMask(MaskRender& mask, GLTexture input, long frame) {
        auto* gl = Driver::GL();
        mask.draw(input, TimeUnit(frame, 25.0));
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // Fetched after the draw, because an unprepared mask has no destination and a resize may
        // change it.
        GLRenderDestination* out = mask.getDestination();
        EXPECT_NE(out, nullptr);
        // EXPECT_NE records a failure but carries on, and ASSERT_NE cannot be used in a function
        // returning a value, so a null destination is handled here.
        if (!out) {
            return Pixels();
        }
        EXPECT_EQ(mask.getOutputTexture().id, out->texture());
        // Making the destination current points the read-back at it. Its own size is used, so the
        // helper also works after the layer is resized.
        frameBuffers()->pushDestination(out);
        Pixels pixels = TestUtil::readPixelsRGBA(0, 0, out->width(), out->height());
        frameBuffers()->popDestination(false);
        return pixels;
    }

    // Where the stencil renderbuffer is not 0, as opaque white.
    Pixels stencilCoverage(int renderbuffer, int w, int h) {
        static const char* const kVertex =
            "attribute vec2 position;\n"
            "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
        static const char* const kFragment = "void main() { gl_FragColor = vec4(1.0); }\n";
        // A triangle strip over the whole of clip space, so each pixel's fate is decided by the
        // stencil test alone.
        static const float kQuad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        auto* gl = Driver::GL();
        // A temporary colour target of the renderbuffer's size, so the mask's own output is left
        // alone.
        GLRenderDestination target(w, h);
        frameBuffers()->pushDestination(&target);
        target.setAttachment(GLRenderDestination::kAttachmentStencil, renderbuffer, false);
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glDisable(GL_BLEND);
        gl->glEnable(GL_STENCIL_TEST);
        // Write mask 0 makes the stencil read-only, so measuring the coverage cannot alter it.
        gl->glStencilMask(0);
        // Passes where any of the eight stencil bits is set; elsewhere the transparent clear
        // colour remains.
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        GLShader shader(kVertex, kFragment);
        // Client-side vertices.
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        shader.useProgram();
        shader.setAttribute2fv("position", kQuad, 0);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        shader.disableVertexAttributeArray("position");
        gl->glDisable(GL_STENCIL_TEST);
        // Restored because the write mask also limits glClear, and a later stencil clear would
        // otherwise do nothing.
        gl->glStencilMask(0xFF);
        Pixels out = TestUtil::readPixelsRGBA(0, 0, w, h);
        // The renderbuffer belongs to the caller, so it is detached, after the read-back, before
        // the local target goes out of scope.
        target.removeAttachment(GLRenderDestination::kAttachmentStencil);
        frameBuffers()->popDestination(false);
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return out;
    }

    std::unique_ptr<Scene> mScene;
    // Not owned here; makeScene replaces it, and masks made earlier keep the old pointer.
    RenderLayer* mLayer = nullptr;
    std::vector<unsigned int> mTextures;
};

// The paths and the region state the same geometry separately, so a change to one needs the same
// change to the other.
struct CoverageCase {
    const char* name;
    std::vector<PathSpec> paths;
    Region region;
};

// Coordinates are mostly fractional, so edges cut through pixels. The order matters: other tests
// take index 2, the subtracted path. Its hole lies wholly inside the outer rectangle, so the
// even-odd region equals a true subtraction.
std::vector<CoverageCase> coverageCases() {
    const Poly triangle = {{20.5, 15.2}, {110.3, 40.7}, {45.6, 112.1}};
    PathSpec tri;
    tri.points = triangle;
    return {
        {"one added path", {tri}, polygons({triangle})},
        {"two added paths",
         {rectPath(8.3, 10.6, 50.2, 60.4), rectPath(70.7, 64.1, 119.5, 121.8)},
         polygons({rectPoly(8.3, 10.6, 50.2, 60.4), rectPoly(70.7, 64.1, 119.5, 121.8)})},
        {"subtracted path",
         {rectPath(20.3, 18.6, 107.7, 110.2), rectPath(50.2, 45.5, 80.9, 79.1, true)},
         polygons({rectPoly(20.3, 18.6, 107.7, 110.2), rectPoly(50.2, 45.5, 80.9, 79.1)})},
        // The paths fill together by the even-odd rule.
        {"overlapping paths",
         {rectPath(12.4, 14.2, 80.6, 78.8), rectPath(46.1, 50.3, 116.5, 113.7)},
         polygons({rectPoly(12.4, 14.2, 80.6, 78.8), rectPoly(46.1, 50.3, 116.5, 113.7)})},
        {"curved path", {circlePath(63.3, 64.6, 41.2)}, disc(63.3, 64.6, 41.2)},
    };
}

}  // namespace

TEST_F(MaskRenderTest, TheOutputIsTheTextureClippedToTheMask) {
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    const Pixels source = pattern(kSize, kSize);
    for (const CoverageCase& c : coverageCases()) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (inverse ? " inverted" : ""));
            // A fresh mask for each run, since loading appends to the shapes already there.
            MaskRender mask(mLayer);
            load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
            // Exact coverage without the fringe.
            mask.getDrawableShape()->setAntiAlias(false);
            mask.setShapeInverse(inverse);
            EXPECT_EQ(mask.isShapeInverse(), inverse);
            Pixels out = drawMask(mask, input, 0);
            // Scoring and the colour loop index by the expected size, so a short read-back ends
            // the test here.
            ASSERT_EQ(out.size(), source.size());
            Score s = score(out, kSize, kSize, c.region, inverse);
            EXPECT_GE(s.iou, 0.99);
            // Without the fringe a pixel may be wrong only if its centre lies within half a pixel
            // of the boundary.
            EXPECT_LE(s.worstMiss, 0.5);
            // Inside, the source pixel itself, in place.
            int wrong = 0;
            // Both buffers hold GL rows, so equal offsets mean the same place and no flip is
            // needed. Pixels that are not fully opaque are left out, as they are clipped.
            for (size_t i = 0; i < out.size(); i += 4) {
                if (out[i + 3] == 255) {
                    wrong += (std::abs(out[i] - source[i]) > 1 || std::abs(out[i + 1] - source[i + 1]) > 1 ||
                              std::abs(out[i + 2] - source[i + 2]) > 1)
                                 ? 1
                                 : 0;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Same cases as the exact test with looser limits, since the fringe can move the half-alpha line
// away from the true edge.
TEST_F(MaskRenderTest, AntiAliasedEdgesStayWithinAPixelOfTheMask) {
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    for (const CoverageCase& c : coverageCases()) {
        for (bool inverse : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (inverse ? " inverted" : ""));
            MaskRender mask(mLayer);
            load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
            // Anti-aliasing is expected to be on without being asked for; the exact tests have to
            // switch it off.
            ASSERT_TRUE(mask.getDrawableShape()->isAntiAlias());
            mask.setShapeInverse(inverse);
            Pixels out = drawMask(mask, input, 0);
            Score s = score(out, kSize, kSize, c.region, inverse);
            EXPECT_GE(s.iou, 0.95);
            EXPECT_LE(s.worstMiss, 1.0);
        }
    }
}

TEST_F(MaskRenderTest, TheStencilKeepsTheMaskCoverage) {
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    for (const CoverageCase& c : coverageCases()) {
        for (bool antiAlias : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (antiAlias ? " anti-aliased" : ""));
            MaskRender mask(mLayer);
            load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
            mask.getDrawableShape()->setAntiAlias(antiAlias);
            // Run for its effect on the stencil; the returned pixels are not needed.
            drawMask(mask, input, 0);
            ASSERT_NE(mask.getStencilBuffer(), nullptr);
            EXPECT_EQ(mask.getStencilBuffer()->width(), kSize);
            EXPECT_EQ(mask.getStencilBuffer()->height(), kSize);
            Pixels covered = stencilCoverage(mask.getStencilBuffer()->renderbuffer(), kSize, kSize);
            Score s = score(covered, kSize, kSize, c.region, false);
            // With anti-aliasing the filled area reaches into the fringe.
            EXPECT_GE(s.iou, antiAlias ? 0.93 : 0.99);
            EXPECT_LE(s.worstMiss, antiAlias ? 1.0 : 0.5);
        }
    }

    // With an override the mask draws into the given renderbuffer and
    // takes no stencil of its own.
    StencilBuffer own(kSize, kSize);
    const CoverageCase c = coverageCases()[2];
    MaskRender mask(mLayer);
    load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
    mask.setStencilOverride(own.renderbuffer());
    Pixels out = drawMask(mask, input, 0);
    EXPECT_EQ(mask.getStencilBuffer(), nullptr);
    EXPECT_GE(score(out, kSize, kSize, c.region, false).iou, 0.95);
    EXPECT_GE(score(stencilCoverage(own.renderbuffer(), kSize, kSize), kSize, kSize, c.region, false).iou,
              0.93);
    // The destination follows the size while the override is in use.
    mLayer->setWidth(96);
    drawMask(mask, input, 0);
    EXPECT_EQ(mask.getDestination()->width(), 96);
    EXPECT_EQ(mask.getStencilBuffer(), nullptr);
    // A width of 0 drops the layer's own size, and the mask is back at the scene's kSize below.
    mLayer->setWidth(0);
    // -1 means no override, so the next draw takes a stencil of its own again.
    mask.setStencilOverride(-1);
    drawMask(mask, input, 0);
    EXPECT_NE(mask.getStencilBuffer(), nullptr);
    EXPECT_EQ(mask.getDestination()->width(), kSize);
}

TEST_F(MaskRenderTest, TheShapeFollowsTheFrameFromTheStartFrame) {
    // Three rectangles side by side, from a data file starting at a frame.
    std::vector<std::vector<PathSpec>> shapes = {
        {rectPath(4, 20, 40, 100)}, {rectPath(44, 20, 80, 100)}, {rectPath(84, 20, 124, 100)}};
    std::string data =
        "[" + shapeJson(shapes[0]) + ", " + shapeJson(shapes[1]) + ", " + shapeJson(shapes[2]) + "]";
    struct Case {
        int index;
        // Pairs of frame and expected shape index, which is the frame minus the start frame,
        // clamped to the available shapes. From start 10, frame 11 gives 1, frame 500 is held at 2
        // and frame -4 at 0; from start -2, frame 0 gives 2.
        std::vector<std::pair<long, int>> picks;
    };
    const std::vector<Case> cases = {
        {10, {{0, 0}, {9, 0}, {10, 0}, {11, 1}, {12, 2}, {13, 2}, {500, 2}, {-4, 0}}},
        {-2, {{-9, 0}, {-2, 0}, {-1, 1}, {0, 2}, {1, 2}, {40, 2}}},
    };
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    for (const Case& c : cases) {
        mScene->writeData("mask.json",
                          "{\"index\": " + std::to_string(c.index) + ", \"data\": " + data + "}");
        MaskRender mask(mLayer);
        load(mask, "\"mask.json\"", mScene->config());
        ASSERT_EQ(mask.shapeData().size(), 3u);
        for (const auto& pick : c.picks) {
            SCOPED_TRACE(testing::Message() << "index " << c.index << " frame " << pick.first);
            mask.prepareForFrame(TimeUnit(pick.first, 25.0));
            // Compares pointers, so the drawable must refer to the mask's own shape, not to an
            // equal copy.
            EXPECT_EQ(mask.getDrawableShape()->getContentShape(), mask.shapeData()[pick.second]);
        }
        // The drawing is that of the frame's shape.
        for (const auto& pick : {c.picks[1], c.picks[3]}) {
            SCOPED_TRACE(testing::Message() << "drawn at frame " << pick.first);
            // The three rectangles do not touch, so drawing the wrong one would score an overlap
            // near 0.
            const Poly& r = shapes[pick.second][0].points;
            Pixels out = drawMask(mask, input, pick.first);
            EXPECT_GE(score(out, kSize, kSize, polygons({r}), false).iou, 0.95);
        }
    }

    // An inline array of one shape holds for every frame.
    MaskRender single(mLayer);
    load(single, "[" + shapeJson(shapes[1]) + "]", mScene->config());
    for (long frame : {0L, 50L, -1L}) {
        single.prepareForFrame(TimeUnit(frame, 25.0));
        EXPECT_EQ(single.getDrawableShape()->getContentShape(), single.shapeData()[0]);
    }
}

TEST_F(MaskRenderTest, LoadingAppendsWhatItCanRead) {
    const std::string one = shapeJson({rectPath(10, 10, 30, 30)});
    // The start frame is deliberately a string here; the end of the test shows that it is not
    // taken as 3.
    mScene->writeData("two.json", "{\"index\": \"3\", \"data\": [" + one + ", " + one + "]}");
    mScene->writeData("array.json", "[" + one + "]");
    mScene->writeData("broken.json", "{\"index\": 2, \"data\": [");
    mScene->writeData("nodata.json", "{\"index\": 4, \"data\": {}}");
    struct Case {
        const char* value;
        size_t shapes;
    };
    // A file holding a bare array gives no shapes, though the same array inline would: a file
    // needs an object with a "data" array. Unreadable files, paths with a parent step or an
    // absolute path, and inline values other than arrays give none either.
    for (const Case& c : std::vector<Case>{{"\"array.json\"", 0},
                                           {"\"broken.json\"", 0},
                                           {"\"nodata.json\"", 0},
                                           {"\"missing.json\"", 0},
                                           {"\"../datas/two.json\"", 0},
                                           {"\"/etc/hostname\"", 0},
                                           {"12", 0},
                                           {"{\"data\": []}", 0},
                                           {"[]", 0},
                                           {"\"two.json\"", 2}}) {
        SCOPED_TRACE(c.value);
        MaskRender mask(mLayer);
        load(mask, c.value, mScene->config());
        EXPECT_EQ(mask.shapeData().size(), c.shapes);
        // A load that yields nothing does not disable the mask.
        EXPECT_TRUE(mask.isEnable());
    }

    // Elements that are not arrays give shapes without paths; a second load
    // appends, and a start frame that is not an integer stays.
    MaskRender mask(mLayer);
    load(mask, "[" + one + ", 7, {\"lines\": []}]", mScene->config());
    ASSERT_EQ(mask.shapeData().size(), 3u);
    EXPECT_EQ(mask.shapeData()[0]->getPaths().size(), 1u);
    EXPECT_TRUE(mask.shapeData()[1]->getPaths().empty());
    EXPECT_TRUE(mask.shapeData()[2]->getPaths().empty());
    load(mask, "\"two.json\"", mScene->config());
    ASSERT_EQ(mask.shapeData().size(), 5u);
    mask.prepareForFrame(TimeUnit(3L, 25.0));
    // Shows that the start frame is still 0: frame 3 picks index 3, short of the last shape. Had
    // "3" been accepted as the start, frame 3 would pick index 0.
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), mask.shapeData()[3]);
}

TEST_F(MaskRenderTest, ShapesFollowTheResolutionRatio) {
    // Must come before the mask is created, because it replaces the scene and mLayer.
    makeScene(50);
    const CoverageCase c = coverageCases()[2];
    MaskRender mask(mLayer);
    load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
    ASSERT_EQ(mask.shapeData().size(), 1u);
    Rect box = mask.shapeData()[0]->getBbox();
    // The ratio is applied to the shape data at load: left edge 20.3 becomes 10.15 and width 87.4
    // becomes 43.7.
    EXPECT_NEAR(box.x, 20.3f / 2, 1e-4);
    EXPECT_NEAR(box.width, (107.7f - 20.3f) / 2, 1e-4);
    // Drawn at the output size.
    mask.getDrawableShape()->setAntiAlias(false);
    const GLTexture input = texture(pattern(kSize / 2, kSize / 2), kSize / 2, kSize / 2);
    Pixels out = drawMask(mask, input, 0);
    ASSERT_EQ(mask.getDestination()->width(), kSize / 2);
    EXPECT_EQ(mask.getStencilBuffer()->width(), kSize / 2);
    // The region is still in full-size coordinates, so it is halved to match the output.
    Score s = score(out, kSize / 2, kSize / 2, scaled(c.region, 0.5), false);
    EXPECT_GE(s.iou, 0.99);
    EXPECT_LE(s.worstMiss, 0.5);

    // Shapes set directly are used as given.
    std::vector<Shape*> given = {Shape::createRect(1, 2, 30, 40)};
    mask.setShapeData(given, true);
    // The width stays 30 and is not halved to 15, as scaling belongs to loading.
    EXPECT_FLOAT_EQ(mask.shapeData()[0]->getBbox().width, 30);
}

// The flag decides ownership: false leaves the passed shapes with the caller and stores copies,
// true stores the very pointers.
TEST_F(MaskRenderTest, SetShapeDataCopiesOrTakesOver) {
    mScene->writeData("mask.json", "{\"index\": 10, \"data\": [" + shapeJson({rectPath(1, 1, 5, 5)}) + ", " +
                                       shapeJson({rectPath(2, 2, 6, 6)}) + "]}");
    MaskRender mask(mLayer);
    load(mask, "\"mask.json\"", mScene->config());
    // Makes a pick first, so the null check after the replacement proves something.
    mask.prepareForFrame(TimeUnit(11L, 25.0));
    ASSERT_NE(mask.getDrawableShape()->getContentShape(), nullptr);

    std::unique_ptr<Shape> a(Shape::createRect(10, 10, 20, 20));
    std::unique_ptr<Shape> b(Shape::createCircle(50, 50, 10));
    mask.setShapeData({a.get(), b.get()}, false);
    // The old pick is gone with the old shapes.
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), nullptr);
    ASSERT_EQ(mask.shapeData().size(), 2u);
    EXPECT_NE(mask.shapeData()[0], a.get());
    EXPECT_NE(mask.shapeData()[1], b.get());
    EXPECT_FLOAT_EQ(mask.shapeData()[1]->getBbox().width, b->getBbox().width);
    // The start frame is 0 again.
    mask.prepareForFrame(TimeUnit(1L, 25.0));
    // With the old start of 10 kept, frame 1 would be clamped to shape 0 instead of reaching shape
    // 1.
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), mask.shapeData()[1]);

    // Held as a raw pointer because the mask takes it over; a unique_ptr here would delete it a
    // second time.
    Shape* c = Shape::createRect(0, 0, 8, 8);
    mask.setShapeData({c}, true);
    ASSERT_EQ(mask.shapeData().size(), 1u);
    EXPECT_EQ(mask.shapeData()[0], c);
    // The caller's copies are untouched.
    EXPECT_FLOAT_EQ(a->getBbox().width, 20);

    // No shapes: nothing is drawn.
    mask.setShapeData({}, true);
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    // The destination still exists and is read back, but it stays fully transparent. The same
    // holds for a mask that never loaded anything, which takes no stencil either.
    Pixels out = drawMask(mask, input, 0);
    EXPECT_EQ(mask.getDrawableShape()->getContentShape(), nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
    MaskRender empty(mLayer);
    out = drawMask(empty, input, 0);
    EXPECT_EQ(empty.getStencilBuffer(), nullptr);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(MaskRenderTest, ACopyKeepsShapesStartAndEnableButNotInverse) {
    mScene->writeData("mask.json", "{\"index\": 5, \"data\": [" + shapeJson({rectPath(1, 1, 5, 5)}) + ", " +
                                       shapeJson({rectPath(2, 2, 60, 60)}) + "]}");
    MaskRender mask(mLayer);
    load(mask, "\"mask.json\"", mScene->config());
    // Both flags are moved away from their defaults, so it shows which one the copy carries over.
    mask.setEnable(false);
    mask.setShapeInverse(true);

    MaskRender copy(mask);
    EXPECT_FALSE(copy.isEnable());
    EXPECT_FALSE(copy.isShapeInverse());
    EXPECT_TRUE(copy.useNewDestination());
    EXPECT_EQ(copy.parent(), mLayer);
    ASSERT_EQ(copy.shapeData().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Different pointers with equal bounds: the shapes are duplicated, not shared between the
        // two masks.
        EXPECT_NE(copy.shapeData()[i], mask.shapeData()[i]);
        EXPECT_FLOAT_EQ(copy.shapeData()[i]->getBbox().width, mask.shapeData()[i]->getBbox().width);
    }
    // Frames 5 and 6 pick shapes 0 and 1, so the start frame was copied. With a start of 0, frame
    // 5 would be clamped to shape 1.
    copy.prepareForFrame(TimeUnit(5L, 25.0));
    EXPECT_EQ(copy.getDrawableShape()->getContentShape(), copy.shapeData()[0]);
    copy.prepareForFrame(TimeUnit(6L, 25.0));
    EXPECT_EQ(copy.getDrawableShape()->getContentShape(), copy.shapeData()[1]);
    EXPECT_EQ(copy.stencilOverride(), -1);

    // Moving the copy moves its drawable shape too.
    RenderLayer* other = mScene->addLayer();
    copy.setParent(other);
    EXPECT_EQ(copy.parent(), other);
    EXPECT_EQ(copy.getDrawableShape()->parent(), other);
}

TEST_F(MaskRenderTest, TheStencilFollowsThePassSize) {
    MaskRender mask(mLayer);
    load(mask, "[" + shapeJson({rectPath(10, 10, 50, 40)}) + "]", mScene->config());
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    drawMask(mask, input, 0);
    // Kept to compare addresses: a draw at an unchanged size must reuse both buffers, even at
    // another frame.
    StencilBuffer* first = mask.getStencilBuffer();
    ASSERT_NE(first, nullptr);
    GLRenderDestination* firstDestination = mask.getDestination();
    // Kept while the size stays.
    drawMask(mask, input, 1);
    EXPECT_EQ(mask.getStencilBuffer(), first);
    EXPECT_EQ(mask.getDestination(), firstDestination);

    mLayer->setWidth(64);
    mLayer->setHeight(96);
    // The new layer size takes effect at this draw, which resizes stencil, destination and
    // drawable together.
    Pixels out = drawMask(mask, input, 2);
    ASSERT_NE(mask.getStencilBuffer(), nullptr);
    EXPECT_EQ(mask.getStencilBuffer()->width(), 64);
    EXPECT_EQ(mask.getStencilBuffer()->height(), 96);
    EXPECT_EQ(mask.getDestination()->width(), 64);
    EXPECT_EQ(mask.getDestination()->height(), 96);
    EXPECT_EQ(mask.getDrawableShape()->width(false), 64);
    EXPECT_EQ(mask.getDrawableShape()->height(false), 96);
    // The rectangle keeps its layer pixel coordinates and is not stretched to the new 64 by 96
    // size.
    EXPECT_GE(score(out, 64, 96, polygons({rectPoly(10, 10, 50, 40)}), false).iou, 0.95);

    // A projection the layer set stays through a resize.
    Mat4 custom(true);
    custom.setOrtho(-10, 10, 20, -20, -1, 100);
    mask.getDrawableShape()->setProjection(custom);
    // Another width forces a resize, the step at which a projection could be overwritten.
    mLayer->setWidth(80);
    drawMask(mask, input, 3);
    EXPECT_EQ(mask.getDestination()->width(), 80);
    EXPECT_EQ(mask.getDrawableShape()->getProjection(), custom);

    // Releases the stencil and the destination; the shapes remain, so the next draw creates the
    // buffers again.
    mask.unprepare();
    EXPECT_EQ(mask.getStencilBuffer(), nullptr);
    EXPECT_EQ(mask.getDestination(), nullptr);
    drawMask(mask, input, 3);
    EXPECT_NE(mask.getStencilBuffer(), nullptr);
}

// An inverse mask is the exact complement of the mask, anti-aliased edges
// included: at every pixel the two alphas sum to the picture's.
TEST_F(MaskRenderTest, InverseIsTheComplementEdgesIncluded) {
    const GLTexture input = texture(pattern(kSize, kSize), kSize, kSize);
    struct Case {
        const char* name;
        std::vector<PathSpec> paths;
    };
    const Case cases[] = {
        {"rectangle", {rectPath(20.3, 18.6, 107.7, 110.2)}},
        {"circle", {circlePath(63.3, 64.6, 41.2)}},
    };
    for (const Case& c : cases) {
        for (bool antiAlias : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (antiAlias ? " anti-aliased" : ""));
            // Indexed by the inverse flag: 0 is the plain mask, 1 the inverted one.
            Pixels alpha[2];
            for (bool inverse : {false, true}) {
                MaskRender mask(mLayer);
                load(mask, "[" + shapeJson(c.paths) + "]", mScene->config());
                mask.getDrawableShape()->setAntiAlias(antiAlias);
                mask.setShapeInverse(inverse);
                alpha[inverse] = drawMask(mask, input, 0);
                ASSERT_EQ(alpha[inverse].size(), static_cast<size_t>(kSize) * kSize * 4);
            }
            int worst = 0;
            int partial = 0;
            for (size_t i = 3; i < alpha[0].size(); i += 4) {
                // The bytes are promoted to int, so the sum cannot wrap. Alphas of 100 and 156
                // miss 255 by 1, which is still accepted as rounding.
                worst = std::max(worst, std::abs(alpha[0][i] + alpha[1][i] - 255));
                partial += alpha[0][i] != 0 && alpha[0][i] != 255;
            }
            EXPECT_LE(worst, 1);
            // The edges are anti-aliased when asked.
            EXPECT_EQ(partial > 0, antiAlias);
        }
    }
}
