/*
 * Builds and runs a fragment shader that bends the picture around the landmarks of each face. The
 * shader text is generated from a Layout, so one chain of warps serves landmark sets with
 * different indices and face counts. addWholeFace stores faces in content pixels; drawSelf shifts
 * them into the extended area, uploads them with the strengths and draws one pass. The uniform
 * names built in chainText, fragmentShader and drawSelf have to agree, since nothing but their
 * spelling connects them.
 */
#include "Effects/Face/FaceReshapeBase.h"

#include <algorithm>

#include "Composition/LayerSizeExtendData.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// The building blocks of the chain; radii and weights of 0 are guarded.
const char* const kBlocks =
    "highp vec2 moveTo(highp vec2 c, highp vec2 o, highp vec2 t, highp float r) {\n"
    "    return c - (t - o) * clamp(1.0 - length(c - o) / max(r, 1e-6), 0.0, 1.0);\n"
    "}\n"
    "highp vec2 toward(highp vec2 o, highp vec2 q, highp float k) {\n"
    "    return o + (q - o) * k;\n"
    "}\n"
    "highp vec2 scaled(highp vec2 c, highp vec2 centre, highp float w, highp float st) {\n"
    "    return st > 0.5 ? centre + (c - centre) * w : centre + (c - centre) / max(w, 1e-4);\n"
    "}\n"
    "highp vec2 bulge(highp vec2 c, highp vec2 centre, highp float radius, highp float s) {\n"
    "    highp float st = s >= 0.0 ? 1.0 : 0.0;\n"
    "    highp float k = abs(s) * 0.12;\n"
    "    highp float w = length(c - centre) / max(radius, 1e-6);\n"
    "    w = clamp(1.0 - k * (1.0 - w * w), 0.0, 1.0);\n"
    "    return scaled(c, centre, w, st);\n"
    "}\n"
    "highp vec2 turn(highp vec2 p, highp float a, highp vec2 centre) {\n"
    "    highp vec2 d = p - centre;\n"
    "    return centre + vec2(d.x * cos(-a) - d.y * sin(-a), d.x * sin(-a) + d.y * cos(-a));\n"
    "}\n"
    "highp float angleOf(highp vec2 l, highp vec2 r) {\n"
    "    return -atan(r.y - l.y, r.x - l.x);\n"
    "}\n"
    "highp float wrapAngle(highp float a) {\n"
    "    return a < 0.0 ? a + 2.0 * 3.1415927 : a;\n"
    "}\n"
    "highp float ellipseDistance(highp vec2 point, highp vec2 ab, highp vec2 centre) {\n"
    "    highp vec2 p = abs(point - centre);\n"
    "    if (p.x > p.y) {\n"
    "        p = p.yx;\n"
    "        ab = ab.yx;\n"
    "    }\n"
    "    highp float l = ab.y * ab.y - ab.x * ab.x;\n"
    "    if (abs(l) < 1e-6) {\n"
    "        return (ab.x - length(p)) / max(ab.x, 1e-6);\n"
    "    }\n"
    "    highp float m = ab.x * p.x / l;\n"
    "    highp float n = ab.y * p.y / l;\n"
    "    highp float mm = m * m;\n"
    "    highp float nn = n * n;\n"
    "    highp float c0 = (mm + nn - 1.0) / 3.0;\n"
    "    highp float cc = c0 * c0 * c0;\n"
    "    highp float q = cc + 2.0 * mm * nn;\n"
    "    highp float d = cc + mm * nn;\n"
    "    highp float g = m + m * nn;\n"
    "    highp float co;\n"
    "    if (d < 0.0) {\n"
    "        highp float h = acos(clamp(q / cc, -1.0, 1.0)) / 3.0;\n"
    "        highp float s = cos(h);\n"
    "        highp float t = sin(h) * sqrt(3.0);\n"
    "        highp float rx = sqrt(max(-c0 * (s + t + 2.0) + mm, 0.0));\n"
    "        highp float ry = sqrt(max(-c0 * (s - t + 2.0) + mm, 0.0));\n"
    "        co = (ry + sign(l) * rx + abs(g) / max(rx * ry, 1e-12) - m) / 2.0;\n"
    "    } else {\n"
    "        highp float h = 2.0 * m * n * sqrt(d);\n"
    "        highp float s = sign(q + h) * pow(abs(q + h), 1.0 / 3.0);\n"
    "        highp float u = sign(q - h) * pow(abs(q - h), 1.0 / 3.0);\n"
    "        highp float rx = -s - u - 4.0 * c0 + 2.0 * mm;\n"
    "        highp float ry = (s - u) * sqrt(3.0);\n"
    "        highp float rm = sqrt(rx * rx + ry * ry);\n"
    "        co = (ry / sqrt(max(rm - rx, 1e-12)) + 2.0 * g / max(rm, 1e-12) - m) / 2.0;\n"
    "    }\n"
    "    co = clamp(co, -1.0, 1.0);\n"
    "    highp vec2 r = vec2(ab.x * co, ab.y * sqrt(max(1.0 - co * co, 0.0)));\n"
    "    return length(r - p) / max(length(r), 1e-6) * sign(r.y - p.y);\n"
    "}\n";

