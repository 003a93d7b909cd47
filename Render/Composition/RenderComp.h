// A composition: an audio-visual layer that holds layers, with its own
// size, frame rate, duration, clock and background colour. Nested
// compositions are shown in a parent by a layer bound to a composition
// source.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Base/Color.h"
#include "Base/Mat4.h"
#include "Composition/LayerManager.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/TimeData.h"

namespace Orvanta {
namespace Core {

class FullScreenRenderPass;
class GLRenderDestination;
class RenderCameraLayer;

// Consecutive 3D layers waiting to be drawn together, each with the time
// at which it draws.
using LayerRun = std::vector<std::pair<RenderLayer*, TimeUnit>>;

class RenderComp : public RenderAVLayer, public LayerManager {
public:
    enum CompType : int32_t {
        CompTypeNormal = 0,
        CompTypeMain = 1,
    };

    // These two register the composition under its name with the render
    // manager.
    RenderComp(RenderComp* parent, std::string name);
    RenderComp(RenderComp* parent, int width, int height, unsigned long durationFrames, std::string name);
    // A main composition, drawn to its output through a full-screen pass
    // (output orientation, a caller's texture and framebuffer; 0 and -1 for
    // none). Not registered.
    RenderComp(RenderComp* parent, std::string name, bool flip, unsigned int outputTexture,
               int outputFramebuffer);
    RenderComp(RenderComp* parent, bool flip, int width, int height, unsigned long durationFrames,
               std::string name, unsigned int outputTexture, int outputFramebuffer);
    // A copy under a new name, registered; its audio-visual layers show
    // duplicates of their sources.
    RenderComp(const RenderComp& other);
    // A copy under a new name, registered, whose layers show the sources
    // that sourceMap gives for their keys; sources not in the map yet are
    // duplicated (nested compositions copied the same way) and added, so
    // layers that share a source share its copy.
    RenderComp(RenderComp* other, std::map<std::string, std::string>& sourceMap);
    RenderComp& operator=(const RenderComp&) = delete;
    // Releases the textures and cameras it made, then deletes the layers
    // still listed.
    ~RenderComp() override;

    // RenderPass, RenderLayer and RenderAVLayer.
    // Draws at the composition's own current time, whatever time says.
    void draw(GLTexture texture, const TimeUnit& time) override;
    // Picks the camera, prepares the layers without content, unprepares
    // the invisible ones and makes the textures, target and depth buffer.
    void prepareForFrame(const TimeUnit& t) override;
    // Composites the layers bottom to top into the ping-pong textures, then
    // runs the output pass when it is needed. The texture is not used.
    void drawSelf(GLTexture texture, const TimeUnit& t) override;
    // The composition's image; 0, with a warning, before any drawing.
    GLTexture getOutputTexture() override;
    GLRenderDestination* getDestination() override;
    // Tells every listed layer, in list order.
    void contentLoaded() override;
    // Releases what drawing made and keeps the structure.
    void unprepare() override;
    // "fps", "duration", "size" and "layers"; the composition's own layer
    // properties are not read here.
    void loadFromJson(const rapidjson::Value& value, Config* config) override;
    bool hasAnimation() override;
    // The composition's own clock.
    TimeUnit currentLocalTime() override;
    // The source times of every enabled audio-visual layer with content
    // that is visible at t.
    void generateSourceTime(const TimeUnit& t, std::map<std::string, std::vector<double>>& times) override;

    // LayerManager: the layer's composition becomes this one.
    void layerAdded(RenderLayer* layer) override;
    void layerRemoved(RenderLayer* layer) override;

    // Dynamic-template compositions answer these.
    virtual bool isDynamic() const;
    // The element kind of a dynamic composition (0 a source slot, 5 a
    // segment); -1 for other compositions.
    virtual int dynamicElement() const;
    // Clamped to [0, duration): false when t had to be moved.
    virtual bool setCurrentCompTime(const TimeUnit& t);
    virtual int64_t durationFrame();

    const std::string& name() const { return mName; }
    bool isMainComp() const { return mCompType == CompTypeMain; }
    void setCompType(CompType type) { mCompType = type; }

    // Pass size and the centred orthographic projection of the scaled
    // size.
    void setCompSize(int width, int height);
    const Mat4& compOrthoProjectionMatrix() const { return mOrthoProjection; }
    // The GL version code (GLBase::getOpenGLVersion), probed on first use
    // when no drawing has read it yet; a GL context must be current then.
    int glVersion();

    // The own rate, or the render manager's when it is 0 (0 when that is 0
    // too).
    double frameRate();
    // Keeps the seconds of the clock and of every layer's times.
    void setFrameRate(double rate);
    // Seconds: the frames at frameRate().
    double duration();
    void setCompDuration(unsigned long frames);
    // Rounded up to whole frames at frameRate().
    void setCompDuration(const TimeUnit& duration);

