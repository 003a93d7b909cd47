/*
 * Fades a layer out by multiplying its alpha by a value worked out from each pixel's distance to a
 * moving straight front. prepareForFrame reads the frame's parameters and, when the edge kind
 * changes or no shader exists, assembles a new fragment shader from text pieces. drawSelf then
 * sends the corner points, angle, progress and scaled sizes to that shader and draws one quad.
 * prepareForFrame has to run first, since drawSelf draws nothing without a shader.
 */
#include "Effects/Transition/LinearWipe.h"

#include "Composition/RenderEffectManager.h"
#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

// With flip 1 the y coordinate stays as it is; with -1 it becomes 1 - y, so 0.25 turns into 0.75.
// flip must not be 0, because sign(0) would give every vertex the same y.
const char* const LinearWipe::kVertexShader =
    "attribute vec3 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position.xy, 0.0, 1.0);\n"
    "}\n";

namespace {

// Distances are taken from gl_FragCoord, so startPoint, the corners, feather and featherSize all
// have to be in pixels of the drawn area.
const char* const kHeader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform highp vec2 startPoint;\n"
    "uniform highp vec4 corner;\n"
    "uniform highp vec4 corner2;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp float completion;\n"
    "uniform highp float angle;\n"
    "uniform highp float feather;\n"
    "uniform highp float featherSize;\n"
    "const highp float kDegrees = 57.29577951308232;\n"
    "highp float nrand(highp vec2 n) {\n"
    "    return fract(sin(dot(n, vec2(12.9898, 78.233))) * 43758.5453);\n"
    "}\n";

// M is the whole way the front travels across the picture, and D is its leading limit. The feather
// is added to M so that the trailing limit, D - feather, also reaches the far side at completion
// 1. With M = 1000, feather = 200 and completion 0.5, D is 600: pixels nearer than 400 are gone,
// those beyond 600 are untouched. wipeAlpha is only declared here; the piece appended after this
// text defines it.
const char* const kMain =
    // A feather below 1 px is a hard edge.
    "highp float edge(highp float lo, highp float hi, highp float x) {\n"
    "    return feather >= 1.0 ? smoothstep(lo, hi, x) : step(hi, x);\n"
    "}\n"
    "highp float wipeAlpha(highp float d, highp float D, highp float a);\n"
    "void main() {\n"
    "    highp float a = angle * 0.017453292519943;\n"
    "    highp vec2 on = vec2(sin(a), cos(a));\n"
    "    highp float M = pointToLineLength(corner.xy, vec2(0.0), on) +\n"
    "                    pointToLineLength(corner.zw, vec2(0.0), on);\n"
    "    highp float d = pointToLineLength(gl_FragCoord.xy, startPoint, startPoint + on);\n"
    "    highp float D = (M + feather) * completion;\n"
    "    vec4 color = texture2D(t0, uv);\n"
    "    gl_FragColor = vec4(color.rgb, color.a * wipeAlpha(d, D, a));\n"
    "}\n";

const char* const kSmoothPiece =
    "highp float wipeAlpha(highp float d, highp float D, highp float a) {\n"
    "    return edge(D - feather, D, d);\n"
    "}\n";

// Every pixel of a band uses the band's centre c, so the band thins evenly from both sides. With s
// = 20 and d = 47, c is 50 and the half width r goes from 0 to 10. The last line keeps everything
// past D solid; without it the one-pixel soft rims of full bands would show as seams in the
// untouched picture.
const char* const kBandsPiece =
    "highp float wipeAlpha(highp float d, highp float D, highp float a) {\n"
    "    highp float s = featherSize;\n"
    "    highp float c = d - mod(d, s) + s * 0.5;\n"
    "    highp float r = s * 0.5 * edge(D - feather, D, c);\n"
    "    highp float band = 1.0 - smoothstep(r - 1.0, r, abs(d - c));\n"
    "    return max(band, step(D, d));\n"
    "}\n";

// The cell of (d, d2), d2 measured across the front from the second
// diagonal's start.
const char* const kCellsHead =
    "highp float cellAlpha(highp vec2 p, highp vec2 c, highp float r);\n"
    "highp float wipeAlpha(highp float d, highp float D, highp float a) {\n"
    "    highp float s = featherSize;\n"
    "    highp vec2 on2 = vec2(cos(a), -sin(a));\n"
    "    highp float d2 = pointToLineLength(gl_FragCoord.xy, corner2.xy, corner2.xy + on2);\n"
    "    highp vec2 p = vec2(d, d2);\n"
    "    highp vec2 c = p - mod(p, vec2(s)) + s * 0.5;\n"
    "    highp float r = s * 0.5 * edge(D - feather, D, c.x);\n"
    "    return max(cellAlpha(p, c, r), step(D, d));\n"
    "}\n";

// The two axis masks are multiplied, so a pixel has to lie within r of the centre both along and
// across the wipe direction.
const char* const kSquaresPiece =
    "highp float cellAlpha(highp vec2 p, highp vec2 c, highp float r) {\n"
    "    return (1.0 - smoothstep(r - 1.0, r, abs(p.x - c.x))) * (1.0 - smoothstep(r - 1.0, r, abs(p.y - c.y)));\n"
    "}\n";

// A full dot has radius s / 2 and leaves the corners of its cell empty; step(D, d) in wipeAlpha
// fills them once the cell is past the front.
const char* const kDotsPiece =
    "highp float cellAlpha(highp vec2 p, highp vec2 c, highp float r) {\n"
    "    return 1.0 - smoothstep(r - 1.0, r, length(p - c));\n"
    "}\n";

}  // namespace

