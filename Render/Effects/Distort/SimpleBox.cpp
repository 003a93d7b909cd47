/*
 * Draws six textured squares as a cube that can unfold, each square showing the source picture of
 * its own chosen layer. prepareForFrame reads the frame's parameters into mFaces and empties the
 * vertex lists when the size or a fold in use changes; drawSelf then fetches the textures, sets
 * mMvp and calls buildGeometry, which refills empty lists and sorts the triangles again. So
 * prepareForFrame has to run before drawSelf, and mMvp has to be set before the sort.
 * mTriangleFaces links triangle k of mIndices to its face, so the two lists have to change
 * together.
 */
#include "Effects/Distort/SimpleBox.h"

#include <algorithm>
#include <cmath>

#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderCameraLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/FrameSeries.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr float kQuarter = 1.5707963f;

const char* const kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform mat4 mvp;\n"
    "varying highp vec2 coordinate;\n"
    "void main() {\n"
    "    coordinate = input_uv;\n"
    "    gl_Position = mvp * vec4(position, 1.0);\n"
    "}\n";

// fract repeats the picture where uvScale or uvOffset takes t outside 0 to 1. flip is 1 or -1: at
// 1 step gives 0 and t.y passes unchanged, at -1 the sum is 1 - t.y, so t.y = 0.25 is read at
// 0.75.
const char* const kFragmentShader =
    "varying highp vec2 coordinate;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 uvScale;\n"
    "uniform highp vec2 uvOffset;\n"
    "uniform lowp float flip;\n"
    "void main() {\n"
    "    highp vec2 t = coordinate * uvScale + uvOffset;\n"
    "    gl_FragColor = texture2D(videoTexture, vec2(fract(t.x), fract(t.y * sign(flip) + step(flip, "
    "0.0))));\n"
    "}\n";

// Faces in building order, with their corners in units of e.
const int kFaceOrder[6] = {4, 5, 0, 1, 2, 3};
// Each row goes round its square in the order of kUv, so corner k takes texture coordinate k and
// the triangles 0 1 2 and 2 3 0 fill the square. e is half the cube's edge.
const float kCorners[6][4][3] = {
    {{-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}},      // 0 front
    {{-1, 1, -1}, {1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},  // 1 back
    {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},      // 2 top
    {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},  // 3 bottom
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}},  // 4 left
    {{1, 1, -1}, {1, 1, 1}, {1, -1, 1}, {1, -1, -1}},      // 5 right
};
const float kUv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// T(p) R T(-p) for a rotation about one axis.
Mat4 hinge(const Vec3& p, int axis, float angle) {
    // Points on the axis through p stay in place, which keeps a turning face joined to the edge it
    // is hinged on.
    Quaternion q;
    q.setWithEuler(Euler(axis == 0 ? angle : 0, axis == 1 ? angle : 0, axis == 2 ? angle : 0, Euler::XYZ));
    Mat4 r(true);
    r.setWithQuaternion(q);
    Mat4 m(true);
    m.setTranslate(p);
    m.mult(r);
    m.translate(Vec3(-p.x, -p.y, -p.z));
    return m;
}

}  // namespace

SimpleBox::SimpleBox(RenderLayer* layer)
    : GeneralEffectBase(layer, "DN_Simple_Box"),
      mSolidShader(newPositionUvShader(kVertexShader, kFragmentShader)),
      mCamera(new RenderCameraLayer(layer ? layer->parentComp() : nullptr)) {
    mCamera->setNearFar(1, 200000, false);
}

SimpleBox::SimpleBox(const SimpleBox& other)
    : GeneralEffectBase(other),
      mSolidShader(newPositionUvShader(kVertexShader, kFragmentShader)),
      mCamera(new RenderCameraLayer(*other.mCamera)) {
    // The parameter pointers are not taken from other; they start null and are bound here.
    // mBoxSize starts at 0 and the lists start empty, so the copy builds its own geometry.
    SimpleBox::loadParams();
}

