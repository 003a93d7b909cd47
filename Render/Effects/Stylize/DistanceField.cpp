/*
 * Builds a map of the distance from each pixel to the nearest edge of a shape by jump flooding.
 * draw() writes the position of each seed pixel into a texture, spreads those positions in passes
 * with halving steps, turns them into distances and can blur the result. Two textures take turns
 * as source and target, with mWriteIndex flipping after each pass, so that readTexture() names the
 * newest result. The passes draw through the borrowed current destination, which is given back and
 * cleared at the end; the map itself stays in the object's own texture.
 */
#include "Effects/Stylize/DistanceField.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Common/DestinationBorrow.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Four corners for a triangle fan, each with a position and a texture coordinate: 16 bytes a row,
// the coordinate starting at byte 8, as the attribute calls in draw() expect.
const float kVertices[16] = {
    -1, 1, 0, 1,   //
    -1, -1, 0, 0,  //
    1, -1, 1, 0,   //
    1, 1, 1, 1,    //
};

// Seeds are written as (x / 256, x mod 256, y / 256, y mod 256), divided
// by byteScale (1 for half floats, 255 for bytes). Bytes hold whole
// numbers only: a seed (a pixel centre) is moved by seedShift (0.5 for
// bytes) on writing and back on reading; (0, 0) means no seed.
const char* const kCoding =
    "uniform highp float byteScale;\n"
    "uniform highp float seedShift;\n"
    "highp vec4 encode(highp vec2 s) {\n"
    "    if (s.x == 0.0 && s.y == 0.0) {\n"
    "        return vec4(0.0);\n"
    "    }\n"
    "    s += vec2(seedShift);\n"
    "    return vec4(floor(s.x / 256.0), mod(s.x, 256.0), floor(s.y / 256.0), mod(s.y, 256.0)) / byteScale;\n"
    "}\n"
    "highp vec2 decode(highp vec4 c) {\n"
    "    if (byteScale > 1.5) {\n"
    "        c = floor(c * byteScale + 0.5);\n"
    "    }\n"
    "    highp vec2 s = vec2(c.r * 256.0 + c.g, c.b * 256.0 + c.a);\n"
    "    return (s.x == 0.0 && s.y == 0.0) ? s : s - vec2(seedShift);\n"
    "}\n";

// Locations 0 and 1 are the ones draw() feeds with vertex data and disables afterwards. The caller
// owns the shader; unprepare() deletes it.
GLShader* newShader(const char* vertex, const std::string& fragment) {
    auto* shader = new GLShader(vertex, fragment);
    shader->addAttributeBinding("position", 0);
    shader->addAttributeBinding("input_uv", 1);
    return shader;
}

}  // namespace

const char* const DistanceField::kSeedVertex =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = vec2(input_uv.x, input_uv.y * sign(flip) + step(flip, 0.0));\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

const char* const DistanceField::kPassVertex =
    "attribute vec2 position;\n"
    "attribute vec2 input_uv;\n"
    "varying highp vec2 uv;\n"
    "void main() {\n"
    "    uv = input_uv;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// Pixels with an alpha of 0.9 or more count as shape. With inner at 0 the shape's pixels are the
// seeds and distances grow outwards from it; with inner at 1 the pixels around it are the seeds
// and distances grow inwards. A pixel that is no seed writes (0, 0), which no pixel centre can
// have.
const char* const DistanceField::kSeedFragment =
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp float inner;\n"
    "void main() {\n"
    "    highp vec2 p = gl_FragCoord.xy;\n"
    "    float inShape = step(0.9, texture2D(t0, uv).a);\n"
    "    highp vec2 seed = inner < 0.5 ? p * inShape : p * (1.0 - inShape);\n"
    "    gl_FragColor = encode(seed);\n"
    "}\n";

// Looks at nine places one step apart and keeps the seed closest to this pixel. With maxLevel 3
// the steps are 8, 4 and 2. A pixel that finds nothing writes 99999; in a later pass that scores
// far above the starting best of 99999.9, so it can never beat a real seed. The factor 0.01 keeps
// the squared distances small.
const char* const DistanceField::kJumpFragment =
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform highp float level;\n"
    "uniform highp float maxLevel;\n"
    "uniform highp vec2 viewSize;\n"
    "void main() {\n"
    "    highp vec2 p = gl_FragCoord.xy;\n"
    "    highp float stepLength = pow(2.0, maxLevel - level);\n"
    "    highp float best = 99999.9;\n"
    "    highp vec2 winner = vec2(99999.0);\n"
    "    for (int y = -1; y <= 1; y++) {\n"
    "        for (int x = -1; x <= 1; x++) {\n"
    "            highp vec2 c = decode(texture2D(t0, (p + vec2(float(x), float(y)) * stepLength) / viewSize));\n"
    "            if (c.x != 0.0 && c.y != 0.0) {\n"
    "                highp vec2 d = (c - p) * 0.01;\n"
    "                highp float score = dot(d, d);\n"
    "                if (score < best) {\n"
    "                    best = score;\n"
    "                    winner = c;\n"
    "                }\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "    gl_FragColor = encode(winner);\n"
    "}\n";

