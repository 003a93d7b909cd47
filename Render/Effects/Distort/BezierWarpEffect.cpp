/*
 * Turns a frame's 12 control points into a textured triangle mesh and draws it with a soft edge
 * band. Loading fills the list of frames, willExtendLayerSize picks one and flags a rebuild when
 * the choice changes, and updateBuffer turns it into grid, bounds, triangles and outline. drawSelf
 * uploads those triangles, then derives the band from the outline at the current world scale. A
 * frame has to be chosen before drawing, since without one there is no mesh and drawSelf returns
 * early.
 */
#include "Effects/Distort/BezierWarpEffect.h"

#include <algorithm>
#include <cmath>

#include <rapidjson/document.h>

#include "Base/Affine.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "Effects/Distort/CornerPinEffect.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// Expands the curve to a polynomial and evaluates it by Horner's rule. For 0, 0, 1, 1 at t 0.5: c
// is 0, b is 3, a is -2, and the result is 0.5.
float bezierPoint(float p0, float p1, float p2, float p3, float t) {
    const float c = 3 * (p1 - p0);
    const float b = 3 * (p2 - p1) - c;
    const float a = p3 - p0 - c - b;
    return ((a * t + b) * t + c) * t + p0;
}

namespace {

Vec2 bezierPoint2(const Vec2& p0, const Vec2& p1, const Vec2& p2, const Vec2& p3, float t) {
    return Vec2(bezierPoint(p0.x, p1.x, p2.x, p3.x, t), bezierPoint(p0.y, p1.y, p2.y, p3.y, t));
}

}  // namespace

// The projective lookup divides the first two coordinates by the third. The fourth is edge
// coverage and scales alpha only, leaving rgb as sampled.
const char* const BezierWarpEffect::kFragmentShader =
    "varying highp vec4 textureCoords;\n"
    "uniform sampler2D texture_d1n;\n"
    "void main() {\n"
    "    vec4 color = texture2DProj(texture_d1n, textureCoords.xyz);\n"
    "    gl_FragColor = vec4(color.rgb, color.a * textureCoords.w);\n"
    "}\n";

BezierWarpEffect::BezierWarpData::BezierWarpData(const rapidjson::Value& json) {
    float n[24];
    // The corners are filled only after all checks pass, so valid() vouches for the tangents too.
    if (!json.IsArray() || json.Size() != 24 || !EffectData::toFloats(json, 24, n)) {
        return;
    }
    mCorners = {Vec2(n[0], n[1]), Vec2(n[6], n[7]), Vec2(n[12], n[13]), Vec2(n[18], n[19])};
    topTangent1.set(n[2], n[3]);
    topTangent2.set(n[4], n[5]);
    rightTangent1.set(n[8], n[9]);
    rightTangent2.set(n[10], n[11]);
    bottomTangent1.set(n[14], n[15]);
    bottomTangent2.set(n[16], n[17]);
    leftTangent1.set(n[20], n[21]);
    leftTangent2.set(n[22], n[23]);
}

BezierWarpEffect::BezierWarpEffect(RenderLayer* layer) : EffectFrame(layer) {
    sizeMesh();
    setShader(kFragmentShader, WarpViewport::vertexShader("float"));
}

// The vertex buffer is not copied, because each effect deletes its own. The current frame is not
// copied either, as it points into the other effect's list.
BezierWarpEffect::BezierWarpEffect(const BezierWarpEffect& other)
    : EffectFrame(other), mFrames(other.mFrames) {
    sizeMesh();
}

BezierWarpEffect::~BezierWarpEffect() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
    }
}

void BezierWarpEffect::sizeMesh() {
    mGrid.assign(static_cast<size_t>(mColumns + 1), std::vector<Vec2>(static_cast<size_t>(mRows + 1)));
    // One slot for each boundary point of the grid: 2 * (20 + 20) = 80, with no corner stored
    // twice.
    mOutline.assign(static_cast<size_t>(2 * (mColumns + mRows)), Vec2());
    mOutlineCoords.assign(mOutline.size(), Vec3());
}

void BezierWarpEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    const rapidjson::Value* data = EffectData::dataObject(json, log);
    if (!data) {
        return;
    }
    auto corner = data->FindMember("corner");
    if (corner == data->MemberEnd()) {
        log.note("data has no corner");
        return;
    }
    // Stores only valid frames and returns whether the record was accepted; the inline array and
    // the data file share it.
    auto take = [this](const rapidjson::Value& value) {
        BezierWarpData frame(value);
        if (frame.valid()) {
            mFrames.push_back(frame);
        }
        return frame.valid();
    };
    if (corner->value.IsArray()) {
        if (!take(corner->value)) {
            log.note("corner is not an array of 24 numbers");
        }
    } else if (corner->value.IsString()) {
        EffectData::readFileRecords(corner->value.GetString(), config, log, take);
    } else {
        log.note("corner is neither an array nor a file name");
    }
}