    void setBackgroundColor(const Color& color);
    Color backgroundColor() const { return mBackgroundColor; }

    // Something it shows changed since its last drawing.
    void markContentDirty(bool dirty) { mContentDirty = dirty; }
    // Also true when a composition that a listed layer shows is dirty.
    bool isContentDirty() const;

    void setOITBlend(bool blend) { mOITBlend = blend; }
    bool oitBlend() const { return mOITBlend; }
    // The layer that currently shows this composition.
    void setCurrentOwner(RenderAVLayer* owner) { mCurrentOwner = owner; }
    RenderAVLayer* currentOwner() const { return mCurrentOwner; }
    void setDrawToTextureFirst(bool first) { mDrawToTextureFirst = first; }
    bool outputPassEnabled() const { return mOutputPassEnabled; }
    // Whether the drawing ends with the full-screen output pass.
    void setOutputPassEnabled(bool enabled) { mOutputPassEnabled = enabled; }
    FullScreenRenderPass* outputPass() const { return mOutputPass; }
    // Where the output pass would only flip opaque content into the
    // composition's own texture, the texture stays in GL row order and the
    // caller reads its rows in reverse (off by default).
    void setOutputFlipLeftToReader(bool leave) { mOutputFlipLeftToReader = leave; }
    // Where the first layer would only copy a video picture that its source
    // can upload again, the picture's texture is traded for the one drawn
    // into instead of copied (off by default). For drawings that move on in
    // time, such as an export: a picture shown again is uploaded again.
    void setTradeSourceTextures(bool trade) { mTradeSourceTextures = trade; }
    // Video sources whose layers start soon open their decoders ahead
    // (AVSource::openAhead): on while an export moves on frame by frame.
    void setOpenSourcesAhead(bool ahead) { mOpenSourcesAhead = ahead; }
    bool opensSourcesAhead() const { return mOpenSourcesAhead; }
    // Whether the last drawing left its output's flip to the reader.
    bool outputLeftInGLOrder() const { return mOutputLeftInGLOrder; }
    // Whether the last drawing's content is opaque everywhere; the output
    // pass only flips it or puts a background under it, so the output is
    // opaque too.
    bool contentOpaque() const { return mContentOpaque; }

    // The camera layers read from JSON or copied, in list order.
    const std::vector<RenderCameraLayer*>& cameraLayers() const { return mCameras; }
    // The camera chosen for the current frame, null before one was visible.
    RenderCameraLayer* currentCamera() const { return mCurrentCamera; }
    // A camera of the composition's own, made on first use and placed to
    // show the composition at its size; not listed.
    RenderCameraLayer* getDefaultCamera();
    // The camera that draws this composition: that of the composition it is
    // drawn into while it is shown collapsed, else the current or the
    // default one.
    RenderCameraLayer* cameraLayer();
    // The last listed camera that is enabled and visible at t, or null.
    RenderCameraLayer* cameraLayerInternal(const TimeUnit& t);

    // Drawing state.
    // The ping-pong textures: the one read and the one drawn into.
    unsigned int readTexture() const;
    unsigned int writeTexture() const;
    // Flips the two (the target must be bound) and attaches the new write
    // texture; clearRead also clears the new read texture, clearWrite the
    // new write texture.
    void swapReadAndWrite(bool clearRead, bool clearWrite = true);
    // Puts caller's textures into the slots; replaced names are not
    // deleted.
    void setDistTextures(unsigned int read, unsigned int write);
    // A composition-sized destination of the pool, kept by the composition.
    GLRenderDestination* generateDestination();
    // Gives back a destination of the pool; others are ignored.
    void restoreDestination(GLRenderDestination* destination);
    // Makes the depth-peeling resources on first use and flips them.
    void swapOITReadAndWrite(bool clear);
    // Walks the layers of comp (this one, or a collapsed nested one drawn
    // in place), drawing 2D layers and collecting runs of 3D ones.
    void layersReserve(RenderComp* comp, LayerRun& run, bool& firstDraw, const TimeUnit& t);
    // Brings the file sources of the visible layers to time t before any
    // of them draws (a composition loaded from a template, whose layers
    // keep their sources). ahead: t is the next frame's time, brought in
    // while this frame may still be drawn.
    void updateFileSources(const TimeUnit& t, bool ahead = false);
    // Draws the pending run, then the layer when one is given.
    void drawLayers(LayerRun& run, RenderLayer* layer, bool& firstDraw, const TimeUnit& t);
    FullScreenRenderPass* flipVerticalPass() const { return mOutputPass; }
    bool shouldDrawFlipVerticalPass();
    // The first enabled, visible layer with content above layer.
    RenderLayer* nextDrawingLayer(RenderLayer* layer, unsigned int);
    int32_t readIndex() const { return mReadIndex; }
    int32_t depthStencilBuffer() const { return mDepthStencilBuffer; }
    bool outputDrawn() const { return mOutputDrawn; }
    // The camera planes of a peeled run whose layers lie between the
    // nearest and farthest distances.
    static void depthPeelingPlanes(float nearest, float farthest, float& nearPlane, float& farPlane);