// Distance to the stored seed as a share of distLimit: 10 pixels with a limit of 40 gives 0.25.
const char* const DistanceField::kDistanceFragment =
    "varying highp vec2 uv;\n"
    "uniform sampler2D t0;\n"
    "uniform highp vec2 mapSize;\n"
    "uniform highp float distLimit;\n"
    "void main() {\n"
    "    highp vec2 p = gl_FragCoord.xy;\n"
    "    highp float d = length(decode(texture2D(t0, p / mapSize)) - p) / distLimit;\n"
    "    gl_FragColor = vec4(d, d, d, 1.0);\n"
    "}\n";

DistanceField::DistanceField(RenderManager* manager) : mManager(manager) {}

DistanceField::~DistanceField() {
    unprepare();
}

// Both textures are created together, so the first id stands for the pair. The ids are zeroed so
// that a second call does nothing and draw() creates new ones.
void DistanceField::deleteTextures() {
    if (mTextures[0] != 0) {
        Driver::GL()->glDeleteTextures(2, mTextures);
    }
    mTextures[0] = mTextures[1] = 0;
}

// Returns the object to its unbuilt state: everything is zeroed after deletion, so it can be
// called repeatedly, and the next draw() builds again. The destructor calls it too, so the GL
// context has to be current when the object goes.
void DistanceField::unprepare() {
    if (mVertexBuffer != 0) {
        Driver::GL()->glDeleteBuffers(1, &mVertexBuffer);
        mVertexBuffer = 0;
    }
    deleteTextures();
    delete mSeedShader;
    delete mJumpShader;
    delete mDistanceShader;
    mSeedShader = mJumpShader = mDistanceShader = nullptr;
    delete mBlur;
    mBlur = nullptr;
    mWriteIndex = 0;
    mMapSize = Vec2i();
}

