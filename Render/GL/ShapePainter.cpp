/*
 * Turns the vertices that a shape's cache has written into GL draw calls, shaded by a brush.
 * updateData reads the cache's paths and range and picks a mode; drawSelf later acts on that
 * stored state, so new geometry, another brush object or an anti-alias switch needs an updateData
 * call first. Fills and strokes both go through submitShaderData, which expects its shader's
 * program to be in use and leaves the attribute arrays enabled for the caller to disable. The two
 * shaders and the cover buffer are owned here; the shape, brush, paths and range are borrowed.
 */
#include "GL/ShapePainter.h"

#include <algorithm>

#include "GL/Brush.h"
#include "GL/BrushShader.h"
#include "GL/Driver.h"
#include "GL/DrawableShape.h"
#include "GL/ShapeFillCache.h"
#include "GL/ShapeStrokeCache.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr int kStride = sizeof(ShapeBufferVertex);
// Nine floats, because "ufrag" is uploaded as three groups of three.
constexpr int kFragmentValues = 9;

// Returns the sum over all paths, not a maximum. Callers compare it with 0 to learn whether there
// is anything to draw; a null list counts as 0.
int max_vert_count_s(const std::vector<PathCache>* paths) {
    int count = 0;
    if (!paths) {
        return 0;
    }
    for (const PathCache& path : *paths) {
        count += path.fillCount + path.strokeCount;
    }
    return count;
}

void enableAttributes(OpenGLSuite* gl) {
    gl->glEnableVertexAttribArray(0);
    gl->glEnableVertexAttribArray(1);
    // With a buffer bound, the last argument is a byte offset into it: x, y, z take bytes 0 to 11
    // and u, v, w start at 12. The call records the buffer bound at that moment, so the bind has
    // to come first.
    gl->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(0));
    gl->glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, kStride, reinterpret_cast<const void*>(12));
}

void disableAttributes(OpenGLSuite* gl) {
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
}

}  // namespace

ShapePainter::ShapePainter(Brush* brush, DrawableShape* shape, bool fill)
    : RenderPass(shape->parent(), false, 0, 0),
      mShape(shape),
      mPaths(nullptr),
      mCoverOffset(0),
      mCoverCount(0),
      mVertexBase(nullptr),
      mMode(kModeFill),
      mNothingToDraw(true),
      mAntiAlias(shape->isAntiAlias()),
      mStrokeMultiplier(1),
      mBrush(brush),
      mPaintShader(nullptr),
      mStencilShader(nullptr),
      mFragmentValues(kFragmentValues, 0.0f),
      mCoverBuffer(0) {
    // The brush and anti-alias members must already be set, since they select the shader's
    // features. updateData then replaces both with the shape's own values and swaps the shader if
    // the features differ.
    mPaintShader = BrushShader::create(BrushShader::getBrushShaderFeatures(mBrush, mAntiAlias));
    mStencilShader = BrushShader::create(BrushShader::kFeatureStencil);
    updateData(fill);
}

ShapePainter::~ShapePainter() {
    delete mPaintShader;
    delete mStencilShader;
    if (mCoverBuffer != 0) {
        GLuint name = mCoverBuffer;
        Driver::GL()->glDeleteBuffers(1, &name);
    }
}

void ShapePainter::refreshPaintShader() {
    int features = BrushShader::getBrushShaderFeatures(mBrush, mAntiAlias);
    // A shader is kept as long as its feature set matches. A replacement deletes the old object,
    // so a pointer obtained from paintShader() does not survive a feature change.
    if (!mPaintShader || mPaintShader->features() != features) {
        delete mPaintShader;
        mPaintShader = BrushShader::create(features);
    }
}

