/*
 * Finds the layer's edge by sampling its alpha on a circle around each pixel, and paints the
 * stroke where that circle meets the outline. Loading fills the records, and prepareForFrame makes
 * one of them current, scales its width and rebuilds the program if the blend mode changed.
 * drawSelf then reads three textures: the layer for the outline, the previous content for
 * blending, and the input for pixels the stroke leaves alone. Mode changes cost a shader build;
 * colour, width and position are uniforms.
 */
#include "Effects/LayerStyle/StrokeLayerStyle.h"

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderLayerStyleManager.h"
#include "Effects/LayerStyle/LayerStyleData.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Manager/RenderManager.h"
#include "Manager/RenderSettings.h"

namespace Orvanta {
namespace Core {

namespace {

// Coordinates pass through unflipped. Only the lookup of layerPreviousTexture in the fragment
// stage applies a flip.
const char* const kVertex =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

constexpr size_t kRecordSize = 7;

}  // namespace

StrokeLayerStyle::StrokeLayerStyle(RenderAVLayer* layer) : RenderLayerStyle(layer, kKindStroke) {}

StrokeLayerStyle::StrokeLayerStyle(const StrokeLayerStyle& other)
    : RenderLayerStyle(other),
      mRecords(other.mRecords),
      mBlendMode(other.mBlendMode),
      mColor(other.mColor),
      mWidth(other.mWidth),
      mPosition(other.mPosition) {}

StrokeLayerStyle::~StrokeLayerStyle() {
    delete mProgram;
}

void StrokeLayerStyle::loadFromJson(const rapidjson::Value& json, Config* config) {
    std::vector<float> n;
    const size_t count = LayerStyleData::read(json, config, matchName(), kRecordSize, n);
    for (size_t i = 0; i < count; ++i) {
        // Each record takes 7 floats, so record 1 covers n[7] to n[13].
        const float* r = n.data() + i * kRecordSize;
        Data data;
        data.blendMode = static_cast<BlendMode>(LayerStyleData::integer(r[0]));
        data.color = Color(r[1], r[2], r[3], r[4]);
        data.size = r[5];
        data.position = LayerStyleData::integer(r[6]);
        mRecords.push_back(data);
    }
}

// Builds the source for one blend mode, joining the mode's function definition and its name into
// fixed text. The three stroke positions are branches on a uniform, so a change of position needs
// no new program.
std::string StrokeLayerStyle::fragmentShader(BlendMode mode) {
    std::string blendName = BlendModes::GetBlendName(mode);
    std::string define = BlendModes::GetBlendDefineStr(mode);
    if (blendName.empty()) {
        // A mode outside the table blends normally.
        blendName = BlendModes::GetBlendName(kBlendModeNormal);
        define = BlendModes::GetBlendDefineStr(kBlendModeNormal);
    }
    // The 32 samples sit on a circle of radius w, and lo and hi are the smallest and largest alpha
    // among them and the pixel itself. A centred stroke halves the radius: width 10 samples 5
    // pixels away, reaching 5 to either side. Outside needs some coverage nearby and puts the
    // layer over the colour: with L.a 0.25 and an opaque colour, the result is 0.25 layer and 0.75
    // colour. Inside needs the pixel covered and a less opaque neighbour, and scales the colour's
    // alpha by L.a. Other positions leave S at zero, so P shows through.
    return "varying highp vec2 textureCoords;\n"
           "uniform sampler2D layerResultTexture;\n"
           "uniform sampler2D layerPreviousTexture;\n"
           "uniform sampler2D previousTexture;\n"
           "uniform highp vec4 color;\n"
           "uniform highp float hasPrevious;\n"
           "uniform highp float WIDTH;\n"
           "uniform highp vec2 iResolution;\n"
           "uniform int strokePosition;\n"
           "uniform highp float flip;\n" +
           define +
           "void main() {\n"
           "    highp vec2 t = textureCoords;\n"
           "    vec4 L = texture2D(layerResultTexture, t);\n"
           "    vec4 P = texture2D(previousTexture, t);\n"
           "    float lo = L.a;\n"
           "    float hi = L.a;\n"
           "    highp float w = strokePosition == 3 ? WIDTH * 0.5 : WIDTH;\n"
           "    for (int k = 0; k < 32; k++) {\n"
           "        highp float theta = float(k) * 6.2831852 / 32.0;\n"
           "        highp vec2 at = (t * iResolution + vec2(w * cos(theta), w * sin(theta))) / iResolution;\n"
           "        float a = texture2D(layerResultTexture, clamp(at, 0.0, 1.0)).a;\n"
           "        lo = min(lo, a);\n"
           "        hi = max(hi, a);\n"
           "    }\n"
           "    vec4 S = vec4(0.0);\n"
           "    if (strokePosition == 3) {\n"
           "        if (hi > 0.0 && lo < 0.99) {\n"
           "            S = color;\n"
           "        }\n"
           "    } else if (strokePosition == 1) {\n"
           "        if (hi > 0.0) {\n"
           "            float alpha = L.a + (1.0 - L.a) * color.a;\n"
           "            S = vec4((1.0 - L.a / alpha) * color.rgb + (L.a / alpha) * L.rgb, alpha);\n"
           "        }\n"
           "    } else if (strokePosition == 2) {\n"
           "        if (L.a > 0.0 && lo < 0.99) {\n"
           "            S = vec4(color.rgb, L.a * color.a);\n"
           "        }\n"
           "    }\n"
           "    if (S.a == 0.0) {\n"
           "        gl_FragColor = P;\n"
           "    } else if (hasPrevious > 0.0) {\n"
           "        float s = flip <= 0.0 ? 1.0 : 0.0;\n"
           "        vec4 B = texture2D(layerPreviousTexture, vec2(t.x, t.y * sign(flip) + s));\n"
           "        gl_FragColor = vec4((1.0 - B.a) * S.rgb + B.a * " +
           blendName +
           "(B.rgb, S.rgb), S.a);\n"
           "    } else {\n"
           "        gl_FragColor = S;\n"
           "    }\n"
           "}\n";
}

// Deleting a null program is harmless, so this serves both the first build and a rebuild. Slots 0
// and 1 go to the attributes named in kVertex.
void StrokeLayerStyle::buildShader() {
    delete mProgram;
    mProgram = new GLShader(kVertex, fragmentShader(mBlendMode));
    mProgram->addAttributeBinding("position", 0);
    mProgram->addAttributeBinding("inCoords", 1);
}

void StrokeLayerStyle::prepareForFrame(const TimeUnit& time) {
    // The existing program was built for the mode in force until now, so the old value is kept to
    // be compared after the record has replaced it.
    const BlendMode before = mBlendMode;
    if (!mRecords.empty()) {
        const Data& data = mRecords[LayerStyleData::recordIndex(time, mRecords.size())];
        mBlendMode = data.blendMode;
        mColor = data.color;
        mPosition = data.position;
        RenderManager* manager = mParent ? mParent->manager() : nullptr;
        // Record sizes are scaled to the render resolution, so the stroke keeps its proportion to
        // the picture. Without records mWidth stays as it was, unscaled.
        mWidth = manager ? manager->renderSettings().convertByResolutionRatio(data.size) : data.size;
    }
    mQuad.create();
    // After unprepare the program is null, so it is built again even if the mode is the same.
    if (!mProgram || mBlendMode != before) {
        buildShader();
    }
}

void StrokeLayerStyle::drawSelf(GLTexture input, const TimeUnit&) {
    // Without the layer's texture there is no outline to trace, and the target is left untouched.
    if (mLayerTexture.id == 0 || !mProgram) {
        return;
    }
    OpenGLSuite* gl = Driver::GL();
    // The shader does its own blending and writes the final pixel, so fixed blending must not mix
    // it with the target again.
    gl->glDisable(GL_BLEND);
    mProgram->useProgram();
    if (mProgram->program() == 0) {
        return;
    }
    mQuad.bind(*mProgram);
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    // The shader adds WIDTH in pixels and divides by this size. At 1000 pixels across, a radius of
    // 5 moves the lookup by 0.005.
    const float w = comp ? static_cast<float>(comp->width(true)) : static_cast<float>(width(true));
    const float h = comp ? static_cast<float>(comp->height(true)) : static_cast<float>(height(true));
    mProgram->setUniformTexture("layerResultTexture", GL_TEXTURE_2D, static_cast<int>(mLayerTexture.id), 0);
    // The texture id doubles as a flag: 0 means there is no previous content, and the shader then
    // writes the stroke colour unblended.
    mProgram->setUniform1f("hasPrevious", static_cast<float>(mPreviousTexture.id));
    mProgram->setUniform1f("flip", EffectQuad::flipValue(mPreviousTexture));
    mProgram->setUniformTexture("layerPreviousTexture", GL_TEXTURE_2D, static_cast<int>(mPreviousTexture.id), 1);
    mProgram->setUniformTexture("previousTexture", GL_TEXTURE_2D, static_cast<int>(input.id), 2);
    mProgram->setUniform2f("iResolution", w, h);
    mProgram->setUniform4f("color", mColor);
    mProgram->setUniform1f("WIDTH", mWidth);
    mProgram->setUniform1i("strokePosition", mPosition);
    mQuad.drawFan();
    mQuad.unbind(*mProgram);
    // Counting down ends on unit 0, which leaves it active for the code that draws next.
    for (int unit : {2, 1, 0}) {
        gl->glActiveTexture(GL_TEXTURE0 + unit);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void StrokeLayerStyle::unprepare() {
    delete mProgram;
    mProgram = nullptr;
    mQuad.release();
    RenderLayerStyle::unprepare();
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_LAYER_STYLE(StrokeLayerStyleHelper, "frameFX/enabled", Orvanta::Core::StrokeLayerStyle)