LinearWipe::FeatherType LinearWipe::pieceFor(int featherType) {
    switch (featherType) {
        case kBands:
            return kBands;
        case kSquares:
            return kSquares;
        case kDots:
            return kDots;
        // Also catches the -1 that mFeatherType holds before the first load.
        default:
            return kSmooth;
    }
}

// The order matters because GLSL needs a function declared before its use: the distance helper
// precedes kMain, and kCellsHead declares cellAlpha before calling it.
std::string LinearWipe::fragmentShader(FeatherType piece) {
    std::string text = std::string(kHeader) + WipeCorner::kPointToLineLength + kMain;
    switch (piece) {
        case kBands:
            return text + kBandsPiece;
        case kSquares:
            return text + kCellsHead + kSquaresPiece;
        case kDots:
            return text + kCellsHead + kDotsPiece;
        default:
            return text + kSmoothPiece;
    }
}

LinearWipe::LinearWipe(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Linear_Wipe") {}

LinearWipe::LinearWipe(const LinearWipe& other) : GeneralEffectBase(other) {
    // The parameter pointers start as null in the copy and are bound here. The base constructor
    // cannot do it, as virtual calls made there do not reach this class.
    LinearWipe::loadParams();
}

LinearWipe::~LinearWipe() = default;

void LinearWipe::loadFromJson(const rapidjson::Value& json, Config* config) {
    GeneralEffectBase::loadFromJson(json, config);
}

void LinearWipe::loadParams() {
    mProgressParam = bindParam(std::string("Progress"));
    mAngleParam = bindParam(std::string("Angle"));
    mFeatherParam = bindParam(std::string("Feather"));
    mFeatherTypeParam = bindParam(std::string("Feather Type"));
    mShapeSizeParam = bindParam(std::string("Shape Size"));
}

void LinearWipe::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    GeneralEffectParam1::LoadParamValueForFrame(mProgressParam, frame, &mCompletion, true);
    GeneralEffectParam1::LoadParamValueForFrame(mAngleParam, frame, &mAngle);
    GeneralEffectParam1::LoadParamValueForFrame(mFeatherParam, frame, &mFeather);
    GeneralEffectParam1::LoadParamValueForFrame(mShapeSizeParam, frame, &mShapeSize);
    const bool changed = GeneralEffectParam1::LoadParamValueForFrame(mFeatherTypeParam, frame, &mFeatherType, true);
    // The feather type has to be loaded before this point, since buildShader picks the piece from
    // it. A change between two values that both mean smooth still rebuilds.
    if (changed || !mShader) {
        buildShader();
    }
    GeneralEffectBase::prepareForFrame(time);
}

void LinearWipe::buildShader() {
    // The old shader goes first, because mShader is overwritten below.
    deleteShader();
    mBuiltPiece = pieceFor(mFeatherType);
    mShader = BlurPassSupport::newShader(kVertexShader, fragmentShader(mBuiltPiece));
    ++mBuilds;
}

void LinearWipe::unprepare() {
    deleteShader();
    mQuad.release();
    mFeatherType = -1;
}

GLTexture LinearWipe::getOutputTexture() {
    return GeneralEffectBase::getOutputTexture();
}

int LinearWipe::scaleInt(int pixels) const {
    RenderManager* manager = ratioManager();
    return manager ? manager->renderSettings().convertByResolutionRatio(pixels) : pixels;
}

float LinearWipe::appliedFeather() const {
    const float feather = static_cast<float>(scaleInt(mFeather));
    // The 0 agrees with the shader's own test for a hard edge and keeps a negative feather from
    // shortening the front's travel.
    return feather >= 1.0f ? feather : 0.0f;
}

float LinearWipe::appliedShapeSize() const {
    const float size = static_cast<float>(scaleInt(mShapeSize));
    // The shader takes mod(d, s), which is undefined for a size of 0, the default of mShapeSize.
    return size >= 1.0f ? size : 1.0f;
}

void LinearWipe::calculateCorner(float degrees, const Vec2i& size, const std::string& startName,
                                 const std::string& cornerName, const std::string& corner2Name) {
    WipeCorner::write(mShader, degrees, size, WipeCorner::kFromTopTurningRight, startName, cornerName, corner2Name);
}

void LinearWipe::drawSelf(GLTexture input, const TimeUnit&) {
    // At progress 0 nothing is wiped, so the input can go on without a draw.
    if (input.id == 0 || mCompletion == 0.0f) {
        passThrough(input);
        return;
    }
    if (!mShader) {
        return;
    }
    const Vec2i size = workingSize();
    mQuad.create();
    // The program has to be in use before the corner points and the other uniforms are written.
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    BlurPassSupport::bindQuad(*mShader, mQuad.buffer());
    // The angle is negated here and again for "angle" below. Both must have the same sign, or the
    // start point would belong to a different front than the direction the shader measures with.
    calculateCorner(-mAngle, size, "startPoint", "corner", "corner2");
    mShader->setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
    mShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    mShader->setUniform1f("flip", EffectQuad::flipValue(input));
    mShader->setUniform1f("completion", mCompletion);
    mShader->setUniform1f("angle", -mAngle);
    mShader->setUniform1f("feather", appliedFeather());
    mShader->setUniform1f("featherSize", appliedShapeSize());
    mQuad.drawFan();
    BlurPassSupport::unbindQuad(*mShader);
    Driver::GL()->glBindVertexArray(0);
    // An empty texture is handed on instead of the input, because this frame's result has been
    // drawn.
    passThrough(GLTexture());
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(LinearWipeHelper, "DN_Linear_Wipe", Orvanta::Core::LinearWipe)
