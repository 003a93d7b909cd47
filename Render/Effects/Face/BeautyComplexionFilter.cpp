/*
 * Grades the colours of a picture in a single draw: levels, then a tone curve, then a tiled colour
 * lookup table. prepareForFrame decodes the two grading images into textures and has to run before
 * the first drawSelf that grades. drawSelf builds the shader and hands over to the base class,
 * whose draw calls back setUniforms to bind those textures on the units above the input's. The
 * textures belong to this object, and deleteImages resets them so that a later prepareForFrame
 * decodes them again.
 */
#include "Effects/Face/BeautyComplexionFilter.h"

#include <cstring>
#include <vector>

#include "Effects/Face/BeautyComplexionImages.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Template/base64.h"

namespace Orvanta {
namespace Core {

namespace {

// Decodes base64 PNG text into the texture; false when it does not decode.
bool decodeImage(const char* text, GLTexture* texture, Vec2i* size) {
    const size_t length = std::strlen(text);
    // Four base64 characters carry at most three bytes, so 8 characters need 6; the extra byte
    // keeps the buffer from being empty for very short text.
    std::vector<unsigned char> bytes(3 * (length / 4) + 1);
    const unsigned int count = base64_decode(text, static_cast<unsigned int>(length), bytes.data());
    int width = 0;
    int height = 0;
    // A count of 0 ends the test before any upload, and size keeps its old value on either
    // failure.
    if (count == 0 || !UpdateImageTexture(bytes.data(), count, texture, &width, &height)) {
        return false;
    }
    size->set(width, height);
    return true;
}

}  // namespace

// An inputFlip of 1 leaves y as it is, while -1 gives 1 - y, so y = 0.25 becomes 0.75.
const char* const BeautyComplexionFilter::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform lowp float inputFlip;\n"
    "varying highp vec2 textureCoordinate;\n"
    "void main() {\n"
    "    textureCoordinate = vec2(inCoords.x, inCoords.y * sign(inputFlip) + step(inputFlip, 0.0));\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// Blue picks the level and red and green the place inside its tile. A blue of 0.5 gives b15 = 7.5,
// so levels 7 and 8, at tiles (3, 1) and (0, 2), are mixed half and half. The half-texel inset
// keeps red and green between the centres of a tile's outer texels, so linear filtering does not
// reach into the next tile. The last mix starts from the curved colour, not the source, so levels
// and curve act in full at any non-zero intensity.
const char* const BeautyComplexionFilter::kFragmentShader =
    "varying highp vec2 textureCoordinate;\n"
    "uniform sampler2D inputTexture;\n"
    "uniform sampler2D grayTexture;\n"
    "uniform sampler2D lookupTexture;\n"
    "uniform lowp float lookupFlip;\n"
    "uniform highp float levelRangeInv;\n"
    "uniform highp float levelBlack;\n"
    "uniform highp float alpha;\n"
    "highp vec2 lookupAt(highp float level, highp vec2 rg) {\n"
    "    highp vec2 tile = vec2(mod(level, 4.0), floor(level / 4.0));\n"
    "    highp vec2 p = tile * 0.25 + 0.5 / 64.0 + (0.25 - 1.0 / 64.0) * rg;\n"
    "    p.y = 1.0 - p.y;\n"
    "    return vec2(p.x, p.y * sign(lookupFlip) + step(lookupFlip, 0.0));\n"
    "}\n"
    "void main() {\n"
    "    highp vec4 source = texture2D(inputTexture, textureCoordinate);\n"
    "    highp vec3 c = clamp((source.rgb - levelBlack) * levelRangeInv, 0.0, 1.0);\n"
    "    c = vec3(texture2D(grayTexture, vec2(c.r, 0.5)).r, texture2D(grayTexture, vec2(c.g, 0.5)).g,\n"
    "             texture2D(grayTexture, vec2(c.b, 0.5)).b);\n"
    "    highp float b15 = c.b * 15.0;\n"
    "    highp vec3 first = texture2D(lookupTexture, lookupAt(floor(b15), c.rg)).rgb;\n"
    "    highp vec3 second = texture2D(lookupTexture, lookupAt(ceil(b15), c.rg)).rgb;\n"
    "    highp vec3 graded = mix(first, second, fract(b15));\n"
    "    gl_FragColor = vec4(mix(c, graded, alpha), source.a);\n"
    "}\n";

BeautyComplexionFilter::BeautyComplexionFilter(RenderLayer* layer) : BeautyPass(layer) {}

BeautyComplexionFilter::BeautyComplexionFilter(RenderManager* manager, bool useNewDestination)
    : BeautyPass(manager, useNewDestination) {}

// The textures are not copied, because both destructors would then delete the same GL names.
BeautyComplexionFilter::BeautyComplexionFilter(const BeautyComplexionFilter& other)
    : BeautyPass(other), mIntensity(other.mIntensity) {}

BeautyComplexionFilter::~BeautyComplexionFilter() {
    // Deleting textures needs the GL context to be current when the filter is destroyed.
    deleteImages();
}

void BeautyComplexionFilter::deleteImages() {
    OpenGLSuite* gl = Driver::GL();
    for (GLTexture* texture : {&mCurve, &mLookup}) {
        if (texture->id != 0) {
            GLuint name = texture->id;
            gl->glDeleteTextures(1, &name);
            *texture = GLTexture();
        }
    }
    mCurveSize = Vec2i();
    mLookupSize = Vec2i();
}

void BeautyComplexionFilter::unprepare() {
    deleteImages();
    BeautyPass::unprepare();
}

void BeautyComplexionFilter::prepareForFrame(const TimeUnit& time) {
    if (mCurve.id == 0) {
        // The lookup table is decoded only after the curve has succeeded.
        const bool decoded = decodeImage(BeautyComplexionImages::kToneCurve, &mCurve, &mCurveSize) &&
                             decodeImage(BeautyComplexionImages::kLookupTable, &mLookup, &mLookupSize);
        // The flag limits the log to one message per object, and unprepare does not clear it.
        if (!decoded && !mReportedImages) {
            DNLogError("%s: the embedded grading images do not decode", matchName().c_str());
            mReportedImages = true;
        }
    }
    BeautyPass::prepareForFrame(time);
}

void BeautyComplexionFilter::drawSelf(GLTexture input, const TimeUnit& time) {
    if (mIntensity == 0) {
        passThrough(input);
        return;
    }
    // This comes first because drawPass dereferences the shader.
    buildShader(kVertexShader, kFragmentShader);
    // Three units are cleared afterwards: the input on 0, the curve on 1 and the lookup table on
    // 2.
    drawPass(input, time, 3);
    passThrough(GLTexture());
}

void BeautyComplexionFilter::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("inputFlip", inputFlip());
    bindTexture(shader, "grayTexture", mCurve.id, 1);
    bindTexture(shader, "lookupTexture", mLookup.id, 2);
    // The table has its own flip, independent of the input's.
    shader.setUniform1f("lookupFlip", EffectQuad::flipValue(mLookup));
    // 1.040816 is 255/245, so an input of 5/255 maps to 0 and 250/255 to 1; the shader clamps what
    // lies outside.
    shader.setUniform1f("levelRangeInv", 1.040816f);
    shader.setUniform1f("levelBlack", 0.01960784f);
    // The cast comes before the division, so 50 gives 0.5 and not an integer 0.
    shader.setUniform1f("alpha", static_cast<float>(mIntensity) / 100.0f);
}

}  // namespace Core
}  // namespace Orvanta
