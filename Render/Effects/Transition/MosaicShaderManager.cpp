/*
 * Generates and caches the shaders that break a picture into coloured cells and make those cells
 * vanish by chance or along a moving front. A key of cell shape, transition kind and feather flag
 * selects the text pieces, so each program holds just the branches it needs. getShader looks the
 * key up and, on a miss, has createShader build a program from fragmentShader's text. The cache
 * owns its keys and shaders through raw pointers, so what getShader returns is valid until
 * purgeAllShaders or destruction.
 */
#include "Effects/Transition/MosaicShaderManager.h"

#include "Effects/Common/BlurPassSupport.h"
#include "Effects/Common/EffectQuad.h"
#include "Effects/Transition/WipeCorner.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// CellSample carries one cell's result to main: lookup is where the colour is read, and center is
// the point that decides when the cell vanishes.
const char* const kHeader =
    "varying highp vec2 uv;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp float fadePercent;\n"
    "uniform highp float sizeRandomSeed;\n"
    "uniform highp float dissolveRandomSeed;\n"
    "uniform highp float dissolveTransitionPercent;\n"
    "uniform highp float linearTransitionAngle;\n"
    "uniform highp vec2 linearTransitionStartPoint;\n"
    "uniform highp vec4 linearTransitionCorner;\n"
    "uniform highp float maxSideLength;\n"
    "uniform highp float sizeLevel;\n"
    "uniform highp float sizeRandomLimit;\n"
    "uniform highp float dissolveFeather;\n"
    "uniform highp float useAlpha;\n"
    "uniform highp vec2 normalBlockSize;\n"
    "uniform highp vec2 maxBlockSize;\n"
    "uniform highp vec2 texSize;\n"
    "struct CellSample {\n"
    "    highp vec2 pixel;\n"
    "    highp vec2 lookup;\n"
    "    highp vec2 gridId;\n"
    "    highp vec4 color;\n"
    "    highp vec2 center;\n"
    "    highp vec2 size;\n"
    "};\n";

// Random values depend on a cell's grid id or centre, so all pixels of a cell agree. cellSize
// first lets a share sizeRandomLimit of the largest blocks through, then tries sizes from large to
// small, each half the one before, and takes one when its number is at least 0.5. The first test
// and level 0 use the same number, so the largest size needs a value from 0.5 up to
// sizeRandomLimit. The loop bound is a constant because GLSL ES 1.00 asks for one; sizeLevel ends
// it earlier. linearTransitionAngle is in radians.
const char* const kFunctions =
    "highp float nrand(highp vec2 n) {\n"
    "    return fract(sin(dot(n, vec2(12.9898, 78.233))) * 43758.5453);\n"
    "}\n"
    "highp float rand(highp vec2 c) {\n"
    "    return nrand(c + 0.07 * fract(0.12 * sizeRandomSeed));\n"
    "}\n"
    "highp float rand2(highp vec2 c) {\n"
    "    return nrand(c + 0.07 * fract(0.34 * dissolveRandomSeed));\n"
    "}\n"
    // 1 when v < p.
    "highp float fastPercentFilter(highp float v, highp float p) {\n"
    "    return 1.0 - step(p, v);\n"
    "}\n"
    "highp float projectLength(highp vec2 P, highp vec2 P0, highp vec2 P1) {\n"
    "    return pointToLineLength(P, P0, P1);\n"
    "}\n"
    "highp mat2 rotate(highp float a) {\n"
    "    return mat2(cos(a), -sin(a), sin(a), cos(a));\n"
    "}\n"
    "highp vec2 clampCenter(highp vec2 c) {\n"
    "    return clamp(c, vec2(1.0), texSize - 1.0);\n"
    "}\n"
    "highp vec2 gridId(highp vec2 p, highp vec2 B, highp float level) {\n"
    "    return floor(p / B) * pow(10.0, level);\n"
    "}\n"
    "highp vec4 cellColor(highp vec2 location) {\n"
    "    return texture2D(videoTexture, location / texSize);\n"
    "}\n"
    // The cell size of p: normal, or one of up to five larger levels.
    "highp vec2 cellSize(highp vec2 p) {\n"
    "    highp vec2 B = normalBlockSize;\n"
    "    if (sizeRandomLimit > 0.0 &&\n"
    "        fastPercentFilter(rand(gridId(p, maxBlockSize, sizeLevel)), sizeRandomLimit) > 0.5) {\n"
    "        for (int g = 0; g < 5; ++g) {\n"
    "            highp float level = float(g);\n"
    "            if (level >= sizeLevel) {\n"
    "                break;\n"
    "            }\n"
    "            highp vec2 Bg = maxBlockSize / pow(2.0, level);\n"
    "            if (rand(gridId(p, Bg, sizeLevel - level)) >= 0.5) {\n"
    "                B = Bg;\n"
    "                break;\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    return B;\n"
    "}\n"
    "highp float linearFront(highp vec2 C, out highp float m) {\n"
    "    highp vec2 on = rotate(-linearTransitionAngle) * vec2(0.0, 1.0);\n"
    "    m = projectLength(linearTransitionCorner.xy, vec2(0.0), on) +\n"
    "        projectLength(linearTransitionCorner.zw, vec2(0.0), on);\n"
    "    return projectLength(C, linearTransitionStartPoint, linearTransitionStartPoint + on);\n"
    "}\n";