std::string num(int i) {
    return std::to_string(i);
}

// The chain for face k (1-based); the first face lifts the forehead, the
// others enlarge it.
std::string chainText(const FaceReshapeBase::Layout& L, int k) {
    // Names carry the face number: for face 2, P(61) becomes landmarks2[61]. Each step below
    // overwrites c, the position to sample, so a later step works on what the earlier ones left
    // and their order affects the picture.
    const std::string K = num(k);
    auto P = [&](int i) { return "landmarks" + K + "[" + num(i) + "]"; };
    const std::string D = "eyeDistance" + K;
    const std::string le = "leftEyeCenter" + K;
    const std::string re = "rightEyeCenter" + K;
    std::string s;
    // This brace opens the body of the numFaces test that fragmentShader writes just before the
    // chain. Without it the test would cover the mouth step alone.
    s += "    {\n";
    // Mouth.
    s += "    if (mouthAdjustStrength != 0.0) {\n";
    // The mouth centre takes x from the two corners and y from the top and bottom points.
    s += "        highp vec2 C = vec2((" + P(L.mouthLeft) + ".x + " + P(L.mouthRight) + ".x) * 0.5, (" +
         P(L.mouthTop) + ".y + " + P(L.mouthBottom) + ".y) * 0.5);\n";
    s += "        highp float vl = length(C - " + P(L.mouthTop) + ");\n";
    // The ellipse around the mouth is vl high and 0.6 of the distance from centre to corner wide,
    // both as half axes.
    s += "        highp float hl = length(C - " + P(L.mouthRight) + ") * 0.6;\n";
    s += "        highp float st = mouthAdjustStrength >= 0.0 ? 1.0 : 0.0;\n";
    s += "        highp float k = abs(mouthAdjustStrength) * 0.12;\n";
    // ellipseDistance gives 0 on the outline, positive values inside and negative ones outside,
    // relative to the outline's own radius there.
    s += "        highp float w = clamp(ellipseDistance(c, vec2(hl, vl), C), -2.0, 2.0);\n";
    // The change is strongest on the outline and gone where w reaches 1 or -1. At strength 1, k is
    // 0.12: w = 0 gives 0.88, while w = 2 gives 1.36, clamped to 1, which leaves c alone.
    s += "        w = clamp(1.0 - k * (1.0 - w * w), 0.0, 1.0);\n";
    // A positive strength multiplies the distance from C by w, so sampling moves inwards and the
    // mouth grows; a negative one divides by w and shrinks it.
    s += "        c = scaled(c, C, w, st);\n";
    s += "    }\n";
    // Nose width.
    s += "    if (noseWidthStrength != 0.0) {\n";
    // At strength 1 both sides of the nose move 12 percent of their way to N; a negative strength
    // moves them apart.
    s += "        highp float k = noseWidthStrength * 0.12;\n";
    s += "        highp float r = length(" + P(L.noseLeft) + " - " + P(L.noseRight) + ") * 0.8;\n";
    s += "        highp vec2 N = (" + P(L.noseCentreA) + " + " + P(L.noseCentreB) + ") * 0.5;\n";
    // moveTo shifts the sampling position against the wanted movement, so the picture appears to
    // move from the landmark towards the target. The shift is full at the landmark and falls
    // linearly to 0 at radius r: with a movement of 10 pixels and r = 50, a position 25 pixels
    // away shifts by 5.
    s += "        c = moveTo(c, " + P(L.noseLeft) + ", toward(" + P(L.noseLeft) + ", N, k), r);\n";
    s += "        c = moveTo(c, " + P(L.noseRight) + ", toward(" + P(L.noseRight) + ", N, k), r);\n";
    s += "    }\n";
    // Nose length.
    s += "    if (noseLengthStrength != 0.0) {\n";
    s += "        highp float k = noseLengthStrength * 0.2;\n";
    // The larger of the two distances is taken, with a margin of 20 percent, so the radius reaches
    // beyond both reference points.
    s += "        highp float r = max(length(" + P(L.lengthRef) + " - " + P(L.noseLeft) + "), length(" +
         P(L.lengthRef) + " - " + P(L.lengthFar) + ")) * 1.2;\n";
    // A positive strength pulls the tip towards noseTop and shortens the nose; a negative one
    // lengthens it.
    s += "        c = moveTo(c, " + P(L.noseTip) + ", toward(" + P(L.noseTip) + ", " + P(L.noseTop) +
         ", k), r);\n";
    s += "    }\n";
    // Face slim.
    s += "    if (faceSlimStrength != 0.0) {\n";
    s += "        highp float k = faceSlimStrength * 0.05;\n";
    for (int i : {L.slimLeft, L.slimRight}) {
        s += "        c = moveTo(c, " + P(i) + ", toward(" + P(i) + ", " + P(L.slimTarget) + ", k), " + D +
             ");\n";
    }
    // The lower pair gets a weaker pull in a smaller radius, and aims at the nose tip instead of
    // slimTarget: at strength 1 it moves 3 percent of the way, against 5 percent for the upper
    // pair.
    for (int i : {L.slimLowLeft, L.slimLowRight}) {
        s += "        c = moveTo(c, " + P(i) + ", toward(" + P(i) + ", " + P(L.noseTip) +
             ", 0.6 * k), 0.8 * " + D + ");\n";
    }
    s += "    }\n";
    // Face shave.
    s += "    if (faceShaveStrength != 0.0) {\n";
    s += "        highp float k = faceShaveStrength * 0.12;\n";
    s += "        highp vec2 C = (" + P(L.shaveCentreA) + " + " + P(L.shaveCentreB) + ") * 0.5;\n";
    // The right side is computed on the c that the left side may already have moved, as the radius
    // of one eye distance can cover both.
    for (int i : {L.shaveLeft, L.shaveRight}) {
        s += "        c = moveTo(c, " + P(i) + ", toward(" + P(i) + ", C, k), " + D + ");\n";
    }
    s += "    }\n";
    // Chin.
    s += "    if (chinChangeStrength != 0.0) {\n";
    s += "        highp float k = chinChangeStrength * 0.08;\n";
    s += "        c = moveTo(c, " + P(L.chin) + ", toward(" + P(L.chin) + ", " + P(L.noseTip) +
         ", k), 1.25 * " + D + ");\n";
    s += "    }\n";
    // Eyes.
    s += "    if (eyeEnlargeStrength != 0.0) {\n";
    // The centre sits 5 percent of the way to the other eye. That leaves the two centres 0.9 eye
    // distances apart while the radii add up to 0.66, so the two bulges do not overlap. Within a
    // bulge the change is strongest at the centre and 0 at the radius.
    s += "        c = bulge(c, " + le + " + (" + re + " - " + le + ") * 0.05, 0.33 * " + D +
         ", eyeEnlargeStrength);\n";
    s += "        c = bulge(c, " + re + " + (" + le + " - " + re + ") * 0.05, 0.33 * " + D +
         ", eyeEnlargeStrength);\n";
    s += "    }\n";
    // Forehead.
    s += "    if (foreHeadEnlargeStrength != 0.0) {\n";
    // The helper points are built from the brow line, so they turn and scale with the face.
    s += "        highp vec2 B1 = " + P(L.browLeft) + ";\n";
    s += "        highp vec2 B2 = " + P(L.browRight) + ";\n";
    s += "        highp vec2 E = (B1 + B2) * 0.5;\n";
    if (k == 1) {
        // turn takes an offset from E and rotates it by a quarter turn, here upwards in the
        // picture. With brows at (80, 100) and (120, 100), E is (100, 100) and T is (100, 84).
        s += "        highp vec2 T = turn(E + 0.8 * (B1 - E), -1.5707963, E);\n";
        // L0 lies outside the left brow and TL above L0; R0 and TR mirror them. With the same
        // brows L0 is (64, 100), TL (64, 78.4), R0 (136, 100) and TR (136, 78.4).
        s += "        highp vec2 L0 = B1 - 0.8 * (E - B1);\n";
        s += "        highp vec2 TL = turn(L0 + 0.6 * (E - L0), 1.5707963, L0);\n";
        s += "        highp vec2 R0 = B2 - 0.8 * (E - B2);\n";
        s += "        highp vec2 TR = turn(R0 + 0.6 * (E - R0), -1.5707963, R0);\n";
        s += "        highp float k = foreHeadEnlargeStrength * 0.05;\n";
        s += "        c = moveTo(c, " + P(L.templeLeft) + ", toward(" + P(L.templeLeft) + ", E, k), " + D +
             ");\n";
        s += "        c = moveTo(c, " + P(L.templeRight) + ", toward(" + P(L.templeRight) + ", E, k), " + D +
             ");\n";
        s += "        c = moveTo(c, TL, toward(TL, T, k), " + D + ");\n";
        s += "        c = moveTo(c, TR, toward(TR, T, k), " + D + ");\n";
    } else {
        // The bulge is centred slightly above the brow midpoint, at 0.3 of half the brow distance.
        s += "        highp vec2 Cc = turn(E + 0.3 * (B1 - E), -1.5707963, E);\n";
        s += "        highp float R = length(" + P(L.templeLeft) + " - " + P(L.templeRight) + ") * 0.6;\n";
        // angleOf negates atan because y runs down, so angles grow counter-clockwise on screen.
        // The left brow lies near plus or minus pi; wrapping keeps its angle from jumping between
        // the two. For level brows la is pi and ra is 0.
        s += "        highp float la = wrapAngle(angleOf(E, B1));\n";
        s += "        highp float ra = angleOf(E, B2);\n";
        s += "        highp float pa = angleOf(Cc, c);\n";
        s += "        highp float fa = wrapAngle(pa);\n";
        s += "        highp float ma = wrapAngle(angleOf(E, Cc));\n";
        // The two weights limit the bulge to the region above the brows: each is 0 at its brow and
        // reaches 1 at 0.7 radians above it.
        s += "        highp float left = 1.0 - smoothstep(la - 0.7, la, fa);\n";
        s += "        highp float right = smoothstep(ra, ra + 0.7, pa);\n";
        // Positions on the right half take the right brow's weight, the others the left one's. A
        // weight of 0 makes the bulge leave c unchanged.
        s += "        highp float weight = (fa < ma || (pa >= -1.5707963 && pa < 1.5707963)) ? right : "
             "left;\n";
        s += "        c = bulge(c, Cc, R, foreHeadEnlargeStrength * weight);\n";
    }
    s += "    }\n";
    s += "    }\n";
    return s;
}

}  // namespace