void ShapePainter::updateData(bool fill) {
    // A brush or anti-alias switch set after the first frame reaches the
    // painter here.
    Brush* brush = fill ? mShape->getFillBrush() : mShape->getStrokeBrush();
    // A shape without a brush of this kind keeps the one the painter already has.
    if (brush) {
        mBrush = brush;
    }
    mAntiAlias = mShape->isAntiAlias();
    refreshPaintShader();

    ShapeCache* cache = fill ? static_cast<ShapeCache*>(mShape->getFillCache())
                             : static_cast<ShapeCache*>(mShape->getStrokeCache());
    mPaths = cache->getCachedPaths();
    if (fill) {
        mStrokeMultiplier = 1;
        if (mPaths->empty()) {
            mNothingToDraw = true;
            mVertexBase = nullptr;
            return;
        }
        mNothingToDraw = false;
        // A single convex path gets the one-shader route; several paths, even if each is convex,
        // take the general one because they may overlap.
        mMode = (mPaths->size() == 1 && mPaths->front().convex) ? kModeConvexFill : kModeFill;
        mVertexBase = &cache->getRange();
        if (mMode == kModeConvexFill && max_vert_count_s(mPaths) == 0) {
            mNothingToDraw = true;
            return;
        }
        // The cover quad's six vertices are taken to follow the last path's vertices. With fringe
        // vertices at offset 4 and a count of 10, the cover starts at 14; when the last path has
        // no fringe and its strokeOffset is 0, the end of its fill is used instead.
        const PathCache& last = mPaths->back();
        int offset = last.strokeOffset + last.strokeCount;
        if (offset == 0) {
            offset = last.fillOffset + last.fillCount;
        }
        mCoverOffset = static_cast<unsigned int>(offset);
        mCoverCount = 6;
        return;
    }
    // Half the stroke plus the fringe, divided by the inverse scale. A width of 10 and a fringe of
    // 0.5 at inverse scale 0.5 give (5 + 0.5) / 0.5 = 11.
    mStrokeMultiplier =
        (0.5f * cache->getStrokeWidth() + cache->getFringeWidth()) / mShape->getInverseScale();
    if (mPaths->empty()) {
        mNothingToDraw = true;
        mVertexBase = nullptr;
        return;
    }
    mNothingToDraw = false;
    mMode = kModeStroke;
    mVertexBase = &cache->getRange();
    if (max_vert_count_s(mPaths) == 0) {
        mNothingToDraw = true;
    }
}

void ShapePainter::drawSelf(GLTexture, const TimeUnit&) {
    if (mNothingToDraw) {
        return;
    }
    switch (mMode) {
        case kModeFill:
            drawFill(false);
            break;
        case kModeConvexFill:
            drawFill(true);
            break;
        case kModeStroke:
            drawStroke();
            break;
        default:
            break;
    }
}

// The base is read through the range pointer at each call, so it follows when the vertex store
// moves the range down after an earlier one is removed. A range starting at 100 turns offset 14
// into 114.
int ShapePainter::first(int offset) const {
    return (mVertexBase ? mVertexBase->first : 0) + offset;
}

