/*
 * Generates the GLSL of a bilateral filter and runs its two-stage form. An effect builds its block
 * program by calling writeBlockStart, writePixelSums and writeWindow in that order, since each
 * uses names the one before declared; writePixelWindow serves a single-pass shader instead. At run
 * time draw renders that program into a half-size float target through the caller's callback, then
 * unpacks the result over the output with its own shader. The target is kept between calls and
 * made again only when the size changes.
 */
#include "Effects/Common/BlockBilateralPass.h"

#include "Effects/Common/EffectQuad.h"
#include "Effects/Common/GaussianKernel.h"
#include "GL/Driver.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// Spreads the packed blocks over the output; alpha is the input's.
const char* const kUnpackShader =
    "#version 300 es\n"
    "in highp vec2 textureCoords;\n"
    "out vec4 colour;\n"
    "uniform highp sampler2D blocks;\n"
    "uniform sampler2D videoTexture;\n"
    "uniform highp vec2 viewSize;\n"
    "uniform highp vec2 blockSize;\n"
    "uniform lowp float inputFlip;\n"
    "void main() {\n"
    "    highp vec2 pixel = floor(textureCoords * viewSize);\n"
    "    highp vec2 block = floor(pixel * 0.5);\n"
    "    highp vec2 odd = pixel - block * 2.0;\n"
    "    highp vec4 channels = texture(blocks, (block + 0.5) / blockSize);\n"
    "    highp float value = dot(channels, vec4((1.0 - odd.x) * (1.0 - odd.y), odd.x * (1.0 - odd.y),\n"
    "                                        (1.0 - odd.x) * odd.y, odd.x * odd.y));\n"
    "    highp float high = floor(value / 65536.0);\n"
    "    highp float middle = floor(value / 256.0);\n"
    "    vec3 rgb = vec3(high, middle - high * 256.0, value - middle * 256.0) / 255.0;\n"
    "    highp vec2 at = pixel + 0.5;\n"
    "    if (inputFlip <= 0.0) {\n"
    "        at.y = viewSize.y - at.y;\n"
    "    }\n"
    "    colour = vec4(rgb, texture(videoTexture, at / viewSize).a);\n"
    "}\n";

// A float RGBA texture for the packed blocks, read nearest (a packed value
// must not be filtered); 0 when the size is refused.
unsigned int createBlockTexture(int width, int height) {
    if (!TextureSizeSupported(width, height)) {
        return 0;
    }
    OpenGLSuite* gl = Driver::GL();
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Full 32-bit floats are needed: the largest packed value, 255 * 65536 + 255 * 256 + 255 =
    // 16777215, takes all 24 bits of precision. No pixels are uploaded, as the block stage fills
    // the texture.
    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    // The default minifying filter expects mipmaps, and this texture has none, so without this
    // line it would be incomplete and could not be sampled.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

}  // namespace

const char* const BlockBilateralPass::kVertexShader =
    "#version 300 es\n"
    "in vec2 position;\n"
    "in vec2 inCoords;\n"
    "out highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

void BlockBilateralPass::writeBlockStart(std::ostringstream& text, const std::string& sampler) {
    // With a width of 101 there are 51 blocks; a fragment in block 3 has textureCoords.x = 3.5 /
    // 51, giving first.x = 6.5, the centre of pixel 6. For a negative flip the first row is
    // viewSize.y - 0.5 and down is -1, so rows run the other way. At an odd size the last block's
    // second column lies past the edge; the unpacking stage does not pick those channels, because
    // no output pixel maps to them.
    text << "    highp vec2 texel = 1.0 / viewSize;\n"
            "    highp float down = sign(flip);\n"
            "    // The block from the varying: gl_FragCoord may carry too few bits.\n"
            "    highp vec2 blocks = floor((viewSize + 1.0) * 0.5);\n"
            "    highp vec2 first = floor(textureCoords * blocks) * 2.0 + 0.5;\n"
            "    if (flip <= 0.0) {\n"
            "        first.y = viewSize.y - first.y;\n"
            "    }\n"
         << "    vec4 c0 = texture(" << sampler << ", first * texel);\n"
         << "    vec4 c1 = texture(" << sampler << ", vec2(first.x + 1.0, first.y) * texel);\n"
         << "    vec4 c2 = texture(" << sampler << ", vec2(first.x, first.y + down) * texel);\n"
         << "    vec4 c3 = texture(" << sampler << ", vec2(first.x + 1.0, first.y + down) * texel);\n";
}

