/*
 * Blends one solid colour into the layer's picture with a full-target quad, while the picture's
 * own alpha goes out unchanged. Loading fills a list of records, and preparing a frame copies the
 * record for its time into the current mode and colour. The blend function is compiled into the
 * fragment shader, so a new mode needs a new program, while a new colour is just a uniform.
 * Drawing relies on the program and quad buffer made by prepareForFrame and does nothing without
 * them.
 */
#include "Effects/LayerStyle/ColorOverlayLayerStyle.h"

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderLayerStyleManager.h"
#include "Effects/LayerStyle/LayerStyleData.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr size_t kRecordSize = 5;

}  // namespace

ColorOverlayLayerStyle::ColorOverlayLayerStyle(RenderAVLayer* layer)
    : RenderLayerStyle(layer, kKindColorOverlay) {}

ColorOverlayLayerStyle::ColorOverlayLayerStyle(const ColorOverlayLayerStyle& other)
    : RenderLayerStyle(other), mRecords(other.mRecords), mBlendMode(other.mBlendMode), mColor(other.mColor) {}

ColorOverlayLayerStyle::~ColorOverlayLayerStyle() {
    delete mProgram;
}

void ColorOverlayLayerStyle::loadFromJson(const rapidjson::Value& json, Config* config) {
    std::vector<float> n;
    const size_t count = LayerStyleData::read(json, config, matchName(), kRecordSize, n);
    for (size_t i = 0; i < count; ++i) {
        // Records lie back to back in n, so record 2 starts at index 10.
        const float* r = n.data() + i * kRecordSize;
        Data data;
        data.blendMode = static_cast<BlendMode>(LayerStyleData::integer(r[0]));
        data.color = Color(r[1], r[2], r[3], r[4]);
        mRecords.push_back(data);
    }
}

std::string ColorOverlayLayerStyle::fragmentShader(BlendMode mode) {
    std::string blendName = BlendModes::GetBlendName(mode);
    std::string define = BlendModes::GetBlendDefineStr(mode);
    // A mode without a blend function takes the normal one. Name and definition are swapped
    // together, since the shader calls the function by that name.
    if (blendName.empty()) {
        blendName = BlendModes::GetBlendName(kBlendModeNormal);
        define = BlendModes::GetBlendDefineStr(kBlendModeNormal);
    }
    // The ratio is the colour's share of the combined coverage. With P.a 0.5 and color.a 0.5,
    // alpha is 0.75 and ratio 2/3, so a third of P stays. Over an opaque pixel the ratio is simply
    // color.a. The early return for P.a of 0 keeps alpha above zero in the division.
    return "varying highp vec2 textureCoords;\n"
           "uniform sampler2D previousTexture;\n"
           "uniform highp vec4 color;\n" +
           define +
           "void main() {\n"
           "    vec4 P = texture2D(previousTexture, textureCoords);\n"
           "    if (P.a == 0.0) {\n"
           "        gl_FragColor = P;\n"
           "        return;\n"
           "    }\n"
           "    float alpha = color.a + (1.0 - color.a) * P.a;\n"
           "    float ratio = color.a / alpha;\n"
           "    vec3 rgb = (1.0 - ratio) * P.rgb + ratio * ((1.0 - P.a) * color.rgb + P.a * " +
           blendName +
           "(P.rgb, color.rgb));\n"
           "    gl_FragColor = vec4(rgb, P.a);\n"
           "}\n";
}

void ColorOverlayLayerStyle::buildShader() {
    delete mProgram;
    mProgram = EffectQuad::newShader(fragmentShader(mBlendMode));
    // Remembered so that prepareForFrame can tell when the mode has moved away from the compiled
    // one.
    mProgramMode = mBlendMode;
}

void ColorOverlayLayerStyle::prepareForFrame(const TimeUnit& time) {
    // Without records the mode and colour keep their present values, and the style still gets a
    // program and draws.
    if (!mRecords.empty()) {
        const Data& data = mRecords[LayerStyleData::recordIndex(time, mRecords.size())];
        mBlendMode = data.blendMode;
        mColor = data.color;
    }
    mQuad.create();
    if (!mProgram || mProgramMode != mBlendMode) {
        buildShader();
    }
}

void ColorOverlayLayerStyle::drawSelf(GLTexture input, const TimeUnit&) {
    if (!mProgram || mQuad.buffer() == 0) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    gl->glDisable(GL_BLEND);
    gl->glClearColor(0, 0, 0, 0);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    mProgram->useProgram();
    // The target has been cleared by now, so a program that failed to build leaves it transparent.
    if (mProgram->program() == 0) {
        return;
    }
    mProgram->setUniform1f("flip", EffectQuad::flipValue(input));
    mProgram->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    mProgram->setUniform4f("color", mColor);
    mQuad.bind(*mProgram);
    mQuad.drawFan();
    mQuad.unbind(*mProgram);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void ColorOverlayLayerStyle::unprepare() {
    RenderLayerStyle::unprepare();
    delete mProgram;
    // The null pointer makes the next prepareForFrame build the program again.
    mProgram = nullptr;
    mQuad.release();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_LAYER_STYLE(ColorOverlayLayerStyleHelper, "solidFill/enabled", Orvanta::Core::ColorOverlayLayerStyle)
