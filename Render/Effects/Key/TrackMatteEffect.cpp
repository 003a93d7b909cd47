/*
 * Multiplies the alpha of a layer by a factor taken from a second picture, the matte, which comes
 * from a media file. The setters only note a change; prepareForFrame makes the source and the
 * shader and moves the source to the frame's time. It has to run before drawSelf, which makes
 * neither of them. The render manager owns the source, while this class keeps its key and a
 * pointer and has it removed when it is replaced or the effect goes away.
 */
#include "Effects/Key/TrackMatteEffect.h"

#include "Base/Unique.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderLayer.h"
#include "GL/Driver.h"
#include "GL/GLShader.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/AVSource.h"

namespace Orvanta {
namespace Core {

// The coordinates go through unturned, because the layer and the matte may differ in orientation
// and the fragment shader turns each by its own flip.
const char* const TrackMatteEffect::kVertexShader =
    "attribute vec2 position;\n"
    "attribute vec2 inCoords;\n"
    "uniform lowp float flip;\n"
    "varying highp vec2 textureCoords;\n"
    "void main() {\n"
    "    textureCoords = inCoords;\n"
    "    gl_Position = vec4(position, 0.0, 1.0);\n"
    "}\n";

// Types 0 and 1 use the matte's luma times its alpha, 2 and 3 its alpha alone, and the odd ones
// are inverted. An opaque pure red matte gives 0.299 for type 0 and 0.701 for type 1. Another type
// gives 1.0, which leaves the layer's alpha as it is.
std::string TrackMatteEffect::getFragmentFunction(int type) {
    std::string factor;
    switch (type) {
        case 0:
            factor = "dot(m.rgb, vec3(0.299, 0.587, 0.114)) * m.a";
            break;
        case 1:
            factor = "1.0 - dot(m.rgb, vec3(0.299, 0.587, 0.114)) * m.a";
            break;
        case 2:
            factor = "m.a";
            break;
        case 3:
            factor = "1.0 - m.a";
            break;
        default:
            factor = "1.0";
            break;
    }
    // A flip of 1 gives y * 1 + 0 and keeps the row; a flip of -1 gives y * -1 + 1, so 0.25 is
    // read at 0.75.
    return "varying highp vec2 textureCoords;\n"
           "uniform sampler2D texture_d1n;\n"
           "uniform sampler2D matteTexture;\n"
           "uniform lowp float flip_t;\n"
           "uniform lowp float flip_m;\n"
           "void main() {\n"
           "    highp vec2 uv = textureCoords;\n"
           "    highp vec4 m = texture2D(matteTexture, vec2(uv.x, uv.y * sign(flip_m) + step(flip_m, "
           "0.0)));\n"
           "    highp float alpha_s = " +
           factor +
           ";\n"
           "    highp vec4 c = texture2D(texture_d1n, vec2(uv.x, uv.y * sign(flip_t) + step(flip_t, 0.0)));\n"
           "    gl_FragColor = vec4(c.rgb, c.a * alpha_s);\n"
           "}\n";
}

TrackMatteEffect::TrackMatteEffect(RenderLayer* layer) : EffectFrame(layer) {}

TrackMatteEffect::TrackMatteEffect(const TrackMatteEffect& other)
    : EffectFrame(other), mMatteFile(other.mMatteFile), mMatteType(other.mMatteType) {
    // The copy takes the file and type but not the source or its key. With no shader either, its
    // first prepareForFrame makes its own of both.
    deleteShader();
}

TrackMatteEffect::~TrackMatteEffect() {
    dropMatteSource();
}

RenderAVLayer* TrackMatteEffect::avLayer() const {
    // Gives null when there is no parent or when the parent is another kind of layer.
    return dynamic_cast<RenderAVLayer*>(mParent);
}

RenderManager* TrackMatteEffect::sourceManager() const {
    // While the render manager goes away its layers report none.
    return mParent ? mParent->manager() : mManager;
}

void TrackMatteEffect::setMatteFile(const std::string& path) {
    if (mMatteSource && mMatteSource->mainFile() == path) {
        return;
    }
    mMatteFile = path;
    mMatteChanged = true;
}

void TrackMatteEffect::setMatteType(int type) {
    if (type != mMatteType) {
        // The type is part of the shader text, so a change means a rebuild in the next
        // prepareForFrame.
        mMatteType = type;
        mShaderDirty = true;
    }
}

void TrackMatteEffect::dropMatteSource() {
    // The render manager owns the source; without one it has already gone
    // with the manager.
    RenderManager* manager = sourceManager();
    // The source is removed only if the manager still has this very pointer under the key. The
    // pointer is compared and not followed, so this also works when the source is already gone.
    if (mMatteSource && manager && manager->source(mMatteKey) == mMatteSource) {
        manager->removeSource(mMatteKey, true);
    }
    mMatteSource = nullptr;
    mMatteKey.clear();
}

void TrackMatteEffect::makeMatteSource() {
    // The old source is dropped first, since the lines below overwrite the key needed to remove
    // it.
    dropMatteSource();
    mMatteChanged = false;
    RenderManager* manager = sourceManager();
    if (!manager) {
        return;
    }
    mMatteKey = manager->createAVFileSource(mMatteFile, Unique::GenerateID(), 0, "");
    mMatteSource = mMatteKey.empty() ? nullptr : manager->source(mMatteKey);
    if (!mMatteSource) {
        mMatteKey.clear();
        DNLogError("DN_TrackMatte: no source for matte file \"%s\", the layer passes through",
                   mMatteFile.c_str());
        return;
    }
    mMatteSource->useThisSource(avLayer());
    // A source without media is kept, so it is not made again until the file changes. A null
    // source, in contrast, is tried again at the next prepareForFrame.
    if (!mMatteSource->isValid()) {
        DNLogError("DN_TrackMatte: matte file \"%s\" holds no media, the layer passes through",
                   mMatteFile.c_str());
    }
}

void TrackMatteEffect::prepareForFrame(const TimeUnit& time) {
    if (!mMatteSource || mMatteChanged) {
        makeMatteSource();
    }
    // Besides a new type, this covers the first frame and the return from unprepare, which deletes
    // the shader.
    if (!mShader || mShaderDirty) {
        setShader(getFragmentFunction(mMatteType), kVertexShader);
        mShaderDirty = false;
        ++mShaderBuilds;
    }
    if (mMatteSource) {
        mMatteSource->update(avLayer(), time, true);
    }
    EffectFrame::prepareForFrame(time);
}

void TrackMatteEffect::drawSelf(GLTexture input, const TimeUnit&) {
    if (input.id == 0) {
        return;
    }
    // A matte that cannot be used shows the layer unchanged, whereas an absent shader or a program
    // of 0 further down draws nothing.
    if (!mMatteSource || !mMatteSource->isValid()) {
        passThrough(input);
        return;
    }
    if (!mShader) {
        return;
    }
    mShader->useProgram();
    if (mShader->program() == 0) {
        return;
    }
    const GLTexture matte = mMatteSource->glTexture();
    mQuad.bind(*mShader);
    mShader->setUniform1f("flip_t", EffectQuad::flipValue(input));
    mShader->setUniformTexture("texture_d1n", GL_TEXTURE_2D, static_cast<int>(input.id), 0);
    mShader->setUniform1f("flip_m", EffectQuad::flipValue(matte));
    mShader->setUniformTexture("matteTexture", GL_TEXTURE_2D, static_cast<int>(matte.id), 1);
    mQuad.drawFan();
    mQuad.unbind(*mShader);
    OpenGLSuite* gl = Driver::GL();
    // This clears the unit that is active at this point; the next two lines clear unit 0 and leave
    // it active.
    gl->glBindTexture(GL_TEXTURE_2D, 0);
    gl->glActiveTexture(GL_TEXTURE0);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

void TrackMatteEffect::unprepare() {
    mQuad.release();
    deleteShader();
    // The source is unloaded but not removed, so the pointer and key stay valid for the next
    // prepareForFrame, which updates it without making a new one.
    if (mMatteSource) {
        mMatteSource->unload(avLayer());
    }
}

void TrackMatteEffect::generateSourceTime(const TimeUnit& time,
                                          std::map<std::string, std::vector<double>>& times) {
    // Without a usable matte nothing is added to times.
    if (mMatteSource && mMatteSource->isValid()) {
        mMatteSource->generateSourceTime(avLayer(), time, times);
    }
}

}  // namespace Core
}  // namespace Orvanta
