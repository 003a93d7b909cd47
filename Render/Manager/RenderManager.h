// The root composition of one render. Around the main composition it keeps
// what a render shares: the registries of sources (by key) and of nested
// compositions (by name), the framebuffer stack, the draw lock, the audio
// mix and the built-in textures. Every layer, effect and source reaches it
// through manager().
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "Base/Color.h"
#include "Base/RenderSemaphore.h"
#include "Base/TimeUnit.h"
#include "Base/Vec2.h"
#include "Composition/RenderComp.h"
#include "GL/GLProgramCache.h"
#include "GL/GLTexture.h"
#include "Manager/DynamicSourceComp.h"
#include "Manager/RenderSettings.h"
#include "Manager/TextImageCallback.h"
#include "Media/ColorFormat.h"
#include "Media/VideoSequenceData.h"

namespace Orvanta {
namespace Audio {
class AudioTrackManager;
}  // namespace Audio

namespace Core {

class AVSource;
class BaseVideoSourceProvider;
class Config;
class GLFrameBufferManager;
class ReplaceSourceManager;
class TextSourceProvider;
class VideoSequenceDelegate;
struct DynamicConstructResult;
class SourceManager;
struct GLContext;

class RenderManager : public RenderComp {
public:
    // config must not be null. The root is a main composition named after
    // the configuration's main composition, sized, timed and coloured from
    // it. The manager is valid when that composition has a width, a height
    // and a positive frame rate.
    RenderManager(Config* config, GLContext* context, bool flipOutput, unsigned int outputTexture,
                  int outputFramebuffer);
    RenderManager(Config* config, bool flipOutput, unsigned int outputTexture, int outputFramebuffer);
    // Stops the decoded-frame cache's workers, unprepares and unbinds its
    // own layers, deletes the registered compositions, then the registered
    // sources, then what else it owns and the built-in textures.
    // Needs the render's context current when anything was drawn.
    ~RenderManager() override;

    bool isValid() const { return mValid; }

    // The segment record of a dynamic template; none here.
    virtual DynamicConstructResult* dynamicConstructResult(unsigned long index);
    // Makes the built-in textures, then draws the current frame.
    virtual void draw(GLTexture target);
    // Applies the configuration's replace json to the registered sources.
    virtual void handleConfigReplaceJson(TextImageCallback callback);

    // The current time becomes time; face culling is switched off.
    void draw(GLTexture target, const TimeUnit& time) override;

    // Composition registry, which owns what it holds; the root itself is
    // not in it. First wins: false, with nothing registered, for a taken
    // name, a null composition or an invalid manager.
    bool addComp(RenderComp* comp);
    // Null when no composition has the name.
    RenderComp* comp(const std::string& name);
    // Unregisters, and with destroy deletes, the composition.
    void removeComp(const std::string& name, bool destroy);
    // The registered compositions with the UI key, in name order.
    void getCompForUIKey(const std::string& uiKey, std::vector<RenderComp*>& out);
    const std::map<std::string, RenderComp*>& allComps() const { return mComps; }

    // Source registry, which owns what it holds. First wins; an invalid
    // manager registers nothing.
    void addSource(AVSource* source);
    // Null when no source has the key.
    AVSource* source(const std::string& key);
    // Unregisters, and with destroy deletes, the source.
    void removeSource(const std::string& key, bool destroy);
    const std::map<std::string, AVSource*>& allSources() const { return mSources; }
    // Deletes every source that no layer shows. With comps, a composition
    // that only such a source showed goes first, and then the sources that
    // only its layers showed.
    void clearUnusedSource(bool withComps);
    // Frees the decoded content; the source stays registered.
    void unloadSource(AVSource* source);

    // Source factories: each returns the key it was given, or "" when the
    // manager is invalid. A taken key keeps its first source (the new one
    // is deleted) and still comes back.
    std::string createAVFileSource(const std::string& path, std::string key, double frameRate,
                                   std::string configJson);
    std::string createImageSequenceSource(const std::vector<std::string>& files, std::string key,
                                          double frameRate, std::string configJson);
    std::string createVideoSequenceSource(VideoSequenceData data, std::string key,
                                          VideoSequenceDelegate* delegate);
    std::string createTextureSource(GLTexture texture, ColorFormat format, int width, int height,
                                    std::string key);
    std::string createSolidSource(const Color& color, int width, int height, std::string key,
                                  std::string configJson);
    std::string createTextSource(const std::string& textFile, bool textLoadFlag, std::string key,
                                 std::string configJson);
    std::string createTextSource(TextSourceProvider* provider, std::string key, std::string configJson);
    std::string createCustomVideoProviderSource(BaseVideoSourceProvider* provider, std::string key,
                                                double frameRate);
    std::string createCompSource(RenderComp* comp, std::string key, std::string configJson);

    // Composition factories: the name, or "" when the manager is invalid.
    // A taken name keeps its first composition and still comes back.
    std::string createPreComp(int width, int height, unsigned long durationFrames, double frameRate,
                              std::string name);
    std::string createDynamicSourceComp(int width, int height, unsigned long durationFrames,
                                        DynamicSourceFillType fill, std::string name);
    // The duration in frames of the root's rate, rounded down.
    std::string createDynamicSourceComp(int width, int height, TimeUnit duration, DynamicSourceFillType fill,
                                        std::string name);

