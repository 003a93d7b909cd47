/*
 * Maps the layer's content rectangle onto four given corners with perspective-correct texture
 * coordinates. Each frame, willExtendLayerSize picks an entry, lets computeVertex derive the pin
 * data from the size record, and then grows that record to the corners' bounding box. drawSelf
 * hands the pin data to drawPass, which rebuilds the vertices only when the entry, the input
 * record, the resolution ratio or the world scale has changed. Because drawing depends on the pin
 * data, the size step has to come first, also after unprepare.
 */
#include "Effects/Distort/CornerPinEffect.h"

#include <algorithm>
#include <cmath>

#include "Base/Affine.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/PolygonEdgeBuilder.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// All four channels are scaled by the edge coverage in w, not alpha alone.
const char* const CornerPinEffect::kFragmentShader =
    "varying highp vec4 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    gl_FragColor = texture2DProj(texture_d1n, textureCoords.xyz) * textureCoords.w;\n"
    "}\n";

// The arguments start at the bottom left, but storage is clockwise from the top left. The members
// are first filled with the plain coordinates, which remain if UpdateQuadPack finds no usable
// crossing.
CornerPinEffect::CornerPinData::CornerPinData(Vec2 bl, Vec3 tbl, Vec2 br, Vec3 tbr, Vec2 tr, Vec3 ttr,
                                              Vec2 tl, Vec3 ttl)
    : mCorners{tl, tr, br, bl}, mTextureCoords{ttl, ttr, tbr, tbl} {
    UpdateQuadPack(tl, tr, br, bl, ttl, ttr, tbr, tbl, mTextureCoords[0], mTextureCoords[1],
                   mTextureCoords[2], mTextureCoords[3]);
}

// Gives each corner a weight from where the diagonals cross and multiplies its coordinates by it,
// so that the division in the shader yields perspective. For corners (1,0), (3,0), (4,3), (0,3),
// den is 18 and a and b are both 1/3, so the weights are 1.5, 1.5, 3 and 3. A parallelogram gets 2
// everywhere, which divides out. The z of the input coordinates is not read.
void CornerPinEffect::UpdateQuadPack(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, Vec3 uv0, Vec3 uv1, Vec3 uv2,
                                     Vec3 uv3, Vec3& out0, Vec3& out1, Vec3& out2, Vec3& out3) {
    // In double: the weights come from a ratio of small cross products.
    const double dx = static_cast<double>(p2.x) - p0.x;
    const double dy = static_cast<double>(p2.y) - p0.y;
    const double ex = static_cast<double>(p3.x) - p1.x;
    const double ey = static_cast<double>(p3.y) - p1.y;
    const double den = dx * ey - dy * ex;
    // The diagonals are parallel or one has no length. Outputs keep what the caller put in them,
    // here and in the returns below.
    if (den == 0) {
        return;
    }
    const double fx = static_cast<double>(p0.x) - p1.x;
    const double fy = static_cast<double>(p0.y) - p1.y;
    // Where the diagonals cross, along p1->p3 (b) and p0->p2 (a).
    const double b = (dx * fy - dy * fx) / den;
    // Only a convex quad has its crossing strictly inside both diagonals. The strict range also
    // keeps the divisions below away from zero, and the negated form rejects NaN.
    if (!(b > 0 && b < 1)) {
        return;
    }
    const double a = (ex * fy - ey * fx) / den;
    if (!(a > 0 && a < 1)) {
        return;
    }
    const double q[4] = {1 / (1 - a), 1 / (1 - b), 1 / a, 1 / b};
    const Vec3* uv[4] = {&uv0, &uv1, &uv2, &uv3};
    Vec3* out[4] = {&out0, &out1, &out2, &out3};
    for (int k = 0; k < 4; ++k) {
        out[k]->set(static_cast<float>(uv[k]->x * q[k]), static_cast<float>(uv[k]->y * q[k]),
                    static_cast<float>(q[k]));
    }
}