void BezierWarpEffect::prepareForFrame(const TimeUnit& time) {
    if (mParent) {
        willExtendLayerSize(mParent->layerSizeExtendData(), time.frame(false));
    }
    EffectFrame::prepareForFrame(time);
}

bool BezierWarpEffect::willExtendLayerSize(LayerSizeExtendData& record, long frame) {
    if (mFrames.empty()) {
        return false;
    }
    const BezierWarpData* chosen = &mFrames[EffectData::recordIndex(frame, mFrames.size())];
    if (chosen != mCurrentFrame) {
        // This points into mFrames, so frames must not be added once one has been chosen: growing
        // the vector could move them.
        mCurrentFrame = chosen;
        mRebuild = true;
    }
    // Comes before the early return below, so collapsed and adjustment layers still get a mesh
    // although their record does not grow.
    updateBuffer();
    if (mParent && (mParent->isCollapse() || mParent->isAdjustmentLayer())) {
        return false;
    }
    RenderManager* manager = ratioManager();
    return WarpViewport::growRecord(record, mBounds.x, mBounds.y, mBounds.width, mBounds.height,
                                    manager ? &manager->renderSettings() : nullptr, mLimitLogged);
}

void BezierWarpEffect::updateBuffer() {
    if (!mCurrentFrame || !mRebuild || !mCurrentFrame->valid()) {
        return;
    }
    const BezierWarpData& f = *mCurrentFrame;
    RenderManager* manager = ratioManager();
    const RenderSettings* settings = manager ? &manager->renderSettings() : nullptr;
    const int columns = mColumns;
    const int rows = mRows;
    Vec2 low = f.tl();
    Vec2 high = f.tl();
    for (int i = 0; i <= columns; ++i) {
        const float s = static_cast<float>(i) / columns;
        for (int j = 0; j <= rows; ++j) {
            const float t = static_cast<float>(j) / rows;
            // The points run clockwise, so the left side is stored from bottom to top. Going down
            // from tl therefore meets leftTangent2 before leftTangent1.
            const Vec2 left = bezierPoint2(f.tl(), f.leftTangent2, f.leftTangent1, f.bl(), t);
            const Vec2 right = bezierPoint2(f.tr(), f.rightTangent1, f.rightTangent2, f.br(), t);
            // The inner control points of a row blend from the top pair to the bottom pair. The
            // bottom is stored right to left, so bottomTangent2 pairs with topTangent1. At t 0 the
            // row is exactly the top curve, and at t 1 the bottom one.
            const Vec2 k1 = f.topTangent1 * (1 - t) + f.bottomTangent2 * t;
            const Vec2 k2 = f.topTangent2 * (1 - t) + f.bottomTangent1 * t;
            const Vec2 p = bezierPoint2(left, k1, k2, right, s);
            // The bounds are taken before the resolution conversion, whereas the grid holds
            // converted points; growRecord receives the settings separately.
            low.set(std::min(low.x, p.x), std::min(low.y, p.y));
            high.set(std::max(high.x, p.x), std::max(high.y, p.y));
            mGrid[i][j] = settings ? settings->convertByResolutionRatio(p) : p;
        }
    }
    mBounds = Rect(low, high - low);

    mMeshVertices.clear();
    // Each cell has two triangles, so 6 vertices of 6 floats: position, three texture coordinates
    // and coverage.
    mMeshVertices.reserve(static_cast<size_t>(columns) * rows * 36);
    auto append = [this](const Vec2& p, const Vec3& uv) {
        mMeshVertices.insert(mMeshVertices.end(), {p.x, p.y, uv.x, uv.y, uv.z, 1.0f});
    };
    for (int i = 0; i < columns; ++i) {
        const float u0 = static_cast<float>(i) / columns;
        const float u1 = static_cast<float>(i + 1) / columns;
        for (int j = 0; j < rows; ++j) {
            // Texture v runs upwards while rows run down, so row 0 samples v 1 and row 5 of 20
            // samples 0.75.
            const float v0 = 1 - static_cast<float>(j) / rows;
            const float v1 = 1 - static_cast<float>(j + 1) / rows;
            const Vec3 plainA(u0, v0, 1);
            const Vec3 plainB(u1, v0, 1);
            const Vec3 plainC(u1, v1, 1);
            const Vec3 plainD(u0, v1, 1);
            // UpdateQuadPack leaves its outputs untouched for a cell that is folded or flat, so
            // they must start as the plain coordinates.
            Vec3 a = plainA;
            Vec3 b = plainB;
            Vec3 c = plainC;
            Vec3 d = plainD;
            const Vec2& p00 = mGrid[i][j];
            const Vec2& p10 = mGrid[i + 1][j];
            const Vec2& p11 = mGrid[i + 1][j + 1];
            const Vec2& p01 = mGrid[i][j + 1];
            CornerPinEffect::UpdateQuadPack(p00, p10, p11, p01, plainA, plainB, plainC, plainD, a, b, c, d);
            append(p00, a);
            append(p10, b);
            append(p11, c);
            append(p11, c);
            append(p01, d);
            append(p00, a);
            // The outline, clockwise with y down.
            if (j == 0) {
                // Slots 0 to 19 take the top, 20 to 39 the right side, 40 the bottom-right corner,
                // 41 to 60 the bottom from right to left, and 61 to 79 the left side upwards. The
                // tests are separate because a corner cell fills slots on two sides.
                mOutline[i] = p00;
                mOutlineCoords[i] = a;
            }
            if (i == columns - 1) {
                mOutline[columns + j] = p10;
                mOutlineCoords[columns + j] = b;
            }
            if (j == rows - 1) {
                if (i == columns - 1) {
                    mOutline[columns + rows] = p11;
                    mOutlineCoords[columns + rows] = c;
                }
                mOutline[columns + rows + (columns - i)] = p01;
                mOutlineCoords[columns + rows + (columns - i)] = d;
            }
            if (i == 0 && j >= 1) {
                mOutline[2 * (columns + rows) - j] = p00;
                mOutlineCoords[2 * (columns + rows) - j] = a;
            }
        }
    }
    mRebuild = false;
    ++mMeshBuilds;
}

