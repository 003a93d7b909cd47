// A bilateral kernel drawn for 2 x 2 blocks of output pixels. Each fragment
// of a half-size float target smooths the four pixels of its block, whose
// kernels share the reads of their joint window at texel centres (the
// input at the working size, read nearest), rounds their colours to bytes
// and packs each into one float channel as r * 65536 + g * 256 + b (exact
// below 2^24): channels 0 and 1 are the block's lower row left to right, 2
// and 3 its upper row. A second pass spreads them over the output, alpha
// taken from the input. The block stage is GLSL ES 3.00; the effect writes
// it from the pieces here.
#pragma once

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "Base/Vec2i.h"
#include "GL/GLBase.h"

namespace Orvanta {
namespace Core {

class EffectQuad;
class GLRenderDestination;
class GLShader;

class BlockBilateralPass {
public:
    // "position" and "inCoords" to "textureCoords" unchanged, GLSL ES 3.00;
    // the block stage applies the flip.
    static const char* const kVertexShader;

    // The opening of the block stage's main: texel, down (the input's row
    // step), first (the block's first pixel) and the block's pixels c0 to c3
    // (vec4) read from sampler, which is a highp sampler2D; the uniforms
    // viewSize (vec2, the working size) and flip must be declared.
    static void writeBlockStart(std::ostringstream& text, const std::string& sampler);
    // Per pixel p: sum<p> and Z<p> at 0, and the parts of its exponents
    // that are its own (towards<p>, own<p>). rangeScale: the base-2
    // exponent's factor of the squared colour distance.
    static void writePixelSums(std::ostringstream& text, double rangeScale);
    // The window of the four kernels of half side k: a loop over its
    // columns with each column's rows written out, each read summed into
    // the pixels whose kernel holds it, its weight through fastExp2
    // (GaussianKernel::kFastExp2 must be written before main). spatialScale:
    // the exponent's factor of the squared offset.
    static void writeWindow(std::ostringstream& text, int k, double rangeScale, double spatialScale,
                            const std::string& sampler, const char* indent);

    // The same kernel for one pixel a fragment, the single pass: sum and Z
    // over a loop (from -bound to bound) over the columns with each column's
    // rows written out, centred on origin (vec2) one texel apart (texel, a
    // vec2 whose sign gives the rows' direction), each read cc weighted by
    // its colour distance from centre (vec3) through exp2.
    static void writePixelWindow(std::ostringstream& text, int k, const std::string& bound, double rangeScale,
                                 double spatialScale, const std::string& sampler, const std::string& origin,
                                 const std::string& centre, const char* indent);

    BlockBilateralPass();
    ~BlockBilateralPass();
    BlockBilateralPass(const BlockBilateralPass&) = delete;
    BlockBilateralPass& operator=(const BlockBilateralPass&) = delete;

    // With the output's target bound and its viewport set: drawBlock draws
    // the effect's block program over the block target (bound, with the
    // input read nearest on unit 0), then the blocks are spread over the
    // output. False, with the output untouched, when the float target is
    // not available or drawBlock drew nothing.
    bool draw(GLTexture input, Vec2i size, unsigned int nearestSampler, EffectQuad& quad,
              const std::function<bool()>& drawBlock);
    // Releases the block target; the programs stay.
    void release();

private:
    std::unique_ptr<GLRenderDestination> mBlocks;
    std::unique_ptr<GLShader> mUnpack;
    bool mRefused = false;
};

}  // namespace Core
}  // namespace Orvanta