// The text depends on the layout alone; strengths, faces and size arrive as uniforms, so changing
// them needs no new program.
std::string FaceReshapeBase::fragmentShader(const Layout& layout) {
    std::string s =
        "varying highp vec2 uv;\n"
        "uniform sampler2D texture_d1n;\n"
        "uniform lowp float flip;\n"
        "uniform highp vec2 viewPort;\n"
        "uniform int numFaces;\n"
        "uniform highp float faceShaveStrength;\n"
        "uniform highp float faceSlimStrength;\n"
        "uniform highp float chinChangeStrength;\n"
        "uniform highp float eyeEnlargeStrength;\n"
        "uniform highp float mouthAdjustStrength;\n"
        "uniform highp float noseLengthStrength;\n"
        "uniform highp float noseWidthStrength;\n"
        "uniform highp float foreHeadEnlargeStrength;\n";
    // Arrays are declared for the maximum number of faces. A layout of 468 points and two faces
    // declares 936 vec2 elements, which count towards GL's limit on fragment uniforms.
    for (size_t f = 1; f <= layout.maxFaces; ++f) {
        const std::string K = std::to_string(f);
        s += "uniform highp vec2 landmarks" + K + "[" + std::to_string(layout.points) + "];\n";
        s += "uniform highp vec2 leftEyeCenter" + K + ";\n";
        s += "uniform highp vec2 rightEyeCenter" + K + ";\n";
        s += "uniform highp float eyeDistance" + K + ";\n";
    }
    s += kBlocks;
    s += "void main() {\n";
    // Content pixels, y down, of the upright picture.
    s += "    highp vec2 c = vec2(uv.x * viewPort.x, (1.0 - uv.y) * viewPort.y);\n";
    // Faces are warped in turn on the same c, and numFaces skips those that were not uploaded.
    for (size_t f = 1; f <= layout.maxFaces; ++f) {
        s += "    if (numFaces >= " + std::to_string(f) + ")\n";
        s += chainText(layout, static_cast<int>(f));
    }
    // Turns pixels back into texture coordinates. In a 200 by 100 viewPort, uv (0.25, 0.75)
    // becomes c = (50, 25) and, if no step moves it and flip is 1, comes back as (0.25, 0.75).
    // With flip at -1 the result is mirrored in y.
    s += "    gl_FragColor = texture2D(texture_d1n, vec2(c.x / viewPort.x,\n"
         "        (1.0 - c.y / viewPort.y) * sign(flip) + step(flip, 0.0)));\n";
    s += "}\n";
    return s;
}