void ShapePainter::submitShaderData(BrushShader* shader) {
    OpenGLSuite* gl = Driver::GL();
    shader->setUniformMatrix4f("umvp", mShape->getMVPTransform(), 1);
    shader->setUniform2f("viewPort", static_cast<float>(mShape->width(false)),
                         static_cast<float>(mShape->height(false)));

    const std::vector<Color>& colors = mBrush->getColors();
    if (mColorValues.size() < colors.size() * 4) {
        mColorValues.resize(colors.size() * 4);
    }
    // Colours are flattened to four floats apiece, so colour 2 starts at index 8.
    for (size_t i = 0; i < colors.size(); ++i) {
        mColorValues[i * 4] = colors[i].r();
        mColorValues[i * 4 + 1] = colors[i].g();
        mColorValues[i * 4 + 2] = colors[i].b();
        mColorValues[i * 4 + 3] = colors[i].a();
    }
    if (!mColorValues.empty()) {
        // The shader's arrays hold 21 entries.
        int colorCount = std::min(static_cast<int>(mColorValues.size() / 4), Brush::kMaxStops);
        shader->setUniform4fv("ucolors", mColorValues.data(), colorCount);
        const std::vector<float>& stops = mBrush->getColorStops();
        int stopCount = std::min(static_cast<int>(stops.size()), Brush::kMaxStops);
        if (stopCount > 0) {
            shader->setUniform1fv("ucolorStops", stops.data(), stopCount);
        }
    }

    Mat4 paint(true);
    mBrush->getXform().getInverse(paint);
    shader->setUniformMatrix4f("paintMat", paint, 1);

    const Vec2 extent = mBrush->getExtent();
    const Vec2 point = mBrush->getComplexPoint();
    // The three groups are (extent x, extent y, stroke multiplier), (0, point x, point y) and
    // (radius, stop count, 1). Index 3 is not written here and keeps the 0 from the constructor.
    mFragmentValues[0] = extent.x;
    mFragmentValues[1] = extent.y;
    mFragmentValues[2] = mStrokeMultiplier;
    mFragmentValues[4] = point.x;
    mFragmentValues[5] = point.y;
    mFragmentValues[6] = mBrush->getRadius();
    mFragmentValues[7] = static_cast<float>(std::min(mBrush->getStopCount(), Brush::kMaxStops));
    mFragmentValues[8] = 1.0f;
    shader->setUniform3fv("ufrag", mFragmentValues.data(), 3);

    const GLTexture image = mBrush->getImage();
    shader->setUniform1f("flip_tex", image.flip ? -1.0f : 1.0f);
    shader->setUniformTexture("tex", GL_TEXTURE_2D, static_cast<int>(image.id), 0);

    // This also uploads pending vertex changes and leaves the shape's buffer bound, which
    // enableAttributes relies on.
    mShape->getVertexBuffer().bindShaderVertexBuffer();
    enableAttributes(gl);
}

