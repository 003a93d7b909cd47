/*
 * Recolours the input by looking each pixel up in a tiled table picture that another layer
 * supplies. Loading stores which layer holds the table, the table type and the intensity records,
 * and prepareForFrame picks the record for the time. drawSelf then finds the layer, brings it to
 * the frame and keeps its texture in mTable for the length of the draw. setUniforms reads mTable
 * and mInputFlipped, so both must be set before drawCommon. The shader text depends on the type,
 * so the shader is made at the first draw that has a usable table, not in the constructor.
 */
#include "Effects/Color/LookUpImageEffect.h"

#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "Composition/RenderEffectManager.h"
#include "Effects/Common/EffectData.h"
#include "Effects/Common/EffectLoadLog.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"

namespace Orvanta {
namespace Core {

// flip_previous must be 1 or -1. For 1 the y coordinate stays as it is; for -1 it becomes 1 - y,
// so 0.25 turns into 0.75.
std::string LookUpImageEffect::vertexShader() {
    return "attribute vec2 position;\n"
           "attribute vec2 inCoords;\n"
           "uniform lowp float flip_previous;\n"
           "varying highp vec2 textureCoords;\n"
           "void main() {\n"
           "    textureCoords = vec2(inCoords.x, inCoords.y * sign(flip_previous) + step(flip_previous, "
           "0.0));\n"
           "    gl_Position = vec4(position, 0.0, 1.0);\n"
           "}\n";
}

std::string LookUpImageEffect::fragmentShader(int32_t type) {
    const bool small = type == 2;
    const std::string levels = small ? "15.0" : "63.0";
    const std::string tiles = small ? "4.0" : "8.0";
    const std::string size = small ? "64.0" : "512.0";
    return "varying highp vec2 textureCoords;\n"
           "uniform sampler2D texture_d1n;\n"
           "uniform sampler2D lookUpTexture;\n"
           "uniform highp float intensity;\n"
           "uniform highp float flip_source;\n"
           "const highp float kLevels = " +
           levels +
           ";\n"
           "const highp float kTiles = " +
           tiles +
           ";\n"
           "const highp float kSize = " +
           size +
           ";\n"
           "highp vec2 tablePosition(highp float tile, highp vec2 rg) {\n"
           "    highp float row = floor(tile / kTiles);\n"
           "    highp float column = tile - row * kTiles;\n"
           "    highp float s = 1.0 / kTiles;\n"
           "    highp vec2 position = vec2(column, row) * s + 0.5 / kSize + (s - 1.0 / kSize) * rg;\n"
           "    position.y = 1.0 - position.y;\n"
           "    position.y = position.y * sign(flip_source) + step(flip_source, 0.0);\n"
           "    return position;\n"
           "}\n"
           "void main() {\n"
           "    highp vec4 color = texture2D(texture_d1n, textureCoords);\n"
           "    highp float blue = color.b * kLevels;\n"
           "    highp vec4 first = texture2D(lookUpTexture, tablePosition(floor(blue), color.rg));\n"
           "    highp vec4 second = texture2D(lookUpTexture, tablePosition(ceil(blue), color.rg));\n"
           "    highp vec4 table = mix(first, second, fract(blue));\n"
           "    gl_FragColor = mix(color, vec4(table.rgb, color.a), intensity);\n"
           "}\n";
}

LookUpImageEffect::LookUpImageEffect(RenderLayer* layer) : EffectFrame(layer) {}

// mTable and mInputFlipped are left at their defaults, as they only mean something during a draw.
LookUpImageEffect::LookUpImageEffect(const LookUpImageEffect& other)
    : EffectFrame(other),
      mIntensityFrames(other.mIntensityFrames),
      mIntensity(other.mIntensity),
      mLayerIndex(other.mLayerIndex),
      mLayerId(other.mLayerId),
      mType(other.mType) {}

LookUpImageEffect::~LookUpImageEffect() = default;

// Each key is read on its own, so a bad value is noted in the log and the remaining keys are still
// read.
void LookUpImageEffect::loadFromJson(const rapidjson::Value& json, Config* config) {
    EffectLoadLog log(matchName());
    const rapidjson::Value* data = EffectData::dataObject(json, log);
    if (!data) {
        return;
    }
    const rapidjson::Value& object = *data;
    auto layer = object.FindMember("layer");
    if (layer != object.MemberEnd()) {
        // A string is taken as a layer id and anything else is tried as an index; getLayer prefers
        // the id when both are present.
        if (layer->value.IsString()) {
            mLayerId.assign(layer->value.GetString(), layer->value.GetStringLength());
        } else if (!EffectData::toInt(layer->value, mLayerIndex)) {
            log.note("\"layer\" is neither a number nor a layer id");
        }
    }
    auto type = object.FindMember("type");
    if (type != object.MemberEnd() && !EffectData::toInt(type->value, mType)) {
        log.note("\"type\" is not a number");
    }
    auto intensity = object.FindMember("intensity");
    if (intensity != object.MemberEnd()) {
        readIntensity(intensity->value, config, log);
    }
}

// A plain number becomes a single record, which then holds for the whole duration; a string names
// a file with one number per record. Records are appended, not replaced.
void LookUpImageEffect::readIntensity(const rapidjson::Value& value, Config* config, EffectLoadLog& log) {
    float number = 0;
    if (EffectData::toFloat(value, number)) {
        mIntensityFrames.push_back(number);
        return;
    }
    if (!value.IsString()) {
        log.note("\"intensity\" is neither a number nor a file name");
        return;
    }
    EffectData::readFileRecords(value.GetString(), config, log, [this](const rapidjson::Value& element) {
        float frame = 0;
        if (!EffectData::toFloat(element, frame)) {
            // False reports an element that is not a number; nothing is stored for it.
            return false;
        }
        mIntensityFrames.push_back(frame);
        return true;
    });
}

void LookUpImageEffect::prepareForFrame(const TimeUnit& time) {
    // Without records mIntensity keeps its value, 100 by default, and recordIndex is not asked for
    // an index into an empty list.
    if (!mIntensityFrames.empty()) {
        mIntensity = mIntensityFrames[recordIndex(time, mIntensityFrames.size())];
    }
    EffectFrame::prepareForFrame(time);
}

RenderLayer* LookUpImageEffect::getLayer() const {
    RenderComp* comp = mParent ? mParent->parentComp() : nullptr;
    if (!comp) {
        return nullptr;
    }
    // An id decides alone: if it finds nothing, the index is not tried.
    if (!mLayerId.empty()) {
        return comp->layer(mLayerId);
    }
    const std::vector<RenderLayer*> layers = comp->layers();
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    // The default of -1 ends here as no layer.
    if (mLayerIndex < 0 || static_cast<size_t>(mLayerIndex) >= layers.size()) {
        return nullptr;
    }
    // With five layers, index 0 gives layers[4] and index 4 gives layers[0].
    return layers[layers.size() - 1 - static_cast<size_t>(mLayerIndex)];
}

bool LookUpImageEffect::hasAnimation() {
    if (mIntensityFrames.size() > 1) {
        return true;
    }
    RenderLayer* table = getLayer();
    // The effect's own layer is left out, so the question is not handed back to the layer that
    // holds the effect.
    return table && table != mParent ? table->hasAnimation() : false;
}

void LookUpImageEffect::generateSourceTime(const TimeUnit& time,
                                           std::map<std::string, std::vector<double>>& times) {
    RenderAVLayer* table = asAVLayer(getLayer());
    if (table && table->visibleAt(time) && (!mParent || table->layerID() != mParent->layerID())) {
        table->generateSourceTime(time, times);
    }
}

void LookUpImageEffect::drawSelf(GLTexture input, const TimeUnit& time) {
    RenderLayer* table = getLayer();
    // The table layer's own effects are not applied: its source texture is
    // read. The effect's own layer is already at the frame.
    RenderAVLayer* avTable = asAVLayer(table);
    // This has to come before getSourceTexture, so that the texture read below belongs to this
    // time.
    if (avTable && !mUseOwnSize && table != mParent) {
        avTable->prepareForFrame(time);
    }
    mTable = table ? table->getSourceTexture() : GLTexture();
    // The type is checked here because fragmentShader treats everything but 2 as the large table.
    if (input.id == 0 || (mType != 1 && mType != 2) || mTable.id == 0) {
        mTable = GLTexture();
        passThrough(input);
        return;
    }
    mInputFlipped = input.flip;
    // Made once, for the type loaded by then; later draws reuse it.
    if (!mShader) {
        setShader(fragmentShader(mType), vertexShader());
    }
    Driver::GL()->glDisable(GL_DEPTH_TEST);
    drawCommon(*mShader, input, time);
    OpenGLSuite* gl = Driver::GL();
    // Unbinds the table from unit 1 and leaves unit 0 active, so later drawing does not inherit
    // this effect's texture state.
    gl->glActiveTexture(GL_TEXTURE1);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    mTable = GLTexture();
}

void LookUpImageEffect::setUniforms(GLShader& shader, const TimeUnit&) {
    shader.setUniform1f("flip_previous", mInputFlipped ? -1.0f : 1.0f);
    shader.setUniform1f("flip_source", EffectQuad::flipValue(mTable));
    // The table goes to unit 1 because unit 0 carries the input picture; unit 0 is made active
    // again right after.
    shader.setUniformTexture("lookUpTexture", GL_TEXTURE_2D, static_cast<int>(mTable.id), 1);
    Driver::GL()->glActiveTexture(GL_TEXTURE0);
    // Percent to a mix factor: 25 becomes 0.25, which keeps three quarters of the input colour.
    // The value is not clamped.
    shader.setUniform1f("intensity", mIntensity / 100.0f);
}

}  // namespace Core
}  // namespace Orvanta

DN_REGISTER_EFFECT(LookUpImageEffectHelper, "DN_Look_Up_Image", Orvanta::Core::LookUpImageEffect)