namespace {

// The linear map (x, y, 1) -> (s, t, q) through the first three corners,
// row by row; false when the corners are collinear or the fourth corner
// does not follow it (coordinates that are not one plane map).
bool planeMap(const std::vector<Vec2>& corners, const std::vector<Vec3>& coords, double* out) {
    if (corners.size() != 4 || coords.size() != 4) {
        return false;
    }
    const double x0 = corners[0].x, y0 = corners[0].y;
    const double x1 = corners[1].x, y1 = corners[1].y;
    const double x2 = corners[2].x, y2 = corners[2].y;
    // Twice the signed area of the first three corners, hence near zero when they lie on a line.
    const double det = x0 * (y1 - y2) - y0 * (x1 - x2) + (x1 * y2 - x2 * y1);
    if (std::fabs(det) < 1e-9) {
        return false;
    }
    // Inverse of [[x0, y0, 1], [x1, y1, 1], [x2, y2, 1]].
    const double inv[9] = {(y1 - y2) / det,           (y2 - y0) / det,           (y0 - y1) / det,
                           (x2 - x1) / det,           (x0 - x2) / det,           (x1 - x0) / det,
                           (x1 * y2 - x2 * y1) / det, (x2 * y0 - x0 * y2) / det, (x0 * y1 - x1 * y0) / det};
    for (int r = 0; r < 3; ++r) {
        double v[3];
        for (int k = 0; k < 3; ++k) {
            v[k] = r == 0 ? coords[k].x : r == 1 ? coords[k].y : coords[k].z;
        }
        for (int c = 0; c < 3; ++c) {
            // Row r holds the x, y and constant factors of one output coordinate, solved from its
            // values at the first three corners.
            out[3 * r + c] = inv[3 * c] * v[0] + inv[3 * c + 1] * v[1] + inv[3 * c + 2] * v[2];
        }
    }
    const Vec3& last = coords[3];
    const double expected[3] = {last.x, last.y, last.z};
    for (int r = 0; r < 3; ++r) {
        const double got = out[3 * r] * corners[3].x + out[3 * r + 1] * corners[3].y + out[3 * r + 2];
        // The tolerance is relative but never below 1e-4: an expected 0.5 allows 1e-4, an expected
        // 3 allows 3e-4.
        if (std::fabs(got - expected[r]) > 1e-4 * std::max(1.0, std::fabs(expected[r]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

CornerPinEffect::CornerPinEffect(RenderLayer* layer) : EffectFrame(layer) {
    setShader(kFragmentShader, WarpViewport::vertexShader("lowp float"));
}

// Copies the entries but neither the pin data nor the GL buffer, because the destructor frees both
// and sharing them would free them twice.
CornerPinEffect::CornerPinEffect(const CornerPinEffect& other)
    : EffectFrame(other), mEntries(other.mEntries) {}

CornerPinEffect::~CornerPinEffect() {
    delete mPinData;
    deleteVertexBuffer();
}

void CornerPinEffect::deleteVertexBuffer() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        // Zeroing the name makes a second call harmless and lets drawSelf generate a new buffer
        // later.
        mVertexBuffer = 0;
    }
}

void CornerPinEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    EffectData::readRecords(json, config, log, [this](const rapidjson::Value& value) {
        float numbers[8];
        // A record must be exactly 8 numbers; otherwise nothing is stored and false reports the
        // rejection.
        if (!value.IsArray() || value.Size() != 8 || !EffectData::toFloats(value, 8, numbers)) {
            return false;
        }
        // Stored as given: top-left, top-right, bottom-left, bottom-right.
        mEntries.push_back({Vec2(numbers[0], numbers[1]), Vec2(numbers[2], numbers[3]),
                            Vec2(numbers[4], numbers[5]), Vec2(numbers[6], numbers[7])});
        return true;
    });
}

void CornerPinEffect::prepareForFrame(const TimeUnit& time) {
    if (mParent) {
        willExtendLayerSize(mParent->layerSizeExtendData(), time.frame(false));
    }
    EffectFrame::prepareForFrame(time);
}

bool CornerPinEffect::willExtendLayerSize(LayerSizeExtendData& record, long frame) {
    if (mEntries.empty()) {
        return false;
    }
    // Negative frames take the first entry and late ones the last: with 3 entries, frame -1 gives
    // 0 and frame 7 gives 2. The sign is tested before the cast, which would turn -1 into a huge
    // index.
    const size_t index = frame < 0 ? 0 : std::min(static_cast<size_t>(frame), mEntries.size() - 1);
    const std::vector<Vec2>* chosen = &mEntries[index];
    if (chosen != mCurrentEntry) {
        // Points into mEntries, so entries must not be added while one is chosen.
        mCurrentEntry = chosen;
        mRebuild = true;
    }
    // The texture coordinates follow the earlier effects' growth.
    if (!mHasInput || record.totalOffset != mBuiltOffset || record.finalSize != mBuiltSize) {
        mHasInput = true;
        mBuiltOffset = record.totalOffset;
        mBuiltSize = record.finalSize;
        mRebuild = true;
    }
    // Has to run before growRecord, because the coordinates are relative to the size this effect
    // receives, not the one it produces.
    computeVertex(&record);
    if (!mPinData || (mParent && (mParent->isCollapse() || mParent->isAdjustmentLayer()))) {
        return false;
    }
    float minX = mPinData->tl().x;
    float maxX = minX;
    float minY = mPinData->tl().y;
    float maxY = minY;
    for (const Vec2& corner : mPinData->corners()) {
        minX = std::min(minX, corner.x);
        maxX = std::max(maxX, corner.x);
        minY = std::min(minY, corner.y);
        maxY = std::max(maxY, corner.y);
    }
    RenderManager* manager = ratioManager();
    return WarpViewport::growRecord(record, minX, minY, maxX - minX, maxY - minY,
                                    manager ? &manager->renderSettings() : nullptr, mLimitLogged);
}

void CornerPinEffect::computeVertex(LayerSizeExtendData* record) {
    if (!mCurrentEntry || !record) {
        return;
    }
    const float w = static_cast<float>(record->previousSize.x);
    const float h = static_cast<float>(record->previousSize.y);
    // The sizes are divisors below. Dropping the pin data makes drawSelf skip the layer instead of
    // drawing stale corners.
    if (!(w > 0) || !(h > 0)) {
        delete mPinData;
        mPinData = nullptr;
        return;
    }
    const float w0 = static_cast<float>(record->contentSize.x);
    const float h0 = static_cast<float>(record->contentSize.y);
    const float ox = record->totalOffset.x;
    const float oy = record->totalOffset.y;
    // Locates the content rectangle inside the incoming texture, with v pointing up. For a
    // previous size of 200 x 100, content of 100 x 50 and offset (50, 25), the top left is (0.25,
    // 0.75) and the bottom right (0.75, 0.25).
    const Vec3 ttl(ox / w, 1 - oy / h, 1);
    const Vec3 ttr((ox + w0) / w, 1 - oy / h, 1);
    const Vec3 tbr((ox + w0) / w, 1 - (oy + h0) / h, 1);
    const Vec3 tbl(ox / w, 1 - (oy + h0) / h, 1);
    const std::vector<Vec2>& c = *mCurrentEntry;
    // Entries hold the bottom left at 2 and the bottom right at 3, so the indices look out of
    // order next to the clockwise corners.
    CornerPinData data(c[2], tbl, c[3], tbr, c[1], ttr, c[0], ttl);
    if (mPinData) {
        *mPinData = data;
    } else {
        mPinData = new CornerPinData(data);
    }
}

void CornerPinEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mEntries.empty() || !mPinData || !mParent) {
        return;
    }
    if (mVertexBuffer == 0) {
        Driver::GL()->glGenBuffers(1, &mVertexBuffer);
    }
    drawPass(texture, &mVertices, mPinData, mParent->getCurrentWorldTransform(true));
}

// Expects mParent to be set and mVertexBuffer to be generated, both of which drawSelf sees to.
void CornerPinEffect::drawPass(GLTexture texture, std::vector<float>* vertices, CornerPinData* pinData,
                               const Mat4& world) {
    if (!vertices || !pinData || !mShader) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    RenderManager* manager = ratioManager();
    const RenderSettings* settings = manager ? &manager->renderSettings() : nullptr;
    const int ratio = settings ? settings->resolutionRatio() : 100;
    const float scale = world.getAffine().averageScale();
    // Vertices are stored at output resolution and the band width depends on the scale, so a
    // change in either makes them stale. The negated comparison also rebuilds for a NaN scale.
    if (ratio != mBuiltRatio || !(scale == mBuiltScale)) {
        mRebuild = true;
    }
    if (mRebuild) {
        std::vector<Vec2> corners = pinData->corners();
        for (Vec2& corner : corners) {
            if (settings) {
                corner = settings->convertByResolutionRatio(corner);
            }
        }
        std::vector<Vec3> coords = pinData->textureCoords();
        PolygonEdgeBuilder builder;
        // A world scaled to (almost) nothing has no finite band width.
        if (scale > 1e-6f && std::isfinite(scale)) {
            builder.setEdgeWidth(1.0f / scale);
            builder.setTextureCoordsBuffer3(&coords);
            builder.setVertexBuffer(&corners);
            builder.build();
        }
        // Without a band, or with a ring of another length, the quad is drawn to its full corners.
        const std::vector<Vec2>& inner =
            builder.innerVertices().size() == corners.size() ? builder.innerVertices() : corners;
        // A projective quad is one plane map: the rings take the coordinates
        // of their own positions, so the interior is not squeezed into the
        // inner ring.
        double plane[9];
        const bool planar = planeMap(corners, coords, plane);
        auto coordAt = [&](float x, float y, int corner, float* out) {
            if (planar) {
                for (int r = 0; r < 3; ++r) {
                    out[r] = static_cast<float>(plane[3 * r] * x + plane[3 * r + 1] * y + plane[3 * r + 2]);
                }
            } else {
                // Without a plane map there is nothing to evaluate at a position, so the vertex
                // takes its corner's own coordinates.
                out[0] = coords[corner].x;
                out[1] = coords[corner].y;
                out[2] = coords[corner].z;
            }
        };
        vertices->clear();
        // Top right, bottom right, top left, bottom left: as a strip, this makes two triangles
        // that share the diagonal from top left to bottom right.
        static const int kOrder[4] = {1, 2, 0, 3};
        for (int k : kOrder) {
            float c[3];
            coordAt(inner[k].x, inner[k].y, k, c);
            vertices->insert(vertices->end(), {inner[k].x, inner[k].y, c[0], c[1], c[2], 1.0f});
        }
        const size_t bandStart = vertices->size();
        // The band continues the quad's strip, so one draw call covers both and the quad has to
        // stay in front.
        vertices->insert(vertices->end(), builder.result().begin(), builder.result().end());
        if (planar) {
            for (size_t v = bandStart; v + WarpViewport::kFloatsPerVertex <= vertices->size();
                 v += WarpViewport::kFloatsPerVertex) {
                // Overwrites only the three texture coordinates at offsets 2 to 4; the position
                // and the band's coverage at offset 5 stay as built.
                coordAt((*vertices)[v], (*vertices)[v + 1], 0, &(*vertices)[v + 2]);
            }
        }
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices->size() * sizeof(float)),
                         vertices->data(), GL_DYNAMIC_DRAW);
        mRebuild = false;
        mBuiltRatio = ratio;
        mBuiltScale = scale;
        ++mVertexBuilds;
    }
    gl->glClear(GL_COLOR_BUFFER_BIT);
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    mViewport.setUniforms(*mShader, mParent->layerSizeExtendData(), settings, texture);
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    WarpViewport::bindAttributes(*mShader);
    gl->glDrawArrays(GL_TRIANGLE_STRIP, 0,
                     static_cast<GLsizei>(vertices->size() / WarpViewport::kFloatsPerVertex));
    WarpViewport::unbindAttributes(*mShader);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void CornerPinEffect::unprepare() {
    EffectFrame::unprepare();
    delete mPinData;
    mPinData = nullptr;
    // With no entry chosen, the next willExtendLayerSize sets mRebuild again, which is what fills
    // the newly generated buffer.
    mCurrentEntry = nullptr;
    deleteVertexBuffer();
}

}  // namespace Core
}  // namespace Orvanta

// All three names create the same class, so they share the record format of 8 numbers.
DN_REGISTER_EFFECT(NormalCornerPinEffect, "ADBE Corner Pin", Orvanta::Core::CornerPinEffect)
DN_REGISTER_EFFECT(PowerPinEffect, "CC Power Pin", Orvanta::Core::CornerPinEffect)
DN_REGISTER_EFFECT(AECornerPinEffect, "DN_Corner_Pin", Orvanta::Core::CornerPinEffect)
