/*
 * Keys out a colour in one shader pass and leaves the edge work to mMatte. prepareForFrame
 * refreshes the key and the settings from the bound parameters, then drawSelf records the working
 * size and passes the key draw to the matte as a callback, with the edge widths scaled to the
 * output. The shader takes its matrix from KeyChroma, which also computes the key's chroma on the
 * CPU, so both sides of the distance are measured in the same space.
 */
#include "Effects/Key/ChromaKeyEffect.h"

#include <algorithm>

#include "Composition/RenderEffectManager.h"
#include "Composition/RenderLayer.h"
#include "Effects/Common/GaussianKernel.h"
#include "Effects/Key/KeyChroma.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

// A float parameter of the frame through a clamp; unchanged without the
// parameter.
void loadClamped(const GeneralEffectParam1* param, long frame, float& value, float (*clamp)(float)) {
    if (!param) {
        return;
    }
    // Starting from the current value means a load that writes nothing keeps the setting, though
    // it still goes through the clamp.
    float read = value;
    GeneralEffectParam1::LoadParamValueForFrame(param, frame, &read);
    value = clamp(read);
}

}  // namespace

// The four outer taps lie at (1, 0.5) and (0.5, -1) pixels and their opposites. With linear
// filtering each falls midway between two neighbours, so weight 2 for each and 1 for the centre
// cover the 3 x 3 box evenly, hence the 9. The distances are averaged, not the colours. The mask
// statements expect the names d and c, so both must be declared before them.
std::string ChromaKeyEffect::fragmentShader() {
    return std::string(
               "varying highp vec2 textureCoords;\n"
               "uniform sampler2D texture_d1n;\n"
               "uniform highp vec2 chroma_key;\n"
               "uniform highp vec2 pixel_size;\n"
               "uniform float similarity;\n"
               "uniform float smoothness;\n"
               "uniform float spill;\n") +
           KeyChroma::shaderFunctions() +
           "float distanceAt(highp vec2 t) {\n"
           "    return distance(chroma_key, chromaOf(texture2D(texture_d1n, t)));\n"
           "}\n"
           "void main() {\n"
           "    highp vec2 t = textureCoords;\n"
           "    highp vec2 h = pixel_size * 0.5;\n"
           "    highp vec2 p0 = vec2(pixel_size.x, h.y);\n"
           "    highp vec2 p1 = vec2(h.x, -pixel_size.y);\n"
           "    float d = (2.0 * (distanceAt(t - p0) + distanceAt(t + p0) + distanceAt(t - p1) + "
           "distanceAt(t + p1)) +\n"
           "               distanceAt(t)) / 9.0;\n"
           "    vec4 c = texture2D(texture_d1n, t);\n" +
           KeyChroma::kMaskStatements +
           "    gl_FragColor = c;\n"
           "}\n";
}

ChromaKeyEffect::ChromaKeyEffect(RenderLayer* layer) : GeneralEffectBase(layer, "DN_Chroma_Key") {
    setShader(fragmentShader());
    setKeyColor(Color(0, 1, 0, 1));
}

ChromaKeyEffect::ChromaKeyEffect(const ChromaKeyEffect& other)
    : GeneralEffectBase(other),
      mKeyChroma(other.mKeyChroma),
      mKeyColor(other.mKeyColor),
      mSettings(other.mSettings),
      mMatte(other.mMatte) {
    // The parameter pointers are not copied but bound again for this object. The call is qualified
    // because a virtual call in a constructor cannot reach a derived class anyway.
    ChromaKeyEffect::loadParams();
}

ChromaKeyEffect::~ChromaKeyEffect() = default;

void ChromaKeyEffect::loadParams() {
    mColorParam = bindParam(1);
    mSimilarityParam = bindParam(2);
    mSmoothnessParam = bindParam(3);
    mSpillParam = bindParam(4);
    mEdgeThinParam = bindParam(5);
    mEdgeFeatherParam = bindParam(6);
}

