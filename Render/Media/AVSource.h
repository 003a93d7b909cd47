// One piece of media that layers show: a file or file list, a caller's GL
// texture, a nested composition, a solid colour, a caller's frame provider
// or a text block. Every source is registered with its render manager under
// its key; layers bind it by that key.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Base/Color.h"
#include "Base/Rect.h"
#include "Base/TimeUnit.h"
#include "Base/Vec2.h"
#include "GL/GLBase.h"
#include "GL/GLTexture.h"
#include "Media/AVFileType.h"
#include "Media/ColorFormat.h"
#include "Media/VideoSourceMetadata.h"
#include "Template/DnReplaceableAssetInfo.h"

namespace Orvanta {
namespace Core {

class BaseVideoSourceProvider;
class RenderAVLayer;
class RenderComp;
class RenderManager;
class RotateRenderPass;
class SourceManager;
class TextSourceProvider;
class UserTextData;
class VideoSequenceDelegate;
struct VideoSequenceData;

class AVSource : public GLBase {
public:
    enum SourceType : int32_t {
        kSourceTypeNone = 0,
        kSourceTypeFile = 1,
        kSourceTypeTexture = 2,
        kSourceTypeComp = 3,
        kSourceTypeSolid = 4,
        kSourceTypeCustomProvider = 5,
        kSourceTypeText = 6,
    };

    // Every constructor registers the source with the manager (a taken key
    // leaves it unregistered and owned by the caller); the file, image
    // list, video sequence, provider and text-file forms then probe it.

    // A media file; the probe decides video, still image or GIF. A frame
    // rate of 0 keeps the content's own.
    AVSource(std::string key, RenderManager* manager, const std::string& path, double frameRate);
    // An encoded still image held in memory; the bytes are copied.
    AVSource(std::string key, RenderManager* manager, const unsigned char* data, unsigned long size);
    // An image sequence, one file a frame in list order.
    AVSource(std::string key, RenderManager* manager, const std::vector<std::string>& files,
             double frameRate);
    // Video files played one after the other; the delegate is not owned.
    AVSource(std::string key, RenderManager* manager, const VideoSequenceData& data,
             VideoSequenceDelegate* delegate);
    // A texture the caller keeps and deletes.
    AVSource(std::string key, RenderManager* manager, GLTexture texture, ColorFormat format, int width,
             int height);
    AVSource(std::string key, RenderManager* manager, const Color& color, int width, int height);
    // A caller's provider, not owned. Null makes an invalid source.
    AVSource(std::string key, RenderManager* manager, BaseVideoSourceProvider* provider, double frameRate);
    // A text drawn from its description file; the flag goes to the text
    // provider.
    AVSource(std::string key, RenderManager* manager, const std::string& textFile, bool textLoadFlag);
    // A text around a caller's provider, not owned.
    AVSource(std::string key, RenderManager* manager, TextSourceProvider* provider);
    // A nested composition, not owned.
    AVSource(std::string key, RenderManager* manager, RenderComp* comp);
    // A copy under a new key, registered with the same manager, without
    // users, textures or image bytes. A composition source shows a copy
    // of its composition, made with duplicated sources.
    AVSource(const AVSource& other);
    AVSource& operator=(const AVSource&) = delete;
    // Releases what the source owns; needs the GL context current when it
    // holds textures.
    ~AVSource() override;

    const std::string& key() const { return mKey; }
    // Only the render manager renames a source, while it is unregistered.
    void setKey(std::string key) { mKey = std::move(key); }
    const std::string& mainFile() const { return mMainFile; }
    const unsigned char* imageData() const { return mImageData; }
    unsigned long imageSize() const { return mImageSize; }
    const std::vector<std::string>& imageSequenceFiles() const { return mImageSequenceFiles; }
    const VideoSequenceData* videoSequenceData() const { return mVideoSequenceData; }
    VideoSequenceDelegate* videoSequenceDelegate() const { return mVideoSequenceDelegate; }
    RenderComp* sourceComp() const { return mComp; }
    const Color& sourceColor() const { return mSourceColor; }
    int fileType() const { return mFileType; }
    int sourceType() const { return mSourceType; }
    const std::string& getConfigJson() const { return mConfigJson; }
    void setConfigJson(std::string text) { mConfigJson = std::move(text); }
    float pixelAspectRatio() const { return mPixelAspectRatio; }
    double frameRate() const { return mFrameRate; }
    void setFrameRate(double rate) { mFrameRate = rate; }
    const DnReplaceableAssetInfo& sourceExtraAttribute() const { return mExtraAttribute; }
    int64_t faceLandmarkGraph() const { return mFaceLandmarkGraph; }
    bool isValid() const { return mValid; }
    // The text overrides, null until the first setUserTextData.
    const UserTextData* getUserTextData() const { return mUserTextData; }

    // Layers bound to the source.
    std::set<RenderAVLayer*> passesUseThisSource() const { return mUsers; }
    bool noneUseThisSource() const { return mUsers.empty(); }
    // Marks the composition of every user dirty (or clean).
    void markDirty(bool flag);

