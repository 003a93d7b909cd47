/*
 * Wraps a layer's picture round the side wall of a cylinder, cone or partial arc and draws it in
 * perspective. prepareForFrame turns parameters into radii, segment counts and angles, and empties
 * the vertex lists when one of them changes. drawSelf first gets the picture through
 * wrappedTexture, which may also empty the lists because the wall is as high as the picture, then
 * sets mMvp and calls buildGeometry. That order matters: the vertices need the picture's size, and
 * the sort needs the matrix.
 */
#include "Effects/Distort/SimpleCylinder.h"

#include <cmath>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/FrameSeries.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

// One full turn in radians. The start and end parameters are percentages of it.
constexpr float kTurn = 6.2831853f;

// generateTorso stores 1 at the top row and this turns it back, so coordinate.y is 0 at the top
// edge and 1 at the bottom.
const char* const kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform mat4 mvp;\n"
    "varying highp vec2 coordinate;\n"
    "void main() {\n"
    "    coordinate = vec2(input_uv.x, 1.0 - input_uv.y);\n"
    "    gl_Position = mvp * vec4(position, 1.0);\n"
    "}\n";

// flip is 1 or 0 here and picks between the two readings through mix: at 1 the row is fract(t.y),
// at 0 it is 1 - fract(t.y), so t.y = 0.25 is read at 0.25 or 0.75.
const char* const kFragmentShader =
    "varying highp vec2 coordinate;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 uvScale;\n"
    "uniform highp vec2 uvOffset;\n"
    "uniform highp float flip;\n"
    "void main() {\n"
    "    highp vec2 t = coordinate * uvScale + uvOffset;\n"
    "    gl_FragColor = texture2D(videoTexture, vec2(fract(t.x), mix(1.0 - fract(t.y), fract(t.y), flip)));\n"
    "}\n";

// A segment count: rounded (halves away from zero) and clamped to the
// largest count that is built.
int32_t segmentCount(float value, bool& clamped) {
    // The limits are checked on the double before the cast, because casting a value beyond the
    // range of int32_t is undefined. 2.5 gives 3, and -7 gives -1, which buildGeometry treats like
    // 0 as nothing to build.
    const double rounded = std::round(static_cast<double>(value));
    clamped = rounded > SimpleCylinder::kMaxSegments;
    if (clamped) {
        return SimpleCylinder::kMaxSegments;
    }
    return rounded < -1 ? -1 : static_cast<int32_t>(rounded);
}

}  // namespace

SimpleCylinder::SimpleCylinder(RenderLayer* layer)
    : GeneralEffectBase(layer, "DN_Simple_Cylinder"),
      mSolidShader(newPositionUvShader(kVertexShader, kFragmentShader)),
      mCamera(new RenderCameraLayer(layer ? layer->parentComp() : nullptr)) {
    mCamera->setNearFar(1, 200000, false);
}

SimpleCylinder::SimpleCylinder(const SimpleCylinder& other)
    : GeneralEffectBase(other),
      mSolidShader(newPositionUvShader(kVertexShader, kFragmentShader)),
      mPlacement(other.mPlacement),
      mRadiusTop(other.mRadiusTop),
      mRadiusBottom(other.mRadiusBottom),
      mRadialSegments(other.mRadialSegments),
      mHeightSegments(other.mHeightSegments),
      mThetaStart(other.mThetaStart),
      mThetaLength(other.mThetaLength),
      mCamera(new RenderCameraLayer(*other.mCamera)) {
    // The parameter pointers are bound again for the copy instead of being taken from other. The
    // vertices are not copied either, so the first draw builds them from the shape values above.
    SimpleCylinder::loadParams();
}

SimpleCylinder::~SimpleCylinder() {
    // With no buffers made, the GL interface is not fetched at all. Otherwise the context that
    // owns them has to be current.
    OpenGLSuite* gl = (mVertexBuffer != 0 || mIndexBuffer != 0) ? Driver::GL() : nullptr;
    if (mVertexBuffer != 0) {
        gl->glDeleteBuffers(1, &mVertexBuffer);
    }
    if (mIndexBuffer != 0) {
        gl->glDeleteBuffers(1, &mIndexBuffer);
    }
}