void ShapePainter::drawFill(bool convex) {
    OpenGLSuite* gl = Driver::GL();
    const bool inverse = mShape->isShapeInverse();

    gl->glEnable(GL_STENCIL_TEST);
    gl->glClearStencil(0);
    gl->glClear(GL_STENCIL_BUFFER_BIT);
    gl->glStencilMask(0xFF);
    gl->glStencilFunc(GL_ALWAYS, 0, 0xFF);
    gl->glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    // Each triangle flips all stencil bits of the pixels it covers, with colour writes off. A
    // pixel covered once or three times ends at 0xFF, one covered twice returns to 0, which gives
    // the even-odd rule without the contours being triangulated.
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);

    BrushShader* stencilPass = convex ? mPaintShader : mStencilShader;
    stencilPass->useProgram();
    submitShaderData(stencilPass);
    for (const PathCache& path : *mPaths) {
        gl->glDrawArrays(GL_TRIANGLE_FAN, first(path.fillOffset), path.fillCount);
    }

    // The convex route already runs the paint shader, so its program, uniforms and attributes
    // carry over. The general route has to switch programs, and uniforms belong to a program, so
    // everything is submitted again.
    if (!convex) {
        disableAttributes(gl);
    }
    gl->glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    if (!convex) {
        mPaintShader->useProgram();
        submitShaderData(mPaintShader);
    }

    // The fringe outside the filled area takes the edge coverage, for the
    // inverse too: it is turned into its complement below.
    if (mAntiAlias) {
        // Testing for stencil 0 keeps the fringe off the filled pixels, where its partial coverage
        // would otherwise replace full coverage.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        for (const PathCache& path : *mPaths) {
            gl->glDrawArrays(GL_TRIANGLE_STRIP, first(path.strokeOffset), path.strokeCount);
        }
    }

    const int cover = first(static_cast<int>(mCoverOffset));
    if (!inverse) {
        // Outside the fill only the colour channels are written, so the alpha left by the fringe
        // stays. The second draw then writes colour and alpha inside the fill.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, cover, 6);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, cover, 6);
    } else {
        // Inside the shape the colour is written but alpha is left alone; the stencil test then
        // flips to select everything outside.
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl->glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
        gl->glDrawArrays(GL_TRIANGLES, cover, 6);
        gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl->glStencilFunc(GL_EQUAL, 0, 0xFF);

        // The quad below is given in the shape's width and height rather than in path coordinates,
        // so the projection alone replaces the full transform.
        mPaintShader->setUniformMatrix4f("umvp", mShape->getProjection(), 1);
        if (mCoverBuffer == 0) {
            GLuint name = 0;
            gl->glGenBuffers(1, &name);
            mCoverBuffer = name;
        }
        const float w = static_cast<float>(mShape->width(false));
        const float h = static_cast<float>(mShape->height(false));
        // Two triangles over the whole width by height area. Their u of 0.5 and v of 1 are the
        // values found on the contour itself, not at a fringe's outer edge.
        const float quad[36] = {
            0, 0, 0, 0.5f, 1, 1,  //
            w, 0, 0, 0.5f, 1, 1,  //
            0, h, 0, 0.5f, 1, 1,  //
            w, 0, 0, 0.5f, 1, 1,  //
            w, h, 0, 0.5f, 1, 1,  //
            0, h, 0, 0.5f, 1, 1,  //
        };
        gl->glBindBuffer(GL_ARRAY_BUFFER, mCoverBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(quad), quad, GL_STATIC_DRAW);
        // The attributes still point into the shape's buffer and must be redirected to the quad's,
        // whose vertices start at 0.
        enableAttributes(gl);
        // Outside the filled area: the picture's alpha less what the fringe
        // left there (nothing beyond it), so mask and inverse sum to the
        // picture's alpha at every pixel. The colour is the picture's.
        GLint saved[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
        gl->glGetIntegerv(GL_BLEND_SRC_RGB, &saved[0]);
        gl->glGetIntegerv(GL_BLEND_DST_RGB, &saved[1]);
        gl->glGetIntegerv(GL_BLEND_SRC_ALPHA, &saved[2]);
        gl->glGetIntegerv(GL_BLEND_DST_ALPHA, &saved[3]);
        gl->glEnable(GL_BLEND);
        gl->glBlendEquation(GL_FUNC_SUBTRACT);
        // Subtraction with these factors gives colour = source and alpha = source minus
        // destination: a picture alpha of 1 over a fringe alpha of 0.25 leaves 0.75.
        gl->glBlendFuncSeparate(GL_ONE, GL_ZERO, GL_ONE, GL_ONE);
        gl->glDrawArrays(GL_TRIANGLES, 0, 6);
        gl->glBlendEquation(GL_FUNC_ADD);
        // Only the four factors are restored. The equation is set to GL_FUNC_ADD and blending is
        // left disabled whatever held before, so code drawing later must enable it again if
        // needed.
        gl->glBlendFuncSeparate(static_cast<GLenum>(saved[0]), static_cast<GLenum>(saved[1]),
                                static_cast<GLenum>(saved[2]), static_cast<GLenum>(saved[3]));
        gl->glDisable(GL_BLEND);
    }

    disableAttributes(gl);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl->glDisable(GL_STENCIL_TEST);
}

void ShapePainter::drawStroke() {
    OpenGLSuite* gl = Driver::GL();
    mPaintShader->useProgram();
    submitShaderData(mPaintShader);
    for (const PathCache& path : *mPaths) {
        // One draw per path keeps the strips apart; a single call would connect the end of one
        // contour to the start of the next.
        gl->glDrawArrays(GL_TRIANGLE_STRIP, first(path.strokeOffset), path.strokeCount);
    }
    disableAttributes(gl);
}

}  // namespace Core
}  // namespace Orvanta