    // UI-key searches; an empty key or prefix finds nothing. These look at
    // this composition only.
    RenderLayer* getLayerByUIKey(const std::string& key) const;
    void getLayersWithUIKeyStartWith(const std::string& prefix, std::vector<RenderLayer*>& out) const;
    // These also search, depth first right after each layer, the
    // compositions that layers show.
    void digLayersByUIKey(const std::string& key, std::vector<RenderLayer*>& out) const;
    void digLayersWithUIKeyStartWith(const std::string& prefix, std::vector<RenderLayer*>& out) const;

    // The dynamic source-slot compositions that the layers show, each once
    // by name, with the first layer showing it; the search goes on inside
    // every other composition shown.
    void digCompForDynamicSources(std::vector<RenderComp*>& comps, std::vector<RenderAVLayer*>& layers) const;

    // The render-time ranges in which the sources of the layers are heard,
    // by source key, for a composition placed by window (its inPoint minus
    // offset is where its time 0 lies); nested compositions add theirs.
    void sourceTimeRange(std::map<std::string, std::vector<TimeData>>& ranges, TimeData window) const;

protected:
    bool mDrawToTextureFirst = false;
    bool mContentDirty = true;
    CompType mCompType = CompTypeNormal;
    double mFps = 0;
    uint64_t mDurationFrames = 0;
    std::string mName;
    Color mBackgroundColor;
    TimeUnit mCurrentTime;
    Mat4 mOrthoProjection = Mat4(true);
    // Ping-pong colour textures of the drawing, read at mReadIndex.
    std::vector<unsigned int> mTextures = {0, 0};
    int32_t mReadIndex = 0;
    // Loaded from a template: each layer's source is the one it was loaded with.
    bool mSourcesFromTemplate = false;
    // The latest content of the drawing is known to be opaque everywhere.
    bool mContentOpaque = false;
    int32_t mDepthStencilBuffer = -1;
    bool mOITBlend = false;
    RenderAVLayer* mCurrentOwner = nullptr;
    FullScreenRenderPass* mOutputPass = nullptr;
    bool mOutputPassEnabled = false;
    bool mOutputDrawn = false;
    std::vector<RenderCameraLayer*> mCameras;
    RenderCameraLayer* mCurrentCamera = nullptr;
    RenderCameraLayer* mDefaultCamera = nullptr;
    // GL version code, read at the first drawing.
    int* mGLVersion = nullptr;
    std::vector<GLRenderDestination*> mUsedDestinations;
    std::vector<GLRenderDestination*> mFreeDestinations;
    // The render target is the pass's own destination, with a borrowed
    // colour texture.
    std::vector<GLRenderDestination*> mOITDestinations;
    std::vector<unsigned int> mOITDepthTextures;
    unsigned int mOITQuery = 0;
    int32_t mOITIndex = 0;
    FullScreenRenderPass* mOITCopyPass = nullptr;
    // The output pass's orientation, and the pass that draws the output
    // into the composition's texture when a custom target comes second.
    bool mOutputFlip = false;
    FullScreenRenderPass* mOutputTexturePass = nullptr;
    bool mOutputFlipLeftToReader = false;
    bool mTradeSourceTextures = false;
    bool mOpenSourcesAhead = false;
    bool mOutputLeftInGLOrder = false;

private:
    // Copies the settings of other and registers under a new name.
    void copySettings(const RenderComp& other);
    // A copy of the layer by its kind, or null for a kind that is not
    // copied; sharing: audio-visual layers share the source.
    RenderLayer* copyLayer(RenderLayer* layer, bool sharing);
    void addCopiedLayer(RenderLayer* copy);
    void digLayers(const std::string& key, bool prefix, std::vector<RenderLayer*>& out) const;
    void releaseDrawing();
    void drawLayer(RenderLayer* layer, bool& firstDraw, const TimeUnit& t);
    void peelRun(LayerRun& run, bool& firstDraw, const TimeUnit& t);
    void drawOutput();
};

}  // namespace Core
}  // namespace Orvanta