// Splits the range exponent s * |cc - c|^2 for each pixel: towards holds -2 * s * c, to be dotted
// with each read cc, and own holds s * |c|^2. A rangeScale of -8 gives towards = 16 * c and own =
// -8 * |c|^2. The scale has to be negative for the weight to fall with colour distance.
void BlockBilateralPass::writePixelSums(std::ostringstream& text, double rangeScale) {
    for (int pixel = 0; pixel < 4; ++pixel) {
        text << "    vec3 sum" << pixel << " = vec3(0.0);\n"
             << "    float Z" << pixel << " = 0.0;\n"
             << "    vec3 towards" << pixel << " = c" << pixel << ".rgb * "
             << GaussianKernel::glslFloat(-2 * rangeScale) << ";\n"
             << "    float own" << pixel << " = dot(c" << pixel << ".rgb, c" << pixel << ".rgb) * "
             << GaussianKernel::glslFloat(rangeScale) << ";\n";
    }
}

// Column i of the window, from the block's first column: the block's left
// pixels (0 and 2) see it at column offset i, its right pixels (1 and 3)
// at i - 1; a column outside a pixel's kernel weighs nothing for it. A
// tap's exponent is written out from |cc - c|^2 = |cc|^2 - 2 cc.c + |c|^2:
// the tap's part is shared by the pixels, each pixel's part is a constant
// per column.
void BlockBilateralPass::writeWindow(std::ostringstream& text, int k, double rangeScale, double spatialScale,
                                     const std::string& sampler, const char* indent) {
    const std::string spatial = GaussianKernel::glslFloat(spatialScale);
    // Two neighbouring kernels of 2k + 1 columns together span 2k + 2. For k = 2 the loop runs
    // from -2 to 3: the left pixels use -2 to 2, the right ones -1 to 3.
    text << indent << "for (int i = -" << k << "; i <= " << k + 1 << "; ++i) {\n"
         << indent << "    highp float x = (first.x + float(i)) * texel.x;\n";
    // One comparison per pixel is enough, as the loop's own limits bound the other side. Outside
    // the kernel the exponent becomes -1.0e4 instead of branching around the sums.
    for (int pixel = 0; pixel < 4; ++pixel) {
        const bool isLeft = pixel % 2 == 0;
        text << indent << "    float column" << pixel << " = " << (isLeft ? "i <= " : "i >= ")
             << (isLeft ? k : 1 - k) << " ? own" << pixel << " + float("
             << (isLeft ? "i * i" : "(i - 1) * (i - 1)") << ") * " << spatial << " : -1.0e4;\n";
    }
    // Rows are unrolled while the text is written, each in its own braces so that cc and tap can
    // be declared again. With k = 2 the 6 x 6 joint window costs 36 reads for four pixels, against
    // 100 for four separate 5 x 5 kernels.
    for (int row = -k; row <= k + 1; ++row) {
        text << indent << "    {\n"
             << indent << "        vec3 cc = texture(" << sampler << ", vec2(x, (first.y + "
             << GaussianKernel::glslFloat(row) << " * down) * texel.y)).rgb;\n"
             << indent << "        float tap = dot(cc, cc) * " << GaussianKernel::glslFloat(rangeScale)
             << ";\n";
        // The tap's part with the row's spatial term, for the lower and the
        // upper row of the block.
        for (int half = 0; half < 2; ++half) {
            // j is the row's distance from the block's lower (half 0) or upper (half 1) row. With
            // k = 2, row -2 is out of reach of the upper row and row 3 of the lower, so only one
            // of tap0 and tap1 is declared there.
            const int j = row - half;
            if (j >= -k && j <= k) {
                text << indent << "        float tap" << half << " = tap + "
                     << GaussianKernel::glslFloat(spatialScale * j * j) << ";\n";
            }
        }
        for (int pixel = 0; pixel < 4; ++pixel) {
            const int j = row - pixel / 2;
            // This range test must agree with the one that declares tap0 and tap1, or the shader
            // would name an undeclared variable. Rows are dropped here while generating; columns
            // are dropped in the shader by their exponent.
            if (j < -k || j > k) {
                continue;
            }
            // The three parts add up to rangeScale * |cc - c|^2 + spatialScale * (dx^2 + dy^2), dx
            // and dy being the read's offset from the pixel.
            text << indent << "        {\n"
                 << indent << "            float factor = fastExp2(dot(cc, towards" << pixel << ") + (tap"
                 << pixel / 2 << " + column" << pixel << "));\n"
                 << indent << "            Z" << pixel << " += factor;\n"
                 << indent << "            sum" << pixel << " += factor * cc;\n"
                 << indent << "        }\n";
        }
        text << indent << "    }\n";
    }
    text << indent << "}\n";
}