// Each function returns 1 while the cell is still shown. With m = 1000 and d = 300 a cell stays
// until the progress reaches 0.3. Radial out clears the centre first; radial in shows cells while
// r / maxSideLength is at most 1 - progress, so the rim goes first.
const char* const kPlainTransitions =
    "highp float linearTransition(highp vec2 C) {\n"
    "    highp float m;\n"
    "    highp float d = linearFront(C, m);\n"
    "    return fastPercentFilter(dissolveTransitionPercent, d / m);\n"
    "}\n"
    "highp float radialOutTransition(highp vec2 C) {\n"
    "    highp float r = distance(C, 0.5 * texSize);\n"
    "    return fastPercentFilter(dissolveTransitionPercent, r / maxSideLength);\n"
    "}\n"
    "highp float radialInTransition(highp vec2 C) {\n"
    "    highp float r = distance(C, 0.5 * texSize);\n"
    "    return 1.0 - fastPercentFilter(1.0 - dissolveTransitionPercent, r / maxSideLength);\n"
    "}\n";

// A random share of the feather is added to each cell's distance, which scatters the cells near
// the front. For m = 800 and feather 200, D is 1000; at progress 0.5 cells nearer than 300 are
// gone, those from 500 on remain, and those between go by chance. Counting the feather in D lets
// even the farthest cell vanish by progress 1.
const char* const kFeatheredTransitions =
    "highp float linearTransition(highp vec2 C) {\n"
    "    highp float m;\n"
    "    highp float d = linearFront(C, m);\n"
    "    highp float D = m + dissolveFeather;\n"
    "    return 1.0 - fastPercentFilter(rand2(C) * dissolveFeather / D, dissolveTransitionPercent - d / D);\n"
    "}\n"
    "highp float radialOutTransition(highp vec2 C) {\n"
    "    highp float r = distance(C, 0.5 * texSize);\n"
    "    highp float D = maxSideLength + dissolveFeather;\n"
    "    return 1.0 - fastPercentFilter(rand2(C) * dissolveFeather / D, dissolveTransitionPercent - r / D);\n"
    "}\n"
    "highp float radialInTransition(highp vec2 C) {\n"
    "    highp float r = distance(C, 0.5 * texSize);\n"
    "    highp float D = maxSideLength + dissolveFeather;\n"
    "    return fastPercentFilter(rand2(C) * dissolveFeather / D, (1.0 - dissolveTransitionPercent) - r / D);\n"
    "}\n";

// For a size of 40 and p.x = 95 the offset is 15, so the colour is read at the cell's middle, 100.
// A border cell's middle can lie outside the picture: center is clamped so that its distance stays
// in the transition's range, while the colour lookup is left to the texture's wrap mode.
const char* const kSquareCell =
    "CellSample squareCell(highp vec2 p) {\n"
    "    CellSample s;\n"
    "    s.pixel = p;\n"
    "    s.size = cellSize(p);\n"
    "    s.gridId = floor(p / s.size);\n"
    "    highp vec2 o = mod(p, s.size);\n"
    "    s.lookup = p - o + 0.5 * s.size;\n"
    "    s.center = clampCenter(s.lookup);\n"
    "    s.color = cellColor(s.lookup);\n"
    "    return s;\n"
    "}\n";