// Null or empty input clears the flag but keeps the old landmarks and eye data. The last parameter
// is ignored.
void FaceReshapeBase::FaceInfo::updateLandmark(const float* values, unsigned long count, float) {
    if (count == 0 || !values) {
        valid = false;
        return;
    }
    valid = true;
    landmarks.assign(values, values + count);
    // A partial set is stored and marked valid, yet the eye centres and distance keep their former
    // values. Any full count other than kValues68 goes to the 468-point formula, so a further
    // layout needs its own branch here.
    if (count == fullCount) {
        if (fullCount == kValues68) {
            eyeCenters68(landmarks, leftEyeCenter, rightEyeCenter);
        } else {
            eyeCenters468(landmarks, leftEyeCenter, rightEyeCenter);
        }
        eyeDistance = leftEyeCenter.distance(rightEyeCenter);
    }
}

FaceReshapeBase::FaceReshapeBase(RenderLayer* layer, const Layout& layout)
    : FaceEffectBase(layer),
      mLayout(layout),
      mWarp(EffectQuad::newShader(fragmentShader(layout), EffectQuad::kPlainVertexShader)) {
    // The frame's own shader is a plain copy, which drawSelf falls back on when there are no
    // faces.
    setShader(kCopyFragment);
}

// The program is built anew because mWarp has a single owner. A new strength has to be added to
// this list too, or copies would start with its default.
FaceReshapeBase::FaceReshapeBase(const FaceReshapeBase& other)
    : FaceEffectBase(other),
      mLayout(other.mLayout),
      mWarp(EffectQuad::newShader(fragmentShader(other.mLayout), EffectQuad::kPlainVertexShader)),
      mFaceShave(other.mFaceShave),
      mEyeEnlarge(other.mEyeEnlarge),
      mChinChange(other.mChinChange),
      mFaceSlim(other.mFaceSlim),
      mMouthAdjust(other.mMouthAdjust),
      mNoseAdjust(other.mNoseAdjust),
      mNoseWidth(other.mNoseWidth),
      mForeHead(other.mForeHead) {}