SimpleBox::~SimpleBox() {
    // The GL interface is fetched only when there is something to delete: a box that was never
    // drawn holds no GL objects. Otherwise the context that owns them has to be current.
    if (mVertexBuffer != 0 || mIndexBuffer != 0 || mDepthBuffer != 0) {
        OpenGLSuite* gl = Driver::GL();
        if (mVertexBuffer != 0) {
            gl->glDeleteBuffers(1, &mVertexBuffer);
        }
        if (mIndexBuffer != 0) {
            gl->glDeleteBuffers(1, &mIndexBuffer);
        }
        if (mDepthBuffer != 0) {
            gl->glDeleteRenderbuffers(1, &mDepthBuffer);
        }
    }
}

void SimpleBox::loadParams() {
    // The indices of one face start five after those of the face before, and three of the five are
    // bound: face 0 takes 3, 4 and 5, face 5 takes 28, 29 and 30.
    for (int i = 0; i < 6; ++i) {
        for (int k = 0; k < 3; ++k) {
            mFaceParams[i][k] = bindParam(3 + 5 * i + k);
        }
    }
    mPlacement.bind([this](int index) { return bindParam(index); }, 34, 36, 40, 45, 50);
}

// Empty lists are the sign for buildGeometry to make the vertices again. The counters and
// mTriangleFaces may stay stale until then, since buildGeometry resets them.
void SimpleBox::clearGeometry() {
    mIndices.clear();
    mVertices.clear();
}

void SimpleBox::prepareForFrame(const TimeUnit& time) {
    const long f = time.frame(false);
    const Vec2i content =
        mParent ? mParent->layerSizeExtendData().contentSize : Vec2i(width(false), height(false));
    // The cube's edge is half the shorter side of the content, cut to a whole number: 1920 by 1080
    // gives 540, and generateBox then works with e = 270.
    const int32_t boxSize = static_cast<int32_t>(std::min(content.x, content.y) * 0.5f);
    if (boxSize != mBoxSize) {
        mBoxSize = boxSize;
        clearGeometry();
    }
    bool rebuild = false;
    for (int i = 0; i < 6; ++i) {
        FaceRecord& face = mFaces[i];
        GeneralEffectParam1::LoadParamValueForFrame(mFaceParams[i][0], f, &face.enabled);
        GeneralEffectParam1::LoadParamValueForFrame(mFaceParams[i][1], f, &face.layerId);
        float closed = 1;
        GeneralEffectParam1::LoadParamValueForFrame(mFaceParams[i][2], f, &closed, true);
        // The parameter says how far the face is closed, the record how far it is open: closed
        // 0.25 is stored as fold 0.75. Differences up to 1e-6 are ignored, so a steady value does
        // not cause a rebuild.
        if (std::fabs(1 - closed - face.fold) > 1e-6f) {
            face.fold = 1 - closed;
            rebuild = rebuild || (face.enabled && !face.layerId.empty());
        }
    }
    if (rebuild) {
        clearGeometry();
    }
    mPlacement.read(f);
    GeneralEffectBase::prepareForFrame(time);
}

void SimpleBox::generateSourceTime(const TimeUnit& time,
                                   std::map<std::string, std::vector<double>>& sourceTimes) {
    const long f = time.frame(false);
    for (int i = 0; i < 6; ++i) {
        bool enabled = false;
        std::string id;
        // The values go into locals, so this can be asked for any time without disturbing what
        // prepareForFrame stored in mFaces. The layer that carries the effect is left out below.
        GeneralEffectParam1::LoadParamValueForFrame(mFaceParams[i][0], f, &enabled);
        if (!enabled) {
            continue;
        }
        GeneralEffectParam1::LoadParamValueForFrame(mFaceParams[i][1], f, &id);
        RenderLayer* layer = getLayerFromParam(id, time);
        RenderAVLayer* av = layer ? asAVLayer(layer) : nullptr;
        if (av && layer->layerID() != mParent->layerID()) {
            av->generateSourceTime(time, sourceTimes);
        }
    }
}

// Each side turns outward about its bottom edge, up to a quarter turn. For the left face at fold 1
// the upper edge goes from (-e, e) to (-3e, -e) in x and y, level with the bottom. The bottom face
// never moves, and the top has no matrix of its own here because it also depends on the back;
// generateBox composes that one.
Mat4 SimpleBox::foldMatrix(int face, float fold, float e) {
    switch (face) {
        case 4:
            return hinge(Vec3(-e, -e, 0), 2, kQuarter * fold);
        case 5:
            return hinge(Vec3(e, -e, 0), 2, -kQuarter * fold);
        case 0:
            return hinge(Vec3(0, -e, e), 0, kQuarter * fold);
        case 1:
            return hinge(Vec3(0, -e, -e), 0, -kQuarter * fold);
        default:
            return Mat4(true);
    }
}