// Applies to both textures, since either may be the next source. Leaves no texture bound.
void DistanceField::setFilter(int filter) {
    OpenGLSuite* gl = Driver::GL();
    for (unsigned int texture : mTextures) {
        gl->glBindTexture(GL_TEXTURE_2D, texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void DistanceField::draw(GLTexture source, const Vec2& size, int downscale, int iterations, int type,
                         float distanceLimit, float blurScale) {
    GLFrameBufferManager* buffers = mManager ? mManager->frameBufferManager() : nullptr;
    GLRenderDestination* destination = buffers ? buffers->currentDestination() : nullptr;
    if (!destination || !mManager || source.id == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    const RenderSettings& settings = mManager->renderSettings();
    // The three programs and the blur are created together, so one test covers all four. The
    // coding text goes in front of each fragment, so that writing and reading a seed use the same
    // encode() and decode().
    if (!mSeedShader) {
        const std::string coding = kCoding;
        mSeedShader = newShader(kSeedVertex, coding + kSeedFragment);
        mJumpShader = newShader(kPassVertex, coding + kJumpFragment);
        mDistanceShader = newShader(kPassVertex, coding + kDistanceFragment);
        mBlur = new GaussianBlurEffect(mManager, false);
    }
    mWriteIndex = 0;
    // A downscale below 1 (a quality below 0) counts as 1.
    mDownscale = std::min(4, std::max(1, downscale));
    mIterations = std::min(10, std::max(1, iterations));
    // Measured in map pixels, hence the division: a limit of 80 at a downscale of 2 and a
    // resolution ratio of 1 becomes 40. The lower bound keeps the shader from dividing by zero.
    mDistanceLimit = std::max(1e-3f, settings.convertByResolutionRatio(distanceLimit) / static_cast<float>(mDownscale));
    // Rounded up so that a partly covered last row or column keeps its pixel: 1001 at a downscale
    // of 2 gives 501.
    const Vec2i reduced(static_cast<int>(std::ceil(size.x / static_cast<float>(mDownscale))),
                        static_cast<int>(std::ceil(size.y / static_cast<float>(mDownscale))));
    const Vec2i mapSize = settings.convertByResolutionRatio(reduced);
    // The last early return of draw() itself. It comes before the destination is borrowed, so
    // there is nothing to give back.
    if (mapSize.x <= 0 || mapSize.y <= 0) {
        return;
    }
    // Half floats hold the seed parts as they are and need a GL version above 2; otherwise bytes
    // are used. The two formats encode differently, so a change of format also means new textures.
    const bool halfFloat = !mForceBytes && mManager->glVersion() > 2;
    if (mapSize != mMapSize || mTextures[0] == 0 || halfFloat != mHalfFloat) {
        deleteTextures();
        for (unsigned int& texture : mTextures) {
            texture = halfFloat ? CreateTextureFloat(mapSize.x, mapSize.y, true, nullptr)
                                : CreateTexture(mapSize.x, mapSize.y, true, nullptr);
        }
        mMapSize = mapSize;
        mHalfFloat = halfFloat;
    }
    mBlur->setWidth(reduced.x);
    mBlur->setHeight(reduced.y);
    if (mVertexBuffer == 0) {
        gl->glGenBuffers(1, &mVertexBuffer);
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        gl->glBufferData(GL_ARRAY_BUFFER, sizeof(kVertices), kVertices, GL_STATIC_DRAW);
    }
    const float byteScale = mHalfFloat ? 1.0f : 255.0f;
    const float w = static_cast<float>(mMapSize.x), h = static_cast<float>(mMapSize.y);
    DestinationBorrow borrow(destination);
    // Seeds are numbers split into high and low parts, and interpolating between two of them would
    // produce positions that do not exist. This is set on each draw, because the previous one left
    // the filter linear.
    setFilter(GL_NEAREST);
    // All four components carry data, alpha included, so they must be written without blending.
    gl->glDisable(GL_BLEND);
    auto pass = [&](GLShader* shader, const std::function<void()>& uniforms) {
        // The flip at the end makes this pass's target the next pass's source. A pass without a
        // program returns before it, and readTexture() keeps naming the last finished result.
        borrow.retarget(writeTexture());
        gl->glViewport(0, 0, mMapSize.x, mMapSize.y);
        gl->glClearColor(0, 0, 0, 0);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        shader->useProgram();
        if (shader->program() == 0) {
            return;
        }
        gl->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
        shader->setAttribute2fv(0, nullptr, 16);
        shader->setAttribute2fv(1, reinterpret_cast<const float*>(8), 16);
        shader->setUniform1f("byteScale", byteScale);
        // With bytes, a pixel centre of 300.5 becomes 301 and is stored as 1 and 45; decoding
        // gives 256 + 45 - 0.5 = 300.5 again.
        shader->setUniform1f("seedShift", mHalfFloat ? 0.0f : 0.5f);
        uniforms();
        gl->glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        mWriteIndex = 1 - mWriteIndex;
    };
    pass(mSeedShader, [&] {
        mSeedShader->setUniform2f("viewSize", w, h);
        mSeedShader->setUniform1f("inner", type == kInside ? 1.0f : 0.0f);
        mSeedShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(source.id), 0);
        // Only the source picture may be stored upside down; the maps made here are read by pixel
        // position and need no flip.
        mSeedShader->setUniform1f("flip", source.flip ? -1.0f : 1.0f);
    });
    for (int level = 0; level < iterations; ++level) {
        pass(mJumpShader, [&] {
            mJumpShader->setUniform1f("level", static_cast<float>(level));
            mJumpShader->setUniform1f("maxLevel", static_cast<float>(iterations));
            mJumpShader->setUniform2f("viewSize", w, h);
            mJumpShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(readTexture()), 0);
        });
    }
    // From here on the textures serve as a smooth map. The distance pass still reads exact seeds,
    // because it samples at texel centres.
    setFilter(GL_LINEAR);
    pass(mDistanceShader, [&] {
        mDistanceShader->setUniform2f("mapSize", w, h);
        mDistanceShader->setUniform1f("distLimit", mDistanceLimit);
        mDistanceShader->setUniformTexture("t0", GL_TEXTURE_2D, static_cast<int>(readTexture()), 0);
    });
    gl->glDisableVertexAttribArray(0);
    gl->glDisableVertexAttribArray(1);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    // The distance map is both the blur's source and its final target; the other texture is handed
    // over as temporary storage.
    if (blurScale >= 1) {
        mBlur->setBlurScale(blurScale);
        mBlur->setTempTex(writeTexture(), false);
        borrow.retarget(readTexture());
        gl->glViewport(0, 0, mMapSize.x, mMapSize.y);
        GLTexture map;
        map.id = readTexture();
        mBlur->draw(map, TimeUnit(0L, 1.0));
    }
    // The viewport was set to the map's size and has to go back to the destination's. The clear
    // leaves that destination empty, since the result of draw() is the map and not a picture.
    borrow.giveBack();
    gl->glViewport(0, 0, destination->width(), destination->height());
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace Core
}  // namespace Orvanta