void BlockBilateralPass::writePixelWindow(std::ostringstream& text, int k, const std::string& bound,
                                          double rangeScale, double spatialScale, const std::string& sampler,
                                          const std::string& origin, const std::string& centre,
                                          const char* indent) {
    // Only adds to sum and Z, so the caller's text must declare both beforehand. bound is pasted
    // in as GLSL text and limits the columns alone; the rows are fixed by k. When centre is the
    // colour read at origin, the middle read weighs exp2(0) = 1, which keeps Z from being zero in
    // the final division.
    text << indent << "for (int i = -" << bound << "; i <= " << bound << "; ++i) {\n"
         << indent << "    highp float x = " << origin << ".x + float(i) * texel.x;\n"
         << indent << "    float column = float(i * i) * " << GaussianKernel::glslFloat(spatialScale)
         << ";\n";
    for (int j = -k; j <= k; ++j) {
        text << indent << "    {\n"
             << indent << "        vec3 cc = texture2D(" << sampler << ", vec2(x, " << origin << ".y + "
             << GaussianKernel::glslFloat(j) << " * texel.y)).rgb;\n"
             << indent << "        vec3 d = cc - " << centre << ";\n"
             << indent << "        float factor = exp2(dot(d, d) * " << GaussianKernel::glslFloat(rangeScale)
             << " + (column + " << GaussianKernel::glslFloat(spatialScale * j * j) << "));\n"
             << indent << "        Z += factor;\n"
             << indent << "        sum += factor * cc;\n"
             << indent << "    }\n";
    }
    text << indent << "}\n";
}

BlockBilateralPass::BlockBilateralPass() = default;

BlockBilateralPass::~BlockBilateralPass() = default;

void BlockBilateralPass::release() {
    // The next draw builds the target again because mBlocks is null. mRefused is kept, so a target
    // once refused is not tried again.
    mBlocks.reset();
}

bool BlockBilateralPass::draw(GLTexture input, Vec2i size, unsigned int nearestSampler, EffectQuad& quad,
                              const std::function<bool()>& drawBlock) {
    OpenGLSuite* gl = Driver::GL();
    // Rounded up so that an odd last column or row still has a block: 101 x 50 gives 51 x 25.
    const int width = (size.x + 1) / 2;
    const int height = (size.y + 1) / 2;
    if (nearestSampler == 0 || mRefused) {
        return false;
    }
    // The block stage changes both the framebuffer and the viewport, so the caller's are saved
    // here for the second stage to draw into.
    GLint framebuffer = 0;
    GLint viewport[4] = {0, 0, 0, 0};
    gl->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    gl->glGetIntegerv(GL_VIEWPORT, viewport);
    if (!mBlocks || mBlocks->width() != width || mBlocks->height() != height) {
        mBlocks.reset();
        const unsigned int texture = createBlockTexture(width, height);
        if (texture == 0) {
            return false;
        }
        mBlocks.reset(new GLRenderDestination(width, height, static_cast<int>(texture), true));
        gl->glBindFramebuffer(GL_FRAMEBUFFER, mBlocks->framebuffer());
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // Rendering to 32-bit float textures is not guaranteed by OpenGL ES 3.0, so support is
        // found by asking whether the framebuffer is complete. The answer is remembered for this
        // object's lifetime.
        mRefused = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE;
        // Restored before the result is tested, so the early return also leaves the caller's
        // target bound.
        gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
        if (mRefused) {
            mBlocks.reset();
            return false;
        }
    }
    mBlocks->bindDestination();
    // A sampler object overrides the filtering set on the texture itself, which gives nearest
    // reads without altering the input's own parameters.
    gl->glBindSampler(0, nearestSampler);
    const bool drawn = drawBlock();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    gl->glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // The unpacking program is built on first need, and only after a block stage that drew.
    if (!mUnpack && drawn) {
        mUnpack.reset(EffectQuad::newShader(kUnpackShader, kVertexShader));
    }
    GLTexture blocks;
    blocks.id = mBlocks->texture();
    // drawn is tested first because mUnpack may still be null when the block stage drew nothing.
    const bool spread =
        drawn &&
        quad.draw(
            *mUnpack, blocks,
            [&](GLShader& shader) {
                // The input goes to unit 1 for its alpha, with the nearest sampler there too,
                // while blocks is the quad's main texture.
                shader.setUniformTexture("videoTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 1);
                gl->glBindSampler(1, nearestSampler);
                gl->glActiveTexture(GL_TEXTURE0);
                shader.setUniform2f("viewSize", static_cast<float>(size.x), static_cast<float>(size.y));
                shader.setUniform2f("blockSize", static_cast<float>(width), static_cast<float>(height));
                shader.setUniform1f("inputFlip", EffectQuad::flipValue(input));
            },
            "blocks");
    // Runs after a failed block stage as well. Sampler bindings outlast a draw, so one left on a
    // unit would force nearest filtering on later textures there.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glBindSampler(1, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindSampler(0, 0);
    return spread;
}

}  // namespace Core
}  // namespace Orvanta