void SimpleCylinder::loadParams() {
    mLayerParam = bindParam(1);
    mRadiusTopParam = bindParam(2);
    mRadiusBottomParam = bindParam(3);
    mRadialSegmentsParam = bindParam(4);
    mHeightSegmentsParam = bindParam(5);
    mStartParam = bindParam(6);
    mEndParam = bindParam(7);
    mPlacement.bind([this](int index) { return bindParam(index); }, 9, 11, 15, 20, 25);
}

// Empty lists are the sign for buildGeometry to run generateTorso again, so whatever alters the
// shape has to end up here.
void SimpleCylinder::clearGeometry() {
    mIndices.clear();
    mVertices.clear();
}

// Sets the shape directly, with the angles in radians. Only the upper limit of the counts is
// enforced; zero or less is kept and builds nothing. The values last until prepareForFrame loads
// different ones or wrappedTexture finds another picture size.
void SimpleCylinder::setShape(float radiusTop, float radiusBottom, int32_t radialSegments,
                              int32_t heightSegments, float thetaStart, float thetaLength,
                              const Vec2i& sourceSize) {
    mRadiusTop = radiusTop;
    mRadiusBottom = radiusBottom;
    mRadialSegments = std::min(radialSegments, kMaxSegments);
    mHeightSegments = std::min(heightSegments, kMaxSegments);
    mThetaStart = thetaStart;
    mThetaLength = thetaLength;
    mSourceSize = sourceSize;
    clearGeometry();
}

void SimpleCylinder::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mLayerParam, f, &mLayerId);
    bool changed = false;
    // v starts as the stored value, so a load that leaves it untouched counts as no change and
    // keeps the vertices.
    auto geometryValue = [&](GeneralEffectParam1* param, float& stored) {
        float v = stored;
        GeneralEffectParam1::LoadParamValueForFrame(param, f, &v);
        if (v != stored) {
            stored = v;
            changed = true;
        }
    };
    geometryValue(mRadiusTopParam, mRadiusTop);
    geometryValue(mRadiusBottomParam, mRadiusBottom);
    for (auto entry : {std::make_pair(mRadialSegmentsParam, &mRadialSegments),
                       std::make_pair(mHeightSegmentsParam, &mHeightSegments)}) {
        float raw = 0;
        // raw starts at 0, so without this skip a missing parameter would set the count to 0 and
        // make the cylinder vanish.
        if (!entry.first) {
            continue;
        }
        GeneralEffectParam1::LoadParamValueForFrame(entry.first, f, &raw);
        bool clamped = false;
        const int32_t count = segmentCount(raw, clamped);
        // Logged once and then held back by the flag, since this runs for every frame.
        if (clamped && !mSegmentsWarned) {
            DNLogError("DN_Simple_Cylinder: %g segments clamped to %d", static_cast<double>(raw),
                       kMaxSegments);
            mSegmentsWarned = true;
        }
        if (count != *entry.second) {
            *entry.second = count;
            changed = true;
        }
    }
    if (mStartParam || mEndParam) {
        // The stored angles are turned back into percentages as starting values, so that one
        // parameter can be missing while the other still applies. Start 25 and end 75 give
        // thetaStart 1.5708 and thetaLength 3.1416, half a turn. An end below the start gives a
        // negative length, and the columns run the other way round.
        float start = mThetaStart / kTurn * 100;
        float end = (mThetaStart + mThetaLength) / kTurn * 100;
        GeneralEffectParam1::LoadParamValueForFrame(mStartParam, f, &start);
        GeneralEffectParam1::LoadParamValueForFrame(mEndParam, f, &end);
        const float thetaStart = start / 100 * kTurn;
        const float thetaLength = end / 100 * kTurn - thetaStart;
        if (thetaStart != mThetaStart || thetaLength != mThetaLength) {
            mThetaStart = thetaStart;
            mThetaLength = thetaLength;
            changed = true;
        }
    }
    if (changed) {
        clearGeometry();
    }
    mPlacement.read(f);
    GeneralEffectBase::prepareForFrame(time);
}