void BezierWarpEffect::drawSelf(GLTexture texture, const TimeUnit&) {
    if (texture.id == 0 || mFrames.empty() || !mParent || !mShader) {
        return;
    }
    // Does nothing unless a rebuild is still flagged.
    updateBuffer();
    if (mMeshVertices.empty()) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
    }
    // Uploaded on every draw, since the edge band overwrites this same buffer further down.
    gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mMeshVertices.size() * sizeof(float)),
                     mMeshVertices.data(), GL_DYNAMIC_DRAW);

    const float scale = mParent->getCurrentWorldTransform(false).getAffine().averageScale();
    mEdgeBuilder.clear();
    // A world scaled to (almost) nothing has no finite band width.
    if (scale > 1e-6f && std::isfinite(scale)) {
        // The width is in mesh units, so dividing by the scale keeps the band one unit wide after
        // the world transform: scale 0.5 gives width 2.
        mEdgeBuilder.setEdgeWidth(1.0f / scale);
        mEdgeBuilder.setTextureCoordsBuffer3(&mOutlineCoords);
        mEdgeBuilder.setVertexBuffer(&mOutline);
        mEdgeBuilder.build();
    }

    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    // Without blending, the shader's output replaces what is in the target, so the coverage in
    // alpha is stored as computed.
    gl->glDisable(GL_BLEND);
    mShader->useProgram();
    // OpenGL uses 0 for no program, so nothing is drawn and the target stays cleared to
    // transparent.
    if (mShader->program() == 0) {
        gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
        return;
    }
    RenderManager* manager = ratioManager();
    mViewport.setUniforms(*mShader, mParent->layerSizeExtendData(),
                          manager ? &manager->renderSettings() : nullptr, texture);
    WarpViewport::bindAttributes(*mShader);
    gl->glDrawArrays(GL_TRIANGLES, 0,
                     static_cast<GLsizei>(mMeshVertices.size() / WarpViewport::kFloatsPerVertex));
    WarpViewport::unbindAttributes(*mShader);

    const std::vector<float>& band = mEdgeBuilder.result();
    if (!band.empty()) {
        // Refilling the buffer is fine here because OpenGL runs commands in order: the mesh draw
        // above still reads the old contents.
        gl->glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(band.size() * sizeof(float)), band.data(),
                         GL_DYNAMIC_DRAW);
        WarpViewport::bindAttributes(*mShader);
        gl->glDrawArrays(GL_TRIANGLE_STRIP, 0,
                         static_cast<GLsizei>(band.size() / WarpViewport::kFloatsPerVertex));
        WarpViewport::unbindAttributes(*mShader);
    }
    mShader->unuseProgram();
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glActiveTexture(GL_TEXTURE0);
}

}  // namespace Core
}  // namespace Orvanta

// Both names create the same class, and matchName() returns "DN_Bezier_Warp" for either, so load
// notes carry that name.
DN_REGISTER_EFFECT(NormalBezierWarpEffect, "ADBE BEZMESH", Orvanta::Core::BezierWarpEffect)
DN_REGISTER_EFFECT(BezierWarpEffectHelper, "DN_Bezier_Warp", Orvanta::Core::BezierWarpEffect)