    // Copies. A source copy gets a fresh key; a composition copy is made by
    // the class of its dynamic kind and gets a fresh name. "" when the
    // manager is invalid or there is nothing to copy.
    std::string duplicateSource(const std::string& key);
    std::string duplicateComp(const RenderComp& comp);
    std::string duplicateComp(const std::string& name);
    // The copy's layers show the sources that keyMap gives for their keys;
    // missing ones are copied and added to the map.
    std::string duplicateCompWithReusedSource(RenderComp* comp, std::map<std::string, std::string>& keyMap);
    std::string duplicateCompWithReusedSource(const std::string& name,
                                              std::map<std::string, std::string>& keyMap);

    // newSource takes the key and the layers of oldSource, which is
    // deleted. The third source is not used.
    void replaceAVSource(AVSource* oldSource, AVSource* newSource, AVSource* unused);

    // One source per usable asset of the configuration, in asset order;
    // their keys. Names from the template resolve inside its folder.
    static std::vector<std::string> loadTemplateAsset(RenderManager* manager, Config* config);

    // Watermarks: picture layers on top of everything, in the order added.
    // time is (in point, duration) in seconds; a duration of at most 1 ms
    // shows it for the whole composition. position and scale apply at frame
    // 0. The key of its source; "" for an empty list.
    std::string addWatermark(const std::vector<std::string>& files, Vec2 position, Vec2 time, Vec2 scale);
    std::string addWatermark(const std::string& file, Vec2 position, Vec2 time, Vec2 scale);
    // Deletes the watermark layer showing the key and its source.
    void removeWatermark(const std::string& key);

    // The audio mix, made on the first call when audio is enabled; null
    // otherwise.
    Orvanta::Audio::AudioTrackManager* audioManager();
    // Adds the configuration's extra audio tracks to the mix.
    void pushAudioTrackToAudioManager();
    // Adds the sound of every video the root shows, once per distinct time
    // range; appends the new track ids.
    void addAudiosOfVideo(std::vector<std::string>& trackIds);

    // Nothing to do: the cache loads as its clock moves.
    void startSourceManager();

    // Makes the built-in textures that do not exist yet.
    void initDefaultTexture();
    // Invalid managers are always at their end.
    bool isComeToEnd();
    // One frame on or back; false when the frame had to stay where it was
    // or the manager is invalid.
    bool stepForward();
    bool stepBackward();
    // Brings in the videos of the frame stepForward goes to, while the
    // frame just drawn is still being drawn.
    void prepareNextFrame();

    Config* config() const { return mConfig; }
    GLContext* glContext() const { return mGLContext; }
    void setGLContext(GLContext* context) { mGLContext = context; }
    // Handed to whoever changes the composition tree; never taken here.
    Semaphore* drawLock() { return &mDrawLock; }
    ReplaceSourceManager* replaceSourceManager() const { return mReplaceSourceManager; }

    // The copy of the configuration's settings taken at construction.
    RenderSettings& renderSettings() { return mSettings; }
    const RenderSettings& renderSettings() const { return mSettings; }

    GLFrameBufferManager* frameBufferManager() override;
    RenderManager* manager() override;
    // The programs shared by the passes drawn in this render's context.
    GLProgramCache* programCache() { return mProgramCache.get(); }

    // The decoded-frame cache, null while it is off (the default). Made
    // with the settings' budget when they enable it and none exists.
    void createSourceManager();
    SourceManager* sourceManager() const { return mSourceManager; }

    // Whether compositing passes may use resample modes other than 0.
    bool enableAdvanceResample() const { return mAdvanceResample; }
    void setEnableAdvanceResample(bool enable) { mAdvanceResample = enable; }

    // output: the configuration's output size (at the resolution ratio);
    // otherwise the root composition's own size.
    int width(bool output) const override;
    int height(bool output) const override;

private:
    // Registers nothing of its own: keeps created when the registry holds
    // it under key, else deletes it. Gives the registered one the json.
    std::string finishSource(AVSource* created, const std::string& key, std::string* configJson);
    std::string finishComp(RenderComp* created, const std::string& name);
    // A copy made by the class of the composition's kind; null when the
    // kind has no such class.
    RenderComp* copyComp(RenderComp* comp, std::map<std::string, std::string>* keyMap);

    Orvanta::Audio::AudioTrackManager* mAudioManager = nullptr;
    RenderSettings mSettings;
    Semaphore mDrawLock;
    bool mValid = false;
    Config* mConfig;
    GLContext* mGLContext;
    GLFrameBufferManager* mFrameBufferManager;
    std::unique_ptr<GLProgramCache> mProgramCache;
    ReplaceSourceManager* mReplaceSourceManager;
    std::map<std::string, RenderComp*> mComps;
    std::map<std::string, AVSource*> mSources;
    std::mutex mSourceLock;
    std::mutex mCompLock;
    bool mAdvanceResample = true;
    SourceManager* mSourceManager = nullptr;

public:
    // The picture shown for an unavailable resource (102 x 76), and the
    // 10 x 10 transparent texture that sources without a texture show.
    // Name 0 until the first draw makes them.
    GLTexture mPictureTexture;
    GLTexture mEmptyTexture;
};

}  // namespace Core
}  // namespace Orvanta