void SimpleCylinder::generateSourceTime(const TimeUnit& time,
                                        std::map<std::string, std::vector<double>>& sourceTimes) {
    // Loaded into a local that starts from mLayerId, so the stored id is not changed by a query
    // for another time. The layer that carries the effect is left out below.
    std::string id = mLayerId;
    GeneralEffectParam1::LoadParamValueForFrame(mLayerParam, time.frame(false), &id);
    RenderLayer* layer = getLayerFromParam(id, time);
    RenderAVLayer* av = layer ? asAVLayer(layer) : nullptr;
    if (av && layer->layerID() != mParent->layerID()) {
        av->generateSourceTime(time, sourceTimes);
    }
}

// Fills a grid of heightSegments + 1 rows by radialSegments + 1 columns, only the wall and no end
// caps. Both counts have to be above zero, as they are divisors, and buildGeometry has to size the
// lists and zero the counters first.
void SimpleCylinder::generateTorso() {
    const float h = static_cast<float>(mSourceSize.y);
    const int32_t r = mRadialSegments;
    const int32_t n = mHeightSegments;
    for (int32_t y = 0; y <= n; ++y) {
        const float v = static_cast<float>(y) / static_cast<float>(n);
        // The radius runs evenly from the top value to the bottom one, so different values make a
        // cone. Radii 100 and 50 with two height segments give 100, 75 and 50.
        const float radius = v * (mRadiusBottom - mRadiusTop) + mRadiusTop;
        // The extra column is needed even for a full turn: it lies on the first one but has u = 1
        // instead of 0. Sharing those vertices would squeeze the whole picture backwards into the
        // last segment.
        for (int32_t x = 0; x <= r; ++x) {
            const float u = static_cast<float>(x) / static_cast<float>(r);
            const float theta = u * mThetaLength + mThetaStart;
            SolidVertex& vertex = mVertices[static_cast<size_t>(mVertexCount++)];
            // Angle 0 points along +z and a quarter turn along +x. The height is centred on 0:
            // with h = 100 and two segments the rows lie at 50, 0 and -50.
            vertex.x = radius * std::sin(theta);
            vertex.y = h / 2 - v * h;
            vertex.z = radius * std::cos(theta);
            vertex.u = u;
            vertex.v = 1 - v;
        }
    }
    // Has to match the row by row order in which the vertices were written. With r = 4 a row holds
    // five vertices, so row 1, column 2 is vertex 7.
    auto at = [r](int32_t row, int32_t column) { return static_cast<uint32_t>(row * (r + 1) + column); };
    for (int32_t x = 0; x < r; ++x) {
        for (int32_t y = 0; y < n; ++y) {
            // a and d are the upper corners of a cell, b and c the lower ones. Both triangles
            // share the diagonal from b to d, which makes six indices a cell.
            const uint32_t a = at(y, x), b = at(y + 1, x), c = at(y + 1, x + 1), d = at(y, x + 1);
            for (uint32_t index : {a, b, d, b, c, d}) {
                mIndices[static_cast<size_t>(mIndexCount++)] = index;
            }
        }
    }
}

void SimpleCylinder::buildGeometry() {
    // Leaves the lists empty, which drawSelf takes as nothing to draw, and keeps generateTorso
    // from dividing by zero.
    if (mRadialSegments <= 0 || mHeightSegments <= 0) {
        clearGeometry();
        return;
    }
    if (mIndices.empty() || mVertices.empty()) {
        const size_t r = static_cast<size_t>(mRadialSegments);
        const size_t n = static_cast<size_t>(mHeightSegments);
        // One more vertex than segments each way: 32 radial and 2 height segments give 3 * 33 = 99
        // vertices and 32 * 2 * 6 = 384 indices.
        mVertices.assign((n + 1) * (r + 1), SolidVertex());
        mIndices.assign(r * n * 6, 0);
        mVertexCount = 0;
        mIndexCount = 0;
        generateTorso();
    }
    // Runs on every call, as mMvp may have changed while the vertices did not. The upload comes
    // after it because the order of mIndices is its result.
    sortTriangles();
    if (mVertexBuffer != 0 && mIndexBuffer != 0) {
        SolidView::upload(mVertexBuffer, mIndexBuffer, mVertices, mIndices);
    }
}