// Writes by running index without growing the lists, so buildGeometry has to size them and zero
// both counters first.
void SimpleBox::generateBox() {
    const float e = static_cast<float>(mBoxSize) * 0.5f;
    for (int face : kFaceOrder) {
        Mat4 m = foldMatrix(face, mFaces[face].fold, e);
        // The top hangs on the back's upper edge: it is first turned about that edge, then carried
        // along by the back's own fold. With both folds at 1 the back covers z from -e to -3e and
        // the top continues from -3e to -5e, all at y = -e. Swapping the factors would turn the
        // top about an edge that has already moved away.
        if (face == 2) {
            m = foldMatrix(1, mFaces[1].fold, e) * hinge(Vec3(0, e, -e), 0, -kQuarter * mFaces[2].fold);
        }
        const uint32_t b = static_cast<uint32_t>(mVertexCount);
        for (int k = 0; k < 4; ++k) {
            const Vec3 p =
                m.mult(Vec3(kCorners[face][k][0] * e, kCorners[face][k][1] * e, kCorners[face][k][2] * e));
            SolidVertex& v = mVertices[static_cast<size_t>(mVertexCount++)];
            v.x = p.x;
            v.y = p.y;
            v.z = p.z;
            v.u = kUv[k][0];
            v.v = kUv[k][1];
        }
        // Faces do not share vertices, since a cube corner needs other texture coordinates on each
        // face it belongs to. That makes 6 * 4 = 24 vertices and 6 * 6 = 36 indices, and one
        // mTriangleFaces entry for each of the two triangles.
        for (uint32_t index : {b, b + 1, b + 2, b + 2, b + 3, b}) {
            mIndices[static_cast<size_t>(mIndexCount++)] = index;
        }
        mTriangleFaces.push_back(face);
        mTriangleFaces.push_back(face);
    }
}

void SimpleBox::buildGeometry() {
    if (mIndices.empty() || mVertices.empty()) {
        mIndices.assign(36, 0);
        mVertices.assign(24, SolidVertex());
        mVertexCount = 0;
        mIndexCount = 0;
        mTriangleFaces.clear();
        generateBox();
    }
    // Sorting is done on every call, even with unchanged vertices, because mMvp may have moved the
    // cube. The upload has to follow it, as the sort changes mIndices. Without GL buffers only the
    // lists are brought up to date.
    sortTriangles();
    if (mVertexBuffer != 0 && mIndexBuffer != 0) {
        SolidView::upload(mVertexBuffer, mIndexBuffer, mVertices, mIndices);
    }
}

void SimpleBox::sortTriangles() {
    std::vector<Face> faces(mIndices.size() / 3);
    for (size_t k = 0; k < faces.size(); ++k) {
        Face& face = faces[k];
        face.face = mTriangleFaces[k];
        face.a = mIndices[3 * k];
        face.b = mIndices[3 * k + 1];
        face.c = mIndices[3 * k + 2];
        face.depth = mMvp.mult(SolidView::centroid(mVertices, face.a, face.b, face.c)).z;
    }
    SolidView::sortFaces(faces, mIndices, FaceSort);
    // The face numbers follow their triangles to the new places; otherwise drawSelf would bind
    // another face's texture for triangle k.
    for (size_t k = 0; k < faces.size(); ++k) {
        mTriangleFaces[k] = faces[k].face;
    }
}

void SimpleBox::attachDepthBuffer(GLRenderDestination* destination) {
    OpenGLSuite* gl = Driver::GL();
    const Vec2i size(destination->width(), destination->height());
    if (mDepthBuffer == 0 || size != mDepthSize) {
        if (mDepthBuffer == 0) {
            gl->glGenRenderbuffers(1, &mDepthBuffer);
        }
        // The renderbuffer bound by the caller is put back after the storage is made, so this
        // leaves the binding as it was.
        GLint bound = 0;
        gl->glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, mDepthBuffer);
        gl->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
        gl->glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(bound));
        mDepthSize = size;
    }
    destination->setAttachment(GLRenderDestination::kAttachmentDepth, static_cast<int>(mDepthBuffer), false);
}