    // Content size at template resolution; scaled by the resolution ratio.
    int width(bool scaled) const;
    int height(bool scaled) const;
    void setWidth(int width) { mWidth = width; }
    void setHeight(int height) { mHeight = height; }

    // Image sequence: the file at index, the last one past the end;
    // otherwise the main file.
    std::string getFullFilePath(long index) const;

    // Texture kind only.
    void setMainTexture(GLTexture texture);
    // File kind only: a new file with a fresh replacement record; the
    // content is released and probed again.
    void setMainMediaFile(const std::string& path);
    // Image sequences only; an empty list changes nothing.
    void setImageSequenceFiles(const std::vector<std::string>& files);
    // Comp kind only; null changes nothing.
    void setSourceComp(RenderComp* comp);
    // Copies the record; a clip range of a valid video or GIF is clamped
    // to the media's duration.
    void setSourceExtraAttribute(const DnReplaceableAssetInfo& info);

    // Text kind only: keeps a copy of the overrides, handed to the provider
    // at the next update.
    void setUserTextData(const UserTextData& data);
    // Text kind only: the provider, made from the main file with the
    // animation flag on when there is none yet.
    TextSourceProvider* getTextProvider();
    // Text kind with a provider: the origin of its text rect; (0, 0)
    // otherwise.
    Vec2 getTextAnchorOffset(bool scaled);
    // Text kind: the part of glTexture(), in its pixels from the top left,
    // outside which it is fully transparent; false when not known.
    bool inkRect(Rect& rect);

    // A change makes the next update redraw.
    void setPlayback(bool playback);

    void useThisSource(RenderAVLayer* layer);
    // Also forgets that the layer unloaded the source.
    void unuseThisSource(RenderAVLayer* layer);
    // The content is released once every user has unloaded it (at once
    // without users); a layer that is not a user changes nothing.
    void unload(RenderAVLayer* layer);
    // Releases decoded content, textures and the rotation pass; with deep, a
    // nested composition unprepares too.
    void forceUnload(bool deep);

    // Comp kind: one texture per nested-comp frame while on; off deletes
    // them.
    void setCacheCompTextureForOIT(bool cache);

    void addFaceLandmarkDetection(bool enable, int mode);
    // Attaches the host's landmark graph (0 detaches without calling the
    // host); the source hands the handle to the host's hooks.
    void setFaceLandmarkGraph(int64_t graph) { mFaceLandmarkGraph = graph; }
    void removeFaceLandmarkDetection();

    // The texture layers draw: the nested composition's output, the
    // rotation pass's output, the main texture, or the render manager's
    // empty texture.
    GLTexture glTexture();
    // Whether glTexture() is known to be opaque everywhere: an opaque solid,
    // a video frame decoded without alpha, a texture said to be opaque, or
    // a composition whose last drawing was opaque.
    bool isOpaque();
    // Trades the texture a layer just showed, the picture itself, for
    // another of its size and kind, whose content is undefined: the next
    // update uploads the frame again. Only a video picture shown by one
    // layer, whose provider can upload it again, is traded; false leaves
    // both textures as they are.
    bool tradeShownTexture(unsigned int shown, unsigned int& replacement);
    // For a texture source: whether its texture is opaque everywhere (for
    // example another source's opaque picture shown unchanged). Not by
    // default; the caller sets it again whenever the texture changes.
    void setTextureOpaque(bool opaque) { mTextureOpaque = opaque; }
    // A layer would copy the video frames straight if they came in GL order:
    // the decoder's own frames are uploaded so from now on. A texture source
    // keeps the wish for whoever fills its texture.
    void preferVideoInGLOrder();
    bool videoInGLOrderWanted() const { return mGLOrderWanted; }
    bool hasAnimatedSource();
    // 0 s at 6000 fps for an invalid source.
    TimeUnit sourceDuration();
    // 0 for an invalid source.
    double originalFrameRate();

    // Creates the rotation pass the metadata asks for; true when width and
    // height must be swapped.
    bool prepareRotatePass(const VideoSourceMetadata& metadata);

    // Probes the content and sets size, format and validity.
    void loadSourceInfo();

    // Video file kind, while the render manager opens sources ahead: opens
    // the decoder on a thread of its own and decodes the frame of the
    // layer's source time, so that the first update at that time finds
    // both ready. Nothing happens while the source has its decoder.
    void openAhead(RenderAVLayer* layer, const TimeUnit& time);
    // A decoder openAhead started is not taken yet (for tests).
    bool opensAhead() const { return mOpening.valid(); }