// Colour and chroma must change together, as the shader is sent only the chroma.
void ChromaKeyEffect::setKeyColor(const Color& color) {
    mKeyColor = color;
    mKeyChroma = KeyChroma::of(color);
}

void ChromaKeyEffect::setSimilarity(float value) {
    mSettings.setSimilarity(value);
}

void ChromaKeyEffect::setSmoothness(float value) {
    mSettings.setSmoothness(value);
}

void ChromaKeyEffect::setSpillReduce(float value) {
    mSettings.setSpillReduce(value);
}

void ChromaKeyEffect::setEdgeThin(float pixels) {
    mSettings.setEdgeThin(pixels);
}

void ChromaKeyEffect::setEdgeFeather(int pixels) {
    mSettings.setEdgeFeather(static_cast<float>(pixels));
}

void ChromaKeyEffect::prepareForFrame(const TimeUnit& time) {
    const long frame = time.frame(false);
    if (mColorParam) {
        // The colour goes through setKeyColor so that the chroma follows an animated key.
        Color color = mKeyColor;
        GeneralEffectParam1::LoadParamValueForFrame(mColorParam, frame, &color);
        setKeyColor(color);
    }
    loadClamped(mSimilarityParam, frame, mSettings.similarity, KeySettings::clampThousandths);
    loadClamped(mSmoothnessParam, frame, mSettings.smoothness, KeySettings::clampThousandths);
    loadClamped(mSpillParam, frame, mSettings.spill, KeySettings::clampThousandths);
    loadClamped(mEdgeThinParam, frame, mSettings.edgeThin, KeySettings::clampEdgeWidth);
    loadClamped(mEdgeFeatherParam, frame, mSettings.edgeFeather, KeySettings::clampEdgeWidth);
    GeneralEffectBase::prepareForFrame(time);
}

// Settings in thousandths become shader units, so 400 is sent as 0.4. The clamp's low end of 1
// becomes 0.001, which keeps smoothness and spill usable as divisors in the masks. mSize must
// already be set and positive, which drawSelf checks before drawing.
void ChromaKeyEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform2f("chroma_key", mKeyChroma);
    shader.setUniform2f("pixel_size", 1.0f / static_cast<float>(mSize.x), 1.0f / static_cast<float>(mSize.y));
    shader.setUniform1f("similarity", mSettings.similarity / 1000.0f);
    shader.setUniform1f("smoothness", mSettings.smoothness / 1000.0f);
    shader.setUniform1f("spill", mSettings.spill / 1000.0f);
}

void ChromaKeyEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    if (input.id == 0 || !mShader) {
        return;
    }
    mSize = workingSize();
    if (mSize.x <= 0 || mSize.y <= 0) {
        return;
    }
    // The callback captures by reference, so it is valid only during this call. Without a parent
    // layer the matte gets a null frame buffer manager.
    mMatte.draw(mQuad, mSize, appliedEdgeThin(), appliedEdgeFeather(),
                mParent ? mParent->frameBufferManager() : nullptr,
                [&] { drawCommon(*mShader, input, time); });
}

// The frame is ignored and the widest possible edge is assumed. The huge argument is cut to the
// clamp's upper end, 10 template pixels, so the reach follows that limit if it changes. At a scale
// of 2 the thinning takes 20 output pixels; the key's 2 and the blur's radius are added, and the
// sum is divided by 2 to return to template pixels.
bool ChromaKeyEffect::localReach(long, float& pixels) {
    const float widest = scaleByRatio(KeySettings::clampEdgeWidth(1e6f));
    const float blur = static_cast<float>(GaussianKernel::sampleRadius(GaussianKernel::roundSize(std::max(widest, 1.0f))));
    pixels = (2.0f + widest + blur) / scaleByRatio(1.0f);
    return true;
}

void ChromaKeyEffect::unprepare() {
    mMatte.unprepare();
    GeneralEffectBase::unprepare();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(ChromaKeyEffectHelper, "DN_Chroma_Key", Orvanta::Core::ChromaKeyEffect)