// Defined here because the header only forward-declares GLShader, and unique_ptr needs the full
// type to delete it.
FaceReshapeBase::~FaceReshapeBase() = default;

// The count has to match exactly, 136 values for 68 points, because drawSelf uploads
// mLayout.points pairs from each face without checking again. The number of faces is not limited
// here.
bool FaceReshapeBase::addWholeFace(const float* values, unsigned long count) {
    if (!values || count != 2 * mLayout.points) {
        return false;
    }
    // fullCount equals the accepted count, so updateLandmark computes the eye data for each face
    // added this way.
    mFaces.emplace_back(new FaceInfo(2 * mLayout.points));
    mFaces.back()->updateLandmark(values, count, static_cast<float>(height(false)));
    return true;
}

void FaceReshapeBase::drawSelf(GLTexture input, const TimeUnit& time) {
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    if (mFaces.empty()) {
        EffectFrame::drawSelf(input, time);
        return;
    }
    Vec2i size;
    if (mParent) {
        size = mParent->layerSizeExtendData().finalSize;
    }
    // Landmarks are content pixels; the warp works in the extended area.
    const Vec2 origin = landmarkOrigin();
    // The shader has uniforms for maxFaces faces; later ones stay in the list but are not drawn.
    const size_t faces = std::min(mFaces.size(), mLayout.maxFaces);
    mQuad.draw(*mWarp, input, [&](GLShader& shader) {
        shader.setUniform2f("viewPort", static_cast<float>(size.x), static_cast<float>(size.y));
        shader.setUniform1f("faceShaveStrength", mFaceShave);
        shader.setUniform1f("faceSlimStrength", mFaceSlim);
        shader.setUniform1f("chinChangeStrength", mChinChange);
        shader.setUniform1f("eyeEnlargeStrength", mEyeEnlarge);
        shader.setUniform1f("mouthAdjustStrength", mMouthAdjust);
        // mNoseAdjust drives the nose length; the width has its own field.
        shader.setUniform1f("noseLengthStrength", mNoseAdjust);
        shader.setUniform1f("noseWidthStrength", mNoseWidth);
        shader.setUniform1f("foreHeadEnlargeStrength", mForeHead);
        std::vector<float> points;
        for (size_t f = 0; f < faces; ++f) {
            const FaceInfo& face = *mFaces[f];
            const std::string K = std::to_string(f + 1);
            // The origin is added to a copy, so the stored landmarks stay in content pixels and a
            // second draw does not shift them again. With origin (20, 10), point (100, 50) is
            // uploaded as (120, 60).
            points.assign(face.landmarks.begin(), face.landmarks.end());
            for (size_t i = 0; i + 1 < points.size(); i += 2) {
                points[i] += origin.x;
                points[i + 1] += origin.y;
            }
            shader.setUniform2fv("landmarks" + K, points.data(), static_cast<int>(mLayout.points));
            shader.setUniform2f("leftEyeCenter" + K, face.leftEyeCenter + origin);
            shader.setUniform2f("rightEyeCenter" + K, face.rightEyeCenter + origin);
            // The distance needs no shift, since moving both eyes by the same origin does not
            // change it.
            shader.setUniform1f("eyeDistance" + K, face.eyeDistance);
        }
        shader.setUniform1i("numFaces", static_cast<int>(faces));
    });
}

}  // namespace Core
}  // namespace Orvanta