// No depth buffer is used for the cylinder, so this order alone makes the near wall cover the far
// one, and lets the far one show through where the picture is translucent.
void SimpleCylinder::sortTriangles() {
    std::vector<Face> faces(mIndices.size() / 3);
    for (size_t k = 0; k < faces.size(); ++k) {
        Face& face = faces[k];
        face.a = mIndices[3 * k];
        face.b = mIndices[3 * k + 1];
        face.c = mIndices[3 * k + 2];
        face.depth = mMvp.multAndProject(SolidView::centroid(mVertices, face.a, face.b, face.c)).z;
    }
    SolidView::sortFaces(faces, mIndices, FaceSort);
}

// Besides returning the picture, this keeps mSourceSize in step with it and drops the vertices
// when it differs, so it has to run before buildGeometry. When no layer is found, the empty
// texture is returned and the old size stays.
GLTexture SimpleCylinder::wrappedTexture(GLTexture input, const TimeUnit& time) {
    RenderManager* owner = ratioManager();
    GLTexture texture;
    if (owner) {
        owner->initDefaultTexture();
        texture = owner->mEmptyTexture;
    }
    RenderLayer* layer = mParent ? getLayerFromParam(mLayerId, time) : nullptr;
    if (!layer) {
        return texture;
    }
    // An adjustment layer that names itself shows the input of this effect, if there is one. Other
    // layers are prepared for this time before their texture and, further down, their content size
    // are read.
    if (layer->layerID() == mParent->layerID() && layer->isAdjustmentLayer()) {
        if (input.id != 0) {
            texture = input;
        }
    } else {
        layer->prepareForFrame(time);
        if (RenderAVLayer* av = asAVLayer(layer)) {
            texture = av->getPureSourceTexture();
        }
    }
    const Vec2i content = layer->layerSizeExtendData().contentSize;
    if (content != mSourceSize) {
        mSourceSize = content;
        clearGeometry();
    }
    return texture;
}

void SimpleCylinder::drawSelf(GLTexture input, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glGenBuffers(1, &mIndexBuffer);
    }
    const GLTexture texture = wrappedTexture(input, time);
    Vec2i size = mParent ? mParent->layerSizeExtendData().finalSize : Vec2i(width(false), height(false));
    if (size.x == 0 && size.y == 0) {
        size.set(width(false), height(false));
    }
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    // At define version 1, compared with a small tolerance, the film takes the composition's size
    // if there is a composition. In other cases film and output are the same size.
    const bool compFilm = std::fabs(defineVersion() - 1) <= 1e-6f && comp;
    const Vec2i film = compFilm ? Vec2i(comp->width(false), comp->height(false)) : size;
    const Mat4 viewProjection = SolidView::viewProjection(*mCamera, comp, time, film, size);
    mModel = mPlacement.model();
    mMvp = viewProjection * mModel;
    buildGeometry();
    // Reached with a segment count of zero or less. Both buffer bindings are cleared, and blending
    // and the shader are left untouched.
    if (mIndices.empty()) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        gl->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        return;
    }
    // Premultiplied colour, written back as straight colour at the end.
    gl->glEnable(GL_BLEND);
    // Alpha adds up at full weight while colour is scaled by it: two walls of alpha 0.5 over each
    // other leave 0.5 + 0.5 * 0.5 = 0.75.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    mSolidShader->useProgram();
    SolidView::enableAttributes();
    mSolidShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(texture.id), 0);
    mSolidShader->setUniform1f("flip", texture.flip ? 1.0f : 0.0f);
    mSolidShader->setUniform2f("uvScale", mPlacement.uvScale);
    mSolidShader->setUniform2f("uvOffset", mPlacement.uvOffset);
    mSolidShader->setUniformMatrix4f("mvp", mMvp, 1);
    // The whole wall shares one texture, so a single call draws it in sorted order. The null
    // pointer means offset 0 in the bound index buffer.
    gl->glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mIndices.size()), GL_UNSIGNED_INT, nullptr);
    SolidView::disableAttributes();
    mStraightColour.write();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SimpleCylinderHelper, "DN_Simple_Cylinder", Orvanta::Core::SimpleCylinder)