void SimpleBox::drawSelf(GLTexture input, const TimeUnit& time) {
    OpenGLSuite* gl = Driver::GL();
    GLFrameBufferManager* buffers = mParent ? mParent->frameBufferManager() : nullptr;
    GLRenderDestination* destination = buffers ? buffers->currentDestination() : nullptr;
    if (destination) {
        attachDepthBuffer(destination);
    }
    // The two buffers are made together, so testing one is enough. They have to exist before
    // buildGeometry, which skips the upload without them.
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glGenBuffers(1, &mIndexBuffer);
    }
    GLTexture empty;
    if (RenderManager* owner = ratioManager()) {
        owner->initDefaultTexture();
        empty = owner->mEmptyTexture;
    }
    for (FaceRecord& face : mFaces) {
        if (!face.enabled || face.layerId.empty()) {
            continue;
        }
        // The empty texture stands in until a picture is found, so a missing layer or one without
        // a source does not keep last frame's texture.
        face.texture = empty;
        RenderLayer* layer = mParent ? getLayerFromParam(face.layerId, time) : nullptr;
        if (!layer) {
            continue;
        }
        // An adjustment layer that names itself shows the input handed to this effect. Any other
        // layer is prepared for this time first, and then its size and source texture are read.
        if (layer->layerID() == mParent->layerID() && layer->isAdjustmentLayer()) {
            face.texture = input;
        } else {
            layer->prepareForFrame(time);
            face.sourceSize = layer->layerSizeExtendData().contentSize;
            if (RenderAVLayer* av = asAVLayer(layer)) {
                face.texture = av->getPureSourceTexture();
            }
        }
    }
    Vec2i size = mParent ? mParent->layerSizeExtendData().finalSize : Vec2i(width(false), height(false));
    if (size.x == 0 && size.y == 0) {
        size.set(width(false), height(false));
    }
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    const Mat4 viewProjection = SolidView::viewProjection(*mCamera, comp, time, size, size);
    mModel = mPlacement.model();
    mMvp = viewProjection * mModel;
    buildGeometry();

    gl->glEnable(GL_DEPTH_TEST);
    // glClear respects the depth mask, so writing has to be on before the clear. The clear is
    // needed because the renderbuffer keeps the depths of the previous draw.
    gl->glDepthMask(GL_TRUE);
    gl->glClear(GL_DEPTH_BUFFER_BIT);
    // Premultiplied colour, written back as straight colour at the end.
    gl->glEnable(GL_BLEND);
    // Colour is weighted by alpha while alpha itself is added at full weight. Colour 0.8 with
    // alpha 0.5 over an empty target leaves 0.4 and 0.5, and 0.4 / 0.5 gives the 0.8 back.
    gl->glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    mSolidShader->useProgram();
    SolidView::enableAttributes();
    mSolidShader->setUniform2f("uvScale", mPlacement.uvScale);
    mSolidShader->setUniform2f("uvOffset", mPlacement.uvOffset);
    mSolidShader->setUniformMatrix4f("mvp", mMvp, 1);
    // One draw call for each triangle, since neighbours in depth order may belong to faces with
    // different textures. The offset is in bytes, three indices of four bytes each: triangle 5
    // starts at byte 60, which is index 15.
    for (size_t k = 0; k < mTriangleFaces.size(); ++k) {
        const FaceRecord& face = mFaces[mTriangleFaces[k]];
        if (!face.enabled || face.layerId.empty() || face.texture.id == 0) {
            continue;
        }
        mSolidShader->setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(face.texture.id), 0);
        mSolidShader->setUniform1f("flip", face.texture.flip ? -1.0f : 1.0f);
        gl->glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, reinterpret_cast<const void*>(12 * k));
    }
    SolidView::disableAttributes();
    // The depth test goes off before the colour is written back, so that pass is not held against
    // the cube's depths. The attachment is then taken off, which is why each draw attaches it
    // again.
    gl->glDisable(GL_DEPTH_TEST);
    mStraightColour.write();
    if (destination) {
        destination->removeAttachment(GLRenderDestination::kAttachmentDepth);
    }
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(SimpleBoxHelper, "DN_Simple_Box", Orvanta::Core::SimpleBox)
