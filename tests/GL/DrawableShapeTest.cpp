/*
 * Draws shapes through DrawableShape into a 128 by 128 target and compares the pixels with regions
 * and colours computed separately in double precision. The drawing tests make a brush and a shape,
 * lend raw pointers to a drawable, set its options and call render, which clears, draws and reads
 * the target back. The pixels then go to score, which compares coverage over the whole target, or
 * to pixel, which looks up single points. Expected geometry uses layer pixels with y down while
 * the read-back starts at the bottom row, and pixel bridges the two. The tests without the fixture
 * stop at prepareForFrame or the matrices and never draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "Base/Shape.h"
#include "GL/Brush.h"
#include "GL/Driver.h"
#include "GL/DrawableShape.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/ShapeFillCache.h"
#include "GL/ShapePainter.h"
#include "GL/ShapeStrokeCache.h"
#include "PassTestScene.h"
#include "support/GLTestFixture.h"

using namespace Orvanta::Core;
using PassTest::Scene;

namespace {

using Pixels = std::vector<uint8_t>;
using Pt = std::array<double, 2>;
using Poly = std::vector<Pt>;

// Side of the square layer, target and stencil. Many coordinates below are written for 128, such
// as the far corner (127, 127) and the centre (64, 64), so a new size means revisiting them.
constexpr int kSize = 128;

// Exact even-odd inside test over a set of polygons.
bool insideEvenOdd(const std::vector<Poly>& polys, double x, double y) {
    // Casts a ray from the point towards larger x and flips the state at each edge it crosses. For
    // the square with a hole, a ray from (64.5, 60.5) crosses x = 80.9 and x = 107.7, two flips,
    // so the point counts as outside.
    bool inside = false;
    for (const Poly& p : polys) {
        // j trails i by one and starts at the last vertex, which closes the polygon without
        // repeating its first point. With an empty polygon the start value of j wraps around, but
        // the loop body does not run.
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            const Pt& a = p[j];
            const Pt& b = p[i];
            // One end must be above y and the other not. This counts a vertex shared by two edges
            // consistently and drops horizontal edges, so the division below never has a zero
            // divisor.
            if ((a[1] > y) != (b[1] > y)) {
                double cx = a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
                if (cx > x) {
                    inside = !inside;
                }
            }
        }
    }
    return inside;
}

// Distance from (x, y) to the segment, found by projecting the point on the line and limiting the
// result to the two ends. The ends must differ, because the squared length is the divisor.
double segmentDistance(const Pt& a, const Pt& b, double x, double y) {
    double dx = b[0] - a[0], dy = b[1] - a[1];
    double t = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy);
    // t is 0 at a and 1 at b. Without the limits the distance would be to the endless line, and
    // the round caps of the capsule region in StrokeCoverage would have no ends.
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(a[0] + t * dx - x, a[1] + t * dy - y);
}

// Smallest distance to an outline, whichever side the point is on. Edges hidden inside another
// polygon count too, which suits even-odd filling, where they are real borders. With no edges the
// result stays at 1e9.
double edgeDistance(const std::vector<Poly>& polys, double x, double y) {
    double best = 1e9;
    for (const Poly& p : polys) {
        for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
            best = std::min(best, segmentDistance(p[j], p[i], x, y));
        }
    }
    return best;
}

// The analytic region a shape covers, in layer pixels (y down).
struct Region {
    // True when the point is covered. Callers pass pixel centres, hence the added 0.5.
    std::function<bool(double, double)> inside;
    // Unsigned distance to the border, used to tell how far off a wrong pixel is.
    std::function<double(double, double)> edge;
};

// Both functions capture their own copy of the polygons, so the region stays valid after the
// argument is gone, as with the temporary lists passed by the tests.
Region polygons(const std::vector<Poly>& polys) {
    return {[polys](double x, double y) { return insideEvenOdd(polys, x, y); },
            [polys](double x, double y) { return edgeDistance(polys, x, y); }};
}

Region disc(double cx, double cy, double r) {
    return {[=](double x, double y) { return std::hypot(x - cx, y - cy) <= r; },
            [=](double x, double y) { return std::fabs(std::hypot(x - cx, y - cy) - r); }};
}

// Takes the four edges, whereas Shape::createRect takes a corner and a size: createRect(20.3,
// 18.6, 87.4, 91.6) matches rectPoly(20.3, 18.6, 107.7, 110.2).
Poly rectPoly(double l, double t, double r, double b) {
    return {{l, t}, {l, b}, {r, b}, {r, t}};
}

// Alpha and colour of layer pixel (x, y) in a read-back (GL rows, bottom up).
const uint8_t* pixel(const Pixels& p, int x, int y, int w = kSize, int h = kSize) {
    // Layer row 0 is the last row of the buffer: pixel (0, 0) starts at byte 127 * 128 * 4 =
    // 65024. The pointer refers into the buffer, so it must not be used once that vector is
    // replaced by a new render.
    return &p[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
}

// Result of comparing a drawing with a region: how well the areas agree, and how far from the
// border the worst disagreement lies. A thin error along the whole outline lowers iou, while a
// small hole deep inside shows in worstMiss.
struct Score {
    // Pixels both drawn and expected, divided by pixels drawn or expected; 1 is a perfect match.
    double iou;
    // Distance from the border to the centre of the farthest wrong pixel; 0 if no pixel is wrong.
    double worstMiss;
    int misses;
};

Score score(const Pixels& out, const Region& region, bool inverse) {
    int both = 0, either = 0, misses = 0;
    double worst = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            // Half coverage is the dividing line, so an anti-aliased edge is judged by where its
            // alpha passes the middle. Colour is ignored, which matters because pixels outside the
            // shape can carry colour with zero alpha.
            bool drawn = pixel(out, x, y)[3] >= 128;
            // For an inverse fill the comparison flips the expectation, so the same region serves
            // both cases.
            bool expected = region.inside(x + 0.5, y + 0.5) != inverse;
            both += (drawn && expected) ? 1 : 0;
            either += (drawn || expected) ? 1 : 0;
            if (drawn != expected) {
                ++misses;
                worst = std::max(worst, region.edge(x + 0.5, y + 0.5));
            }
        }
    }
    // If nothing is drawn and nothing expected, the areas agree and the ratio is set to 1 instead
    // of dividing by zero.
    return {either ? static_cast<double>(both) / either : 1.0, worst, misses};
}

// Owns the layer, target and stencil that the drawing tests share. Each test gets a new instance
// from the framework, so no pixels, textures or drawables carry over from one test to the next.
class DrawableShapeDrawTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override {
        TestUtil::GLTestFixture::SetUp();
        mScene.reset(new Scene(kSize, kSize));
        mTarget.reset(new GLRenderDestination(kSize, kSize));
        // The stencil comes from the frame buffer manager of mScene, so the scene has to exist
        // before this call.
        mStencil = frameBuffers()->getStencilBuffer(kSize, kSize);
    }
    void TearDown() override {
        // The stencil goes back through mScene, so this must come before the scene is reset. The
        // base class is torn down last, after the textures and the target are gone, mirroring the
        // order in SetUp.
        frameBuffers()->releaseStencilBuffer(mStencil);
        for (unsigned int t : mTextures) {
            PassTest::deleteTexture(t);
        }
        mTarget.reset();
        mScene.reset();
        TestUtil::GLTestFixture::TearDown();
    }
    GLFrameBufferManager* frameBuffers() { return mScene->manager()->frameBufferManager(); }

    // The caller owns the result. It must go away before TearDown resets the scene, which holds
    // for drawables kept as locals of a test body.
    std::unique_ptr<DrawableShape> drawable() {
        return std::unique_ptr<DrawableShape>(DrawableShape::create(mScene->layer(), false));
    }

    // Draws into the target with a stencil attached; cleared to transparent
    // black first.
    Pixels render(DrawableShape& shape) {
        auto* gl = Driver::GL();
        frameBuffers()->pushDestination(mTarget.get());
        // The stencil is attached before the clear so that glClear resets it as well. Values left
        // by an earlier render would otherwise change which pixels the next fill covers.
        mTarget->setAttachment(GLRenderDestination::kAttachmentStencil, mStencil->renderbuffer(), false);
        gl->glClearColor(0, 0, 0, 0);
        gl->glClearStencil(0);
        gl->glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        shape.draw(GLTexture(), TimeUnit());
        // Reading the error here, before the read-back, keeps a failure of the draw apart from one
        // caused by reading pixels.
        EXPECT_EQ(gl->glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The read must happen while the target is still pushed, since reading pixels takes them
        // from the bound framebuffer.
        Pixels out = TestUtil::readPixelsRGBA(0, 0, kSize, kSize);
        mTarget->removeAttachment(GLRenderDestination::kAttachmentStencil);
        frameBuffers()->popDestination(false);
        return out;
    }

    // Makes a texture and records its name so that TearDown deletes it. Tests must not delete it
    // themselves.
    unsigned int texture(const Pixels& p, int w, int h) {
        unsigned int t = PassTest::makeTexture(p, w, h, true);
        mTextures.push_back(t);
        return t;
    }

    std::unique_ptr<Scene> mScene;
    std::unique_ptr<GLRenderDestination> mTarget;
    // Borrowed from the frame buffer manager and handed back in TearDown, so it is not held by a
    // smart pointer.
    StencilBuffer* mStencil = nullptr;
    std::vector<unsigned int> mTextures;
};

// A square with a second, smaller one inside it whose contour runs the other way. The caller owns
// the shape.
Shape* squareWithHole() {
    Shape* s = Shape::createRect(20.3f, 18.6f, 87.4f, 91.6f);
    s->rect(50.2f, 45.5f, 30.7f, 33.6f);
    s->setPathDirection(Path2DirectionReverse, 1);
    return s;
}

// Two squares sharing the area from (46.1, 50.3) to (80.6, 78.8). Under the even-odd rule that
// area is covered twice and so stays empty.
Shape* overlappingSquares() {
    Shape* s = Shape::createRect(12.4f, 14.2f, 68.2f, 64.6f);
    s->rect(46.1f, 50.3f, 70.4f, 63.4f);
    return s;
}

// A shape paired with the region it should cover. make returns a new shape owned by the caller, so
// a test can build a fresh one for each setting.
struct FillCase {
    const char* name;
    std::function<Shape*()> make;
    Region region;
};

std::vector<FillCase> fillCases() {
    return {
        {"square with hole", squareWithHole,
         polygons({rectPoly(20.3, 18.6, 107.7, 110.2), rectPoly(50.2, 45.5, 80.9, 79.1)})},
        {"overlapping squares", overlappingSquares,
         polygons({rectPoly(12.4, 14.2, 80.6, 78.8), rectPoly(46.1, 50.3, 116.5, 113.7)})},
        {"circle", [] { return Shape::createCircle(63.3f, 64.6f, 41.2f); }, disc(63.3, 64.6, 41.2)},
    };
}

}  // namespace

TEST_F(DrawableShapeDrawTest, FillCoverageMatchesTheExactRegion) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(0.2f, 0.6f, 1.0f, 1.0f)));
    for (const FillCase& c : fillCases()) {
        // Shape and drawable are made anew for each setting, so no cached geometry from the
        // previous pass can hide a fault.
        for (bool inverse : {false, true}) {
            std::unique_ptr<Shape> shape(c.make());
            auto d = drawable();
            d->setFillBrush(brush.get());
            d->setContentShape(shape.get());
            d->setShapeInverse(inverse);
            Pixels out = render(*d);
            Score s = score(out, c.region, inverse);
            SCOPED_TRACE(testing::Message() << c.name << (inverse ? " inverse" : ""));
            EXPECT_GE(s.iou, 0.99);
            // Pixel centres follow the stencil exactly.
            EXPECT_LE(s.worstMiss, 0.5);
            // Painted pixels carry the brush colour.
            const uint8_t* inside = pixel(out, 30, 30);
            EXPECT_NEAR(inside[0], 51, 1);
            EXPECT_NEAR(inside[1], 153, 1);
            EXPECT_NEAR(inside[2], 255, 1);
        }
    }
}

TEST_F(DrawableShapeDrawTest, AntiAliasedFillCoverageStaysWithinAPixelOfTheEdges) {
    // The fringe is built per contour towards each contour's own outside:
    // where even-odd contours overlap, and on the inside of an inverted
    // fill, the half-coverage line sits up to a pixel off the edge (a
    // little more at mitred corners).
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    for (const FillCase& c : fillCases()) {
        for (bool inverse : {false, true}) {
            std::unique_ptr<Shape> shape(c.make());
            auto d = drawable();
            d->setAntiAlias(true);
            d->setFillBrush(brush.get());
            d->setContentShape(shape.get());
            d->setShapeInverse(inverse);
            Pixels out = render(*d);
            Score s = score(out, c.region, inverse);
            SCOPED_TRACE(testing::Message() << c.name << (inverse ? " inverse" : ""));
            EXPECT_GE(s.iou, 0.95);
            EXPECT_LE(s.worstMiss, inverse ? 1.5 : 1.0);
            // Partial coverage only near the edges.
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    uint8_t a = pixel(out, x, y)[3];
                    if (a != 0 && a != 255) {
                        EXPECT_LE(c.region.edge(x + 0.5, y + 0.5), 1.6) << x << "," << y;
                    }
                }
            }
        }
    }
    // A single convex contour's fringe is centred on the edge.
    std::unique_ptr<Shape> circle(Shape::createCircle(63.3f, 64.6f, 41.2f));
    auto d = drawable();
    d->setAntiAlias(true);
    d->setFillBrush(brush.get());
    d->setContentShape(circle.get());
    Pixels out = render(*d);
    Score s = score(out, disc(63.3, 64.6, 41.2), false);
    EXPECT_GE(s.iou, 0.99);
    EXPECT_LE(s.worstMiss, 0.5);
    double area = 0;
    // Starts at the first alpha byte and steps over whole pixels. Summed coverage estimates the
    // area: about 5333 square pixels for radius 41.2, with 0.5 percent or about 27 allowed. A
    // fringe shifted outwards or inwards would change this sum even if the half-coverage test
    // passed.
    for (size_t i = 3; i < out.size(); i += 4) {
        area += out[i] / 255.0;
    }
    EXPECT_NEAR(area, M_PI * 41.2 * 41.2, M_PI * 41.2 * 41.2 * 0.005);
}

// Checks which mode the painter picks from the shape: a plain rectangle is filled directly as
// convex, while several contours or a concave outline need the general fill.
TEST_F(DrawableShapeDrawTest, PainterModes) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0, 0, 1)));
    struct Case {
        std::function<Shape*()> make;
        int mode;
    };
    const Case cases[] = {
        {[] { return Shape::createRect(10, 10, 50, 50); }, ShapePainter::kModeConvexFill},
        {squareWithHole, ShapePainter::kModeFill},
        {[] {
             Shape* s = Shape::create();
             s->moveTo(10, 10);
             s->lineTo(10, 100);
             s->lineTo(100, 100);
             s->lineTo(100, 80);
             // The corner at (30, 80) turns inwards, making this single contour an L and therefore
             // concave.
             s->lineTo(30, 80);
             s->lineTo(30, 10);
             s->closePath();
             return s;
         },
         ShapePainter::kModeFill},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Shape> shape(c.make());
        auto d = drawable();
        d->setFillBrush(brush.get());
        d->setContentShape(shape.get());
        // The pixels are not needed; drawing is what creates the painter and leaves behind the GL
        // state examined below.
        render(*d);
        ASSERT_NE(d->getFillPainter(), nullptr);
        EXPECT_EQ(d->getFillPainter()->mode(), c.mode);
        // No stroke brush is set, so no stroke painter is made.
        EXPECT_EQ(d->getStrokePainter(), nullptr);
        // The painter leaves the stencil test off and every channel writable.
        auto* gl = Driver::GL();
        EXPECT_EQ(gl->glIsEnabled(GL_STENCIL_TEST), GL_FALSE);
        EXPECT_EQ(gl->glIsEnabled(GL_BLEND), GL_FALSE);
        EXPECT_EQ(gl->glIsEnabled(GL_DEPTH_TEST), GL_FALSE);
        // Starts as false so that a query that writes nothing fails the check.
        GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
        gl->glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        for (GLboolean m : mask) {
            EXPECT_EQ(m, GL_TRUE);
        }
    }
}

// Shows that coverage lives in alpha: the inverse fill writes its colour inside the shape too, but
// with alpha 0.
TEST_F(DrawableShapeDrawTest, InverseShapePaintsOnlyColourInsideItsBounds) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 0.5f, 0, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(40, 40, 48, 48));
    auto d = drawable();
    d->setFillBrush(brush.get());
    d->setContentShape(shape.get());
    d->setShapeInverse(true);
    Pixels out = render(*d);
    const uint8_t* in = pixel(out, 64, 64);
    EXPECT_EQ(in[0], 255);
    EXPECT_NEAR(in[1], 128, 1);
    EXPECT_EQ(in[2], 0);
    EXPECT_EQ(in[3], 0);
    // Two corners, one point left of the shape and one below it. The square covers 40 to 88, so
    // these lie outside and the inverse fill must reach them, up to the rim of the layer.
    for (auto xy : {std::array<int, 2>{0, 0}, {127, 127}, {10, 64}, {64, 120}}) {
        const uint8_t* o = pixel(out, xy[0], xy[1]);
        EXPECT_EQ(o[0], 255);
        EXPECT_EQ(o[3], 255);
    }
    // The normal fill leaves the outside of its bounds untouched and paints
    // only colour between the shape and its bounds.
    std::unique_ptr<Shape> hole(squareWithHole());
    auto n = drawable();
    n->setFillBrush(brush.get());
    n->setContentShape(hole.get());
    out = render(*n);
    EXPECT_EQ(pixel(out, 2, 2)[0], 0);
    // (64, 60) is in the hole: within the bounds, so red is written, but uncovered, so alpha stays
    // 0. At (2, 2), outside the bounds, even the colour keeps its cleared value.
    EXPECT_EQ(pixel(out, 64, 60)[0], 255);
    EXPECT_EQ(pixel(out, 64, 60)[3], 0);
    EXPECT_EQ(pixel(out, 30, 30)[3], 255);
}

TEST_F(DrawableShapeDrawTest, ThreeDimensionalFillMatchesTheProjectedRegion) {
    // A camera at the distance where the plane z = 0 fills the viewport,
    // looking at the shape turned about the vertical axis.
    const float fovy = glm::radians(60.0f);
    // Half the height over the tangent of half the angle: 64 / tan(30 degrees) is about 110.9. At
    // that distance one unit in the plane z = 0 spans one pixel.
    const float distance = (kSize / 2.0f) / std::tan(fovy / 2);
    glm::mat4 projection = glm::perspective(fovy, 1.0f, 1.0f, 1000.0f);
    // glm::translate multiplies on the right, so a point is moved away from the camera first and
    // projected afterwards.
    projection = glm::translate(projection, glm::vec3(0, 0, -distance));
    glm::mat4 third = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0, 1, 0));
    third = glm::rotate(third, 0.2f, glm::vec3(1, 0, 0));

    // Follows a layer point to its pixel: centre it and turn y up, apply the rotation and the
    // projection, divide by w, then scale back with y down. The centre (64, 64) becomes the
    // origin, is unmoved by the rotation and lands on (64, 64) again.
    auto project = [&](double x, double y) {
        glm::vec4 clip = projection * third * glm::vec4(x - kSize / 2.0, kSize / 2.0 - y, 0, 1);
        return Pt{(clip.x / clip.w + 1) * kSize / 2, (1 - clip.y / clip.w) * kSize / 2};
    };
    Poly outer, hole;
    // Projecting the corners is enough, because a perspective view keeps straight edges straight
    // as long as the points are in front of the camera.
    for (const Pt& p : rectPoly(20.3, 18.6, 107.7, 110.2)) {
        outer.push_back(project(p[0], p[1]));
    }
    for (const Pt& p : rectPoly(50.2, 45.5, 80.9, 79.1)) {
        hole.push_back(project(p[0], p[1]));
    }
    Region region = polygons({outer, hole});

    std::unique_ptr<Brush> brush(Brush::solidColor(Color(0, 1, 0, 1)));
    for (bool antiAlias : {false, true}) {
        for (bool inverse : {false, true}) {
            std::unique_ptr<Shape> shape(squareWithHole());
            auto d = drawable();
            d->setAntiAlias(antiAlias);
            d->setFillBrush(brush.get());
            d->setContentShape(shape.get());
            d->setProjection(Mat4(glm::value_ptr(projection), true));
            d->setThirdTransform(Mat4(glm::value_ptr(third), true));
            // Read before the draw: setting the two transforms is already enough to raise the
            // scale.
            EXPECT_GT(d->getInverseScale(), 1.0f);
            d->setShapeInverse(inverse);
            Pixels out = render(*d);
            Score s = score(out, region, inverse);
            SCOPED_TRACE(testing::Message() << "aa " << antiAlias << (inverse ? " inverse" : ""));
            if (!antiAlias) {
                EXPECT_GE(s.iou, 0.99);
                EXPECT_LE(s.worstMiss, 0.5);
            } else {
                EXPECT_GE(s.iou, inverse ? 0.95 : 0.99);
                EXPECT_LE(s.worstMiss, inverse ? 1.6 : 1.0);
            }
        }
    }
}

TEST_F(DrawableShapeDrawTest, StrokeCoverage) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> line(Shape::createLine(20.25f, 63.7f, 107.75f, 63.7f));
    auto d = drawable();
    d->setAntiAlias(true);
    d->setStrokeBrush(brush.get());
    d->setStrokeWidth(12);
    d->setContentShape(line.get());
    Pixels out = render(*d);
    ASSERT_NE(d->getStrokePainter(), nullptr);
    EXPECT_EQ(d->getStrokePainter()->mode(), ShapePainter::kModeStroke);
    // Half the width plus one: 12 / 2 + 1 = 7 at an inverse scale of 1.
    EXPECT_FLOAT_EQ(d->getStrokePainter()->strokeMultiplier(), 7.0f);
    EXPECT_EQ(d->getFillPainter(), nullptr);
    // Half the width on each side of y = 63.7. The default butt cap adds no length, so the band
    // ends at the ends of the line.
    Region band = polygons({rectPoly(20.25, 57.7, 107.75, 69.7)});
    Score s = score(out, band, false);
    EXPECT_GE(s.iou, 0.97);
    EXPECT_LE(s.worstMiss, 1.0);

    // Round caps reach a half width beyond the ends.
    auto r = drawable();
    r->setStrokeBrush(brush.get());
    r->setStrokeWidth(20);
    r->setLineCap(DrawableShapeCapRound);
    r->setContentShape(line.get());
    out = render(*r);
    // A round-capped line covers the points within half its width, 20 / 2 = 10, of the segment, so
    // distance to the segment describes both sides and both caps.
    Region capsule{[](double x, double y) {
                       return segmentDistance({20.25, 63.7}, {107.75, 63.7}, x, y) <= 10;
                   },
                   [](double x, double y) {
                       return std::fabs(segmentDistance({20.25, 63.7}, {107.75, 63.7}, x, y) - 10);
                   }};
    s = score(out, capsule, false);
    EXPECT_GE(s.iou, 0.98);
    EXPECT_LE(s.worstMiss, 1.0);
}

TEST_F(DrawableShapeDrawTest, StrokeIsDrawnOverTheFill) {
    std::unique_ptr<Brush> fill(Brush::solidColor(Color(1, 0, 0, 1)));
    std::unique_ptr<Brush> stroke(Brush::solidColor(Color(0, 0, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(32, 32, 64, 64));
    auto d = drawable();
    d->setFillBrush(fill.get());
    d->setStrokeBrush(stroke.get());
    d->setStrokeWidth(6);
    d->setContentShape(shape.get());
    Pixels out = render(*d);
    const uint8_t* centre = pixel(out, 64, 64);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[2], 0);
    // The stroke is 6 wide and centred on the edges of the square from 32 to 96, reaching 3 pixels
    // each way. (32, 64) and (95, 40) are on the fill, so blue there proves the stroke comes
    // later; (30, 64) and (64, 97) are just outside it.
    for (auto xy : {std::array<int, 2>{32, 64}, {30, 64}, {64, 97}, {95, 40}}) {
        const uint8_t* p = pixel(out, xy[0], xy[1]);
        EXPECT_EQ(p[0], 0) << xy[0] << "," << xy[1];
        EXPECT_EQ(p[2], 255) << xy[0] << "," << xy[1];
        EXPECT_EQ(p[3], 255) << xy[0] << "," << xy[1];
    }
    EXPECT_EQ(pixel(out, 20, 20)[3], 0);
}

// Brushes without a shape still give painters, but these report nothing to draw. The same must
// hold after a shape is taken away again.
TEST_F(DrawableShapeDrawTest, NoContentShapeDrawsNothing) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    auto d = drawable();
    d->setFillBrush(brush.get());
    d->setStrokeBrush(brush.get());
    Pixels out = render(*d);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(d->getFillPainter()->nothingToDraw());
    EXPECT_TRUE(d->getStrokePainter()->nothingToDraw());

    std::unique_ptr<Shape> shape(Shape::createRect(10, 10, 50, 50));
    d->setContentShape(shape.get());
    out = render(*d);
    EXPECT_EQ(pixel(out, 30, 30)[3], 255);
    // Removing the shape must also drop the geometry cached by the previous draw, or the old
    // square would appear again.
    d->setContentShape(nullptr);
    // The inverse of no shape is also nothing, not a fully painted layer.
    for (bool inverse : {false, true}) {
        d->setShapeInverse(inverse);
        out = render(*d);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 0; })) << inverse;
    }
}

// Follows the dirty flag: a new shape sets it, a draw clears it, and the geometry is rebuilt only
// if it is set again.
TEST_F(DrawableShapeDrawTest, GeometryIsBuiltOnceUntilMarkedDirty) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(10, 10, 40, 40));
    auto d = drawable();
    d->setFillBrush(brush.get());
    d->setContentShape(shape.get());
    EXPECT_TRUE(d->isShapeDirty());
    Pixels out = render(*d);
    EXPECT_FALSE(d->isShapeDirty());
    ShapePainter* painter = d->getFillPainter();
    ASSERT_NE(painter, nullptr);
    EXPECT_EQ(pixel(out, 20, 20)[3], 255);

    // Unchanged settings leave the geometry clean.
    d->setStrokeWidth(3);
    d->setMiterLimit(10);
    // Differs from the default of 1 by about five ten-millionths. The value is a distinct float,
    // so staying clean depends on a comparison with some tolerance.
    d->setInverseScale(1.0000005f);
    d->setLineJoin(DrawableShapeJoinMiter);
    d->setShapeInverse(false);
    EXPECT_FALSE(d->isShapeDirty());

    // An in-place edit shows only after markShapeDirty.
    shape->translate(60, 60);
    out = render(*d);
    EXPECT_EQ(pixel(out, 20, 20)[3], 255);
    EXPECT_EQ(pixel(out, 90, 90)[3], 0);
    d->markShapeDirty();
    out = render(*d);
    EXPECT_EQ(pixel(out, 20, 20)[3], 0);
    EXPECT_EQ(pixel(out, 90, 90)[3], 255);
    // The rebuild refills the existing painter, so the pointer taken earlier stays the same.
    EXPECT_EQ(d->getFillPainter(), painter);
}

TEST_F(DrawableShapeDrawTest, ScaleOfTheLocalTransformSetsTheFringe) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(16, 16, 32, 32));
    auto d = drawable();
    d->setAntiAlias(true);
    d->setFillBrush(brush.get());
    d->setContentShape(shape.get());
    // The first draw clears the dirty flag; otherwise the check after the move could not tell
    // whether the move had set it.
    render(*d);
    Affine move(true);
    move.setTranslate(5, 7);
    // A move does not change the size of a pixel in shape units, so the fringe stays right and the
    // geometry can be kept.
    d->setLocalTransform(move);
    EXPECT_FLOAT_EQ(d->getInverseScale(), 1.0f);
    EXPECT_FALSE(d->isShapeDirty());
    Pixels out = render(*d);
    // Moved by (5, 7) in layer pixels.
    EXPECT_EQ(pixel(out, 18, 18)[3], 0);
    // The square now spans 21..53 by 23..55. The centre (52.5, 54.5) is half a pixel inside both
    // far edges, just where full coverage begins.
    EXPECT_EQ(pixel(out, 52, 54)[3], 255);

    Affine scale(true);
    scale.setScale(2, 2);
    // At double size one pixel is half a shape unit, so the fringe has to be 0.5 wide in the
    // shape's units to stay one pixel wide on the target. That means new geometry.
    d->setLocalTransform(scale);
    EXPECT_FLOAT_EQ(d->getInverseScale(), 0.5f);
    EXPECT_TRUE(d->isShapeDirty());
    out = render(*d);
    EXPECT_FLOAT_EQ(d->getFillCache()->getFringeWidth(), 0.5f);
    // Scaled by 2 about the layer's origin: (16..48) becomes (32..96).
    Region doubled = polygons({rectPoly(32, 32, 96, 96)});
    Score s = score(out, doubled, false);
    EXPECT_GE(s.iou, 0.99);
    EXPECT_LE(s.worstMiss, 1.0);
}

TEST_F(DrawableShapeDrawTest, BoundingBox) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    std::unique_ptr<Shape> shape(Shape::createRect(10, 20, 30, 40));
    auto d = drawable();
    EXPECT_EQ(d->getBoundingBox(), Rect());
    d->setAntiAlias(true);
    d->setFillBrush(brush.get());
    d->setContentShape(shape.get());
    // Before any draw no geometry exists, so the box is that of the shape itself.
    EXPECT_EQ(d->getBoundingBox(), Rect(10, 20, 30, 40));
    render(*d);
    // After the draw the box includes half of the one-pixel fringe on each side: 10 - 0.5 = 9.5,
    // and 30 + 1 = 31 for the width.
    EXPECT_EQ(d->getBoundingBox(), Rect(9.5f, 19.5f, 31, 41));
    d->setStrokeBrush(brush.get());
    d->setStrokeWidth(4);
    render(*d);
    // The stroke's bounds: w = 2.5 beyond the corners along the miters.
    EXPECT_EQ(d->getBoundingBox(), Rect(7.5f, 17.5f, 35, 45));
}

TEST(DrawableShapeTest, DefaultProjectionMapsTheCornerToClipCorner) {
    DrawableShape d(nullptr, false);
    d.setWidth(200);
    d.setHeight(100);
    Mat4 mvp = d.getMVPTransform();
    // Layer pixel (200, 0) is (100, 50) after the shader's centring.
    Vec4 clip = mvp * Vec4(100, 50, 0, 1);
    EXPECT_NEAR(clip.x / clip.w, 1, 1e-6);
    EXPECT_NEAR(clip.y / clip.w, 1, 1e-6);
    // The opposite corner, which is layer pixel (0, 100) before centring.
    Vec4 origin = mvp * Vec4(-100, -50, 0, 1);
    EXPECT_NEAR(origin.x / origin.w, -1, 1e-6);
    EXPECT_NEAR(origin.y / origin.w, -1, 1e-6);
    // Made once: a later size does not renew it.
    d.setWidth(400);
    // The comparison also shows that without further transforms the combined matrix is the
    // projection alone.
    EXPECT_EQ(d.getProjection(), mvp);
}

// Runs the setters one after another on a single drawable and checks the flag after each one.
TEST(DrawableShapeTest, SettingsMarkDirtyOnlyOnChange) {
    DrawableShape d(nullptr, false);
    // A new drawable is dirty; preparing a frame clears the flag even with no shape and no layer.
    d.prepareForFrame(TimeUnit());
    EXPECT_FALSE(d.isShapeDirty());
    struct Case {
        const char* name;
        std::function<void()> change;
        bool dirty;
    };
    // Order matters, as each change stays in force for the following cases. Those marked as the
    // same compare with the defaults, width 3, limit 10 and butt cap, so they must come before the
    // cases that alter these values.
    const std::vector<Case> cases = {
        {"same width", [&] { d.setStrokeWidth(3); }, false},
        {"same limit", [&] { d.setMiterLimit(10); }, false},
        {"tiny scale", [&] { d.setInverseScale(1.0000005f); }, false},
        {"zero scale", [&] { d.setInverseScale(0); }, false},
        {"same cap", [&] { d.setLineCap(DrawableShapeCapButt); }, false},
        {"inverse flag", [&] { d.setShapeInverse(true); }, false},
        {"width", [&] { d.setStrokeWidth(4); }, true},
        {"nan width", [&] { d.setStrokeWidth(std::nanf("")); }, true},
        {"limit", [&] { d.setMiterLimit(4); }, true},
        {"scale", [&] { d.setInverseScale(0.5f); }, true},
        {"join", [&] { d.setLineJoin(DrawableShapeJoinRound); }, true},
        {"cap", [&] { d.setLineCap(DrawableShapeCapSquare); }, true},
        {"anti-alias", [&] { d.setAntiAlias(true); }, true},
        {"mark", [&] { d.markShapeDirty(); }, true},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, so the flag read below belongs to this case.
        d.prepareForFrame(TimeUnit());
        ASSERT_FALSE(d.isShapeDirty());
        c.change();
        EXPECT_EQ(d.isShapeDirty(), c.dirty) << c.name;
    }
    EXPECT_FLOAT_EQ(d.getInverseScale(), 0.5f);
}

namespace {

// A colour in double precision, so the expected values add no rounding of their own until they are
// compared with bytes.
struct RGBA {
    double r, g, b, a;
};

RGBA rgba(const Color& c) {
    return {c.r(), c.g(), c.b(), c.a()};
}

RGBA mixColor(const RGBA& x, const RGBA& y, double t) {
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}

// The smoothstep curve: 0 below e0, 1 above e1 and flat at both ends. For example, smooth(0, 1,
// 0.25) = 0.0625 * 2.5 = 0.15625. e0 and e1 must differ.
double smooth(double e0, double e1, double x) {
    double t = std::max(0.0, std::min(1.0, (x - e0) / (e1 - e0)));
    return t * t * (3 - 2 * t);
}

const Color kC0(1.0f, 0.2f, 0.0f, 1);
const Color kC1(0.0f, 0.4f, 1.0f, 1);
const Color kC2(0.3f, 1.0f, 0.5f, 1);

// Multi-stop blend: each stop eases in between its predecessor's position
// and its own.
RGBA stops(const std::vector<std::pair<double, Color>>& s, double x) {
    RGBA c = rgba(s[0].second);
    for (size_t i = 1; i < s.size(); ++i) {
        c = mixColor(c, rgba(s[i].second), smooth(s[i - 1].first, s[i].first, x));
    }
    return c;
}

// Signed distance of p from a along the direction a -> b, as a fraction of
// the length.
double along(double ax, double ay, double bx, double by, double px, double py) {
    double dx = bx - ax, dy = by - ay;
    return ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
}

// Angle around the centre as a part of a full turn, from 0 up to but not including 1. With y down
// it grows clockwise on screen: right is 0, below is 0.25. Straight up, atan2 gives -0.25, and
// subtracting the floor turns this into 0.75.
double turn(double cx, double cy, double px, double py) {
    double index = std::atan2(py - cy, px - cx) / (2 * M_PI);
    return index - std::floor(index);
}

// A brush, the colour it should give at a pixel centre, and an optional test for points to leave
// out. make returns a brush the caller owns; a null skip leaves nothing out.
struct GradientCase {
    const char* name;
    std::function<Brush*()> make;
    std::function<RGBA(double, double)> expected;
    std::function<bool(double, double)> skip;
};

// Leaves out a strip to the right of the centre, where the turn jumps from nearly 1 back to 0, and
// a small disc at the centre, where the colour changes too quickly from pixel to pixel to compare.
bool nearSweepSeam(double x, double y) {
    return (std::fabs(y - 64) < 3 && x > 60) || std::hypot(x - 64, y - 64) < 4;
}

}  // namespace

TEST_F(DrawableShapeDrawTest, GradientsFollowTheirFormulas) {
    const std::vector<std::pair<double, Color>> three = {{0, kC0}, {0.4, kC1}, {1, kC2}};
    const std::vector<GradientCase> cases = {
        {"linear", [] { return Brush::linearGradient(20, 30, 100, 90, kC0, kC1); },
         [](double x, double y) {
             // The absolute value mirrors the blend before the start point. At (6.5, 6.5) the
             // position is -2490 / 10000 = -0.249, which gives a weight of about 0.155 instead of
             // the plain first colour. The complex linear gradient has no such mirror: there,
             // smooth holds the first colour.
             return mixColor(rgba(kC0), rgba(kC1), smooth(0, 1, std::fabs(along(20, 30, 100, 90, x, y))));
         },
         nullptr},
        {"radial", [] { return Brush::radialGradient(64, 60, 50, kC0, kC1); },
         [](double x, double y) {
             return mixColor(rgba(kC0), rgba(kC1), smooth(0, 1, std::hypot(x - 64, y - 60) / 50));
         },
         nullptr},
        {"sweep", [] { return Brush::sweepGradient(64, 64, kC0, kC1); },
         [](double x, double y) { return mixColor(rgba(kC0), rgba(kC1), turn(64, 64, x, y)); },
         nearSweepSeam},
        {"complex linear",
         [&] {
             Brush* b = Brush::complexLinearGradient(10, 10, 118, 100);
             for (auto& s : three) {
                 b->complexGradientAddColorStop(s.second, static_cast<float>(s.first));
             }
             return b;
         },
         [&](double x, double y) { return stops(three, along(10, 10, 118, 100, x, y)); }, nullptr},
        {"complex linear moved",
         [&] {
             Brush* b = Brush::complexLinearGradient(10, 10, 118, 100);
             for (auto& s : three) {
                 b->complexGradientAddColorStop(s.second, static_cast<float>(s.first));
             }
             Mat4 m(true);
             m.setTranslate(20, -6, 0);
             b->complexGradientTransform(m);
             return b;
         },
         [&](double x, double y) { return stops(three, along(10, 10, 118, 100, x - 20, y + 6)); }, nullptr},
        {"complex focal radial",
         [&] {
             Brush* b = Brush::complexRadialGradient(64, 64, 50, 60, 55);
             for (auto& s : three) {
                 b->complexGradientAddColorStop(s.second, static_cast<float>(s.first));
             }
             return b;
         },
         [&](double x, double y) {
             // Distance from the focal point to the circle along the ray
             // through the pixel.
             double ux = x - 50, uy = y - 60;
             double len = std::hypot(ux, uy);
             ux /= len;
             uy /= len;
             double fx = 50 - 64, fy = 60 - 64;
             double b = fx * ux + fy * uy;
             // The points where the ray meets the circle solve s * s + 2 * b * s + c = 0. The
             // focal point is inside the circle, so c is negative, here 212 - 3025 = -2813, and
             // the root with the plus sign is the one ahead of the pixel's direction.
             double c = fx * fx + fy * fy - 55.0 * 55.0;
             double s = -b + std::sqrt(b * b - c);
             // Pixels beyond the circle would give more than 1 and keep the last colour.
             return stops(three, std::min(1.0, len / s));
         },
         [](double x, double y) { return std::hypot(x - 50, y - 60) < 3; }},
        {"complex sweep",
         [&] {
             Brush* b = Brush::complexSweepGradient(64, 64);
             b->complexGradientAddColorStop(kC0, 0);
             b->complexGradientAddColorStop(kC1, 0.3f);
             b->complexGradientAddColorStop(kC2, 1);
             return b;
         },
         [&](double x, double y) {
             return stops({{0, kC0}, {0.3, kC1}, {1, kC2}}, turn(64, 64, x, y));
         },
         nearSweepSeam},
    };
    std::unique_ptr<Shape> shape(Shape::createRect(2, 2, 124, 124));
    for (const GradientCase& c : cases) {
        std::unique_ptr<Brush> brush(c.make());
        auto d = drawable();
        d->setFillBrush(brush.get());
        d->setContentShape(shape.get());
        Pixels out = render(*d);
        int checked = 0;
        // Samples 13 rows by 13 columns, 169 points, well inside the shape so that edges play no
        // part. The count checked below ensures that skip leaves enough of them; the focal case
        // drops one, at (51, 60).
        for (int y = 6; y < 122; y += 9) {
            for (int x = 6; x < 122; x += 9) {
                double px = x + 0.5, py = y + 0.5;
                if (c.skip && c.skip(px, py)) {
                    continue;
                }
                RGBA e = c.expected(px, py);
                const uint8_t* p = pixel(out, x, y);
                EXPECT_NEAR(p[0], e.r * 255, 2.5) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(p[1], e.g * 255, 2.5) << c.name << " at " << x << "," << y;
                EXPECT_NEAR(p[2], e.b * 255, 2.5) << c.name << " at " << x << "," << y;
                EXPECT_EQ(p[3], 255) << c.name;
                ++checked;
            }
        }
        EXPECT_GT(checked, 150) << c.name;
    }
}

TEST_F(DrawableShapeDrawTest, ImagePatternTilesTheTexture) {
    const int tile = 32;
    Pixels texels(static_cast<size_t>(tile) * tile * 4);
    for (int r = 0; r < tile; ++r) {
        for (int col = 0; col < tile; ++col) {
            uint8_t* t = &texels[(static_cast<size_t>(r) * tile + col) * 4];
            // Red gives the column and green the row, in steps of 8 up to 248, so each texel has
            // its own colour and a shift by one texel is noticed.
            t[0] = static_cast<uint8_t>(col * 8);
            t[1] = static_cast<uint8_t>(r * 8);
            t[2] = static_cast<uint8_t>((col * 5 + r * 3) % 256);
            t[3] = 255;
        }
    }
    const unsigned int name = texture(texels, tile, tile);
    struct Case {
        bool flip;
        float ox, oy;
    };
    std::unique_ptr<Shape> shape(Shape::createRect(0, 0, kSize, kSize));
    for (const Case& c : {Case{false, 0, 0}, Case{true, 0, 0}, Case{false, 5, 3}}) {
        GLTexture image;
        image.id = name;
        image.flip = c.flip;
        // The tile is 32 pixels wide for 32 texels, so one texel falls on one pixel and the
        // colours can be compared exactly.
        std::unique_ptr<Brush> brush(
            Brush::imagePattern(image, Vec2(kSize, kSize), Rect(c.ox, c.oy, tile, tile), 0, 1));
        auto d = drawable();
        d->setAntiAlias(true);
        d->setFillBrush(brush.get());
        d->setContentShape(shape.get());
        Pixels out = render(*d);
        int wrong = 0;
        // Leaves out a 2-pixel border, since anti-aliasing lowers the coverage along the rim of
        // the shape.
        for (int y = 2; y < kSize - 2; ++y) {
            for (int x = 2; x < kSize - 2; ++x) {
                // The remainder keeps the sign of its left side in C++, so a tile is added before
                // taking it again: x = 2 with offset 5 gives -3, then column 29.
                int col = ((x - static_cast<int>(c.ox)) % tile + tile) % tile;
                int ty = ((y - static_cast<int>(c.oy)) % tile + tile) % tile;
                // Texture rows start at the bottom in GL, so unflipped the top of a tile shows the
                // last row, 31. With flip set the first row is on top.
                int row = c.flip ? ty : tile - 1 - ty;
                const uint8_t* t = &texels[(static_cast<size_t>(row) * tile + col) * 4];
                const uint8_t* p = pixel(out, x, y);
                if (p[0] != t[0] || p[1] != t[1] || p[2] != t[2] || p[3] != 255) {
                    ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "flip " << c.flip << " offset " << c.ox;
    }
}

// Works on prepareForFrame alone, which builds caches and painters without a layer or a draw.
TEST(DrawableShapeTest, EmptyGeometryGivesNothingToDraw) {
    std::unique_ptr<Brush> brush(Brush::solidColor(Color(1, 1, 1, 1)));
    // A contour that never leaves its start point: one convex record with
    // no vertices.
    std::unique_ptr<Shape> dot(Shape::create());
    dot->moveTo(5, 5);
    dot->lineTo(5, 5);
    DrawableShape d(nullptr, false);
    d.setFillBrush(brush.get());
    d.setStrokeBrush(brush.get());
    d.setContentShape(dot.get());
    d.prepareForFrame(TimeUnit());
    ASSERT_NE(d.getFillPainter(), nullptr);
    ASSERT_EQ(d.getFillCache()->getCachedPaths()->size(), 1u);
    EXPECT_EQ(d.getFillPainter()->mode(), ShapePainter::kModeConvexFill);
    EXPECT_TRUE(d.getFillPainter()->nothingToDraw());
    ASSERT_NE(d.getStrokePainter(), nullptr);
    EXPECT_EQ(d.getStrokePainter()->mode(), ShapePainter::kModeStroke);

    // With a real shape the fill painter draws, its cover quad after the
    // contour's vertices.
    std::unique_ptr<Shape> square(Shape::createRect(0, 0, 10, 10));
    d.setContentShape(square.get());
    d.prepareForFrame(TimeUnit());
    EXPECT_FALSE(d.getFillPainter()->nothingToDraw());
    // A rectangle without anti-aliasing has 4 vertices, so the cover starts at index 4. Its 6
    // vertices make two triangles.
    EXPECT_EQ(d.getFillPainter()->coverOffset(), 4u);
    EXPECT_EQ(d.getFillPainter()->coverCount(), 6u);
    // The default width 3 gives 1.5, plus one as in StrokeCoverage.
    EXPECT_FLOAT_EQ(d.getStrokePainter()->strokeMultiplier(), 1.5f + 1.0f);
    // The fill was built first, then the stroke behind it.
    EXPECT_EQ(d.getFillCache()->getRange().first, 0);
    // 4 contour vertices and 6 cover vertices come first, so the stroke begins at 10. The cover
    // counts as part of the fill's share of the vertices; leaving it out would make the two ranges
    // overlap.
    EXPECT_EQ(d.getStrokeCache()->getRange().first, 10);
}