// Shearing turns slanted cells into upright rectangles, which a diagonal splits into two
// triangles, each with one sample point near its middle. With 40 by 40 cells, p = (10, 20) becomes
// q = (20, 20), takes the offset (27, 15) and reads at (19.5, 15) after unshearing. The way in
// uses maxBlockSize and the way back the cell's own size, so both need the same width to height
// ratio; halving keeps it.
const char* const kTriangleCell =
    "highp vec2 shear(highp vec2 q, highp vec2 B) {\n"
    "    return vec2(q.x + 0.5 * B.x / B.y * q.y, q.y);\n"
    "}\n"
    "highp vec2 unshear(highp vec2 q, highp vec2 B) {\n"
    "    return vec2(q.x - 0.5 * B.x / B.y * q.y, q.y);\n"
    "}\n"
    "CellSample triangleCell(highp vec2 p) {\n"
    "    CellSample s;\n"
    "    highp vec2 q = shear(p, maxBlockSize);\n"
    "    s.pixel = q;\n"
    "    s.size = cellSize(q);\n"
    "    s.gridId = floor(q / s.size);\n"
    "    highp vec2 o = mod(q, s.size);\n"
    // o.x / o.y >= B.x / B.y without dividing by o.y.
    "    highp vec2 inside = o.x * s.size.y >= s.size.x * o.y ? vec2(0.675, 0.375) * s.size\n"
    "                                                           : vec2(0.32, 0.625) * s.size;\n"
    "    s.lookup = unshear(q - o + inside, s.size);\n"
    "    s.center = clampCenter(s.lookup);\n"
    "    s.color = cellColor(s.lookup);\n"
    "    return s;\n"
    "}\n";

// Writes the function that gives a cell's visibility. The call names a function from the
// transition text, so that text must come earlier in the program. Without a known kind only the
// random fade remains.
std::string dissolveFunction(int transitionType) {
    std::string call;
    switch (transitionType) {
        case 1:
            call = "    a *= linearTransition(C);\n";
            break;
        case 2:
            call = "    a *= radialInTransition(C);\n";
            break;
        case 3:
            call = "    a *= radialOutTransition(C);\n";
            break;
        default:
            break;
    }
    // A cell drops out when its random number is below fadePercent, so 0.3 removes roughly three
    // cells in ten.
    return "highp float dissolve(highp vec2 C) {\n"
           "    highp float a = 1.0 - fastPercentFilter(rand2(C), fadePercent);\n" +
           call +
           "    return a;\n"
           "}\n";
}

}  // namespace

std::string MosaicShaderManager::fragmentShader(const MosaicRenderParam& param) {
    std::string text = std::string(kHeader) + WipeCorner::kPointToLineLength + kFunctions;
    // Both texts define the same three function names, so exactly one of them may be added.
    text += param.featherEnabled ? kFeatheredTransitions : kPlainTransitions;
    text += dissolveFunction(param.transitionType);
    std::string cell;
    if (param.shapeType == 1) {
        text += kSquareCell;
        cell = "squareCell";
    } else if (param.shapeType == 2) {
        text += kTriangleCell;
        cell = "triangleCell";
    }
    // p is in whole pixels, as the cell functions expect. useAlpha chooses what a vanished cell
    // leaves behind: 0 the picture itself, 1 transparent black.
    text +=
        "void main() {\n"
        "    highp vec2 p = floor(uv * texSize);\n"
        "    highp vec4 base = texture2D(videoTexture, uv);\n"
        "    highp vec4 result = mix(base, vec4(0.0), useAlpha);\n";
    // With an unknown shape no cell function exists to call, and the background is the whole
    // result.
    if (!cell.empty()) {
        // A dissolve of 0 brings the cell's alpha to 0, so the mix leaves the background as it
        // was.
        text += "    CellSample s = " + cell +
                "(p);\n"
                "    highp vec4 c = s.color;\n"
                "    c.a *= dissolve(s.center);\n"
                "    result = mix(result, c, c.a);\n";
    }
    text +=
        "    gl_FragColor = result;\n"
        "}\n";
    return text;
}

MosaicShaderManager::~MosaicShaderManager() {
    purgeAllShaders();
}

// A linear search compares keys by value, so the caller's param may be a temporary. The caller
// must not delete the returned shader.
GLShader* MosaicShaderManager::getShader(const MosaicRenderParam& param) {
    for (const auto& entry : mShaders) {
        if (entry.second && *entry.first == param) {
            return entry.second;
        }
    }
    GLShader* shader = createShader(param);
    // The key is copied because the cache outlives the caller's reference.
    mShaders.emplace_back(new MosaicRenderParam(param), shader);
    return shader;
}

// The result is not entered in the cache; getShader does that itself.
GLShader* MosaicShaderManager::createShader(const MosaicRenderParam& param) {
    return BlurPassSupport::newShader(EffectQuad::kUvVertexShader, fragmentShader(param));
}

void MosaicShaderManager::purgeAllShaders() {
    for (auto& entry : mShaders) {
        delete entry.first;
        delete entry.second;
    }
    // Clearing drops the deleted pointers, so a later getShader starts afresh and a second purge,
    // such as the destructor's, finds nothing.
    mShaders.clear();
}

}  // namespace Core
}  // namespace Orvanta