    // Per-frame update. time is the layer's source time (the composition
    // time for a text). drawComp false: a collapsed composition only gets
    // its time; its layers are drawn by the composition showing it.
    void update(RenderAVLayer* layer, const TimeUnit& time, bool drawComp);
    // The update of the next frame, made while the frame before it may
    // still be drawn: a decoded video goes into a second texture, so that
    // its upload does not wait for that drawing.
    void updateAhead(RenderAVLayer* layer, const TimeUnit& time);
    void updateAVFile(RenderAVLayer* layer, const TimeUnit& time);
    void updateVideo(RenderAVLayer* layer, const TimeUnit& time);
    void updateImage(RenderAVLayer* layer, const TimeUnit& time);
    void updateImageSequence(RenderAVLayer* layer, const TimeUnit& time);
    void updateGif(RenderAVLayer* layer, const TimeUnit& time);
    void updateText(RenderAVLayer* layer, const TimeUnit& time);
    void updateSolidColor(RenderAVLayer* layer, const TimeUnit& time);
    void updateCustomProvider(RenderAVLayer* layer, const TimeUnit& time);
    void updateComp(RenderAVLayer* layer, const TimeUnit& time, bool contentDirty, bool draw);
    // Adds, without drawing, the media time, image index or 0 that the
    // layer shows at the source time; a composition adds its layers'.
    void generateSourceTime(RenderAVLayer* layer, const TimeUnit& time,
                            std::map<std::string, std::vector<double>>& times);

    // The media position of a video or GIF at the source time s: the
    // forced rate conforms the media, then the clip window, loop or clamp,
    // and reverse apply.
    TimeUnit mediaTime(RenderAVLayer* layer, double s, const VideoSourceMetadata& metadata) const;
    // The image of a sequence at the source time.
    long imageSequenceIndex(RenderAVLayer* layer, const TimeUnit& time) const;
    // The nested composition's time for the source time.
    TimeUnit compTime(const TimeUnit& time) const;

private:
    // Defaults shared by the constructors; the loop flag comes from the
    // render settings when asked.
    AVSource(std::string key, RenderManager* manager, int sourceType, int fileType, double frameRate,
             bool loopFromSettings);
    void registerWithManager();
    void loadFileInfo();
    void loadVideoSequenceInfo();
    void loadProviderInfo();
    // Rotation pass, displayed size (swapped for quarter turns), pixel
    // aspect and RGBA format of decoded frames.
    void applyFrameMetadata(const VideoSourceMetadata& metadata, float pixelAspectRatio);
    // Kind, size, format, rotation pass and validity from the decoded-frame
    // cache's entry of the file.
    void loadCachedFileInfo(SourceManager* cache);
    // The render manager's decoded-frame cache, null while it is off.
    SourceManager* frameCache() const;
    // The metadata of a video or GIF: the provider's, else the render
    // settings' cached probe.
    VideoSourceMetadata timedMetadata();
    bool clipRangeInForce() const;
    void clampClip(double duration);
    void resetTimes();
    void deleteRotatePass();
    static void deleteTexture(GLTexture& texture);
    // Turns the main texture with the rotation pass, keeping the bound
    // destination bound.
    void drawRotation(RenderAVLayer* layer);
    double managerFrameRate() const;

    // Users that unloaded the source since they last updated it.
    std::set<RenderAVLayer*> mUnloadedUsers;
    std::set<RenderAVLayer*> mUsers;
    bool mCacheCompTextureForOIT = false;
    // Textures of the nested comp by its local frame, owned.
    std::map<int64_t, GLTexture> mCompTextureCache;
    bool mPlayback = false;
    bool mValid = true;
    DnReplaceableAssetInfo mExtraAttribute;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    // 0: the content's own rate.
    double mFrameRate = 0;
    std::string mKey;
    std::string mMainFile;
    // malloc'ed copy of an encoded image.
    unsigned char* mImageData = nullptr;
    unsigned long mImageSize = 0;
    // Owned.
    UserTextData* mUserTextData = nullptr;
    // The overrides must be handed to the text provider.
    bool mUserTextDirty = true;
    std::string mConfigJson;
    std::vector<std::string> mImageSequenceFiles;
    VideoSequenceData* mVideoSequenceData = nullptr;
    GLTexture mMainTexture;
    // The texture a video held before its last update ahead.
    GLTexture mSpareTexture;
    bool mUploadAside = false;
    // Frame -1: never updated.
    TimeUnit mLastUpdateTime = TimeUnit(-1L, 1.0);
    // Media seconds or image index that the main texture holds.
    double mLastFrameTime = -1000.0;
    bool mOwnsProvider = true;
    bool mTextLoadFlag = false;
    BaseVideoSourceProvider* mProvider = nullptr;
    // The provider openAhead is opening; taken by the next video update.
    std::future<BaseVideoSourceProvider*> mOpening;
    void dropOpening();
    RotateRenderPass* mRotatePass = nullptr;
    // The pass belongs to the decoded-frame cache's entry.
    bool mSharedRotatePass = false;
    ColorFormat mColorFormat = kColorFormatRGBA;
    int32_t mFileType = kAVFileTypeNone;
    int32_t mSourceType = kSourceTypeNone;
    bool mTextureOpaque = false;
    bool mGLOrderWanted = false;
    Color mSourceColor;
    RenderComp* mComp = nullptr;
    float mPixelAspectRatio = 1.0f;
    RenderManager* mRenderManager;
    VideoSequenceDelegate* mVideoSequenceDelegate = nullptr;
    int64_t mFaceLandmarkGraph = 0;
};

// Records value for the source, or passes time on to a composition source's
// nested composition.
void InputData(AVSource* source, std::map<std::string, std::vector<double>>& times, double value,
               const TimeUnit& time);

}  // namespace Core
}  // namespace Orvanta
