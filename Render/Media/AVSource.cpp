/*
 * Turns one piece of content (a file, image bytes, a texture, a colour, a composition, a text or a
 * frame provider) into a GL texture for the layers that show it. The constructors store the
 * content and register with the render manager, and loadSourceInfo finds size and validity. A
 * layer joins through useThisSource; update then maps its time to media time, fetches the frame
 * and uploads it, and glTexture hands out the result. mLastUpdateTime and mLastFrameTime keep
 * unchanged frames from being fetched or uploaded again, so forceUnload resets them with the
 * textures. Frames of files come from a provider or, if the manager has one, from the shared
 * SourceManager.
 */
#include "Media/AVSource.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "Base/DnTime.h"
#include "Base/FileManager.h"
#include "Base/Mediaflow.h"
#include "Base/Unique.h"
#include "Base/VersionManager.h"
#include "Composition/RenderAVLayer.h"
#include "Composition/RenderComp.h"
#include "GL/Driver.h"
#include "GL/GLBase.h"
#include "GL/GLFrameBufferManager.h"
#include "GL/RotateRenderPass.h"
#include "Log/corelog.h"
#include "Manager/RenderManager.h"
#include "Media/BaseVideoSourceProvider.h"
#include "Media/GifSourceProvider.h"
#include "Media/ImageLoader.h"
#include "Media/QKPixelData.h"
#include "Media/SourceManager.h"
#include "Media/VideoSequenceData.h"
#include "Media/VideoSequenceProvider.h"
#include "Media/VideoSourceProvider.h"
#include "Template/Config.h"
#include "Text/TextDataCommon.h"
#include "Text/TextProviderFactory.h"
#include "Text/TextSourceProvider.h"

namespace Orvanta {
namespace Core {

namespace {

// Largest side of a solid's texture.
constexpr int kMaxSolidSide = 2048;

// A zero duration or frame rate derived from the frame count and the other.
VideoSourceMetadata completed(VideoSourceMetadata metadata) {
    const double rate = metadata.frameRate;
    const double duration = metadata.duration;
    // 50 frames at 25 fps without a duration give 50 / 25 = 2 seconds; 100 frames over 4 seconds
    // without a rate give 25 fps. At most one of the two steps runs, since the first needs a
    // nonzero rate and the second a zero one. With both at zero the metadata stays as it came.
    if (duration == 0 && rate != 0) {
        metadata.duration = static_cast<double>(metadata.frameCount) / rate;
    }
    if (rate == 0 && duration != 0) {
        metadata.frameRate = static_cast<double>(metadata.frameCount) / duration;
    }
    return metadata;
}

}  // namespace

// The common part that the other constructors, apart from the copy constructor, delegate to. It
// neither registers the source nor loads its info: the delegating constructors do that once they
// have stored what they were given.
AVSource::AVSource(std::string key, RenderManager* manager, int sourceType, int fileType, double frameRate,
                   bool loopFromSettings)
    : mFrameRate(frameRate),
      mKey(std::move(key)),
      mFileType(fileType),
      mSourceType(sourceType),
      mRenderManager(manager) {
    mExtraAttribute.path.clear();
    // The loop setting of the renderer applies only if the caller asks for it and a manager
    // exists. The composition constructor passes false, so such a source starts without looping
    // whatever the setting says.
    mExtraAttribute.loop = loopFromSettings && manager && manager->renderSettings().loopAsset() ? 1 : 0;
    mExtraAttribute.volume = 0.0f;
    // A start and end of -1 stand for no clip, because clipRangeInForce needs one of the two to be
    // above 0.001.
    mExtraAttribute.clipStart = -1.0;
    mExtraAttribute.clipEnd = -1.0;
}

// The image type passed on here is provisional. loadSourceInfo examines the file, or takes the
// kind from the frame cache, and may turn the source into a GIF or a video.
AVSource::AVSource(std::string key, RenderManager* manager, const std::string& path, double frameRate)
    : AVSource(std::move(key), manager, kSourceTypeFile, kAVFileTypeImage, frameRate, true) {
    mMainFile = path;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(std::string key, RenderManager* manager, const unsigned char* data, unsigned long size)
    : AVSource(std::move(key), manager, kSourceTypeFile, kAVFileTypeImage, 0, true) {
    if (data && size > 0) {
        // The bytes are copied, so the caller may free its buffer after the call. mMainFile stays
        // empty, and that is how updateImage knows to decode these bytes instead of a file.
        mImageData = static_cast<unsigned char*>(malloc(size));
        if (!mImageData) {
            throw std::bad_alloc();
        }
        memcpy(mImageData, data, size);
        mImageSize = size;
    }
    registerWithManager();
    // With a frame cache, its entry supplies validity and size and the probe below is skipped. A
    // null entry makes the source invalid.
    if (SourceManager* cache = frameCache()) {
        SourceData* entry = cache->addSource(this);
        mValid = entry && entry->valid;
        if (entry) {
            mWidth = entry->width;
            mHeight = entry->height;
        }
        return;
    }
    int width = 0;
    int height = 0;
    if (mImageData && ImageLoader::instance()->getImageInfo(reinterpret_cast<const char*>(mImageData),
                                                            mImageSize, width, height)) {
        mWidth = width;
        mHeight = height;
    } else {
        mValid = false;
        DNLogError("Could not open file: %s", mMainFile.c_str());
    }
}

AVSource::AVSource(std::string key, RenderManager* manager, const std::vector<std::string>& files,
                   double frameRate)
    : AVSource(std::move(key), manager, kSourceTypeFile, kAVFileTypeImageSequence, frameRate, true) {
    mImageSequenceFiles = files;
    // The first file stands for the whole sequence: loadFileInfo checks the existence and the size
    // of mMainFile alone, so without a frame cache the source has the first image's dimensions.
    if (!files.empty()) {
        mMainFile = files.front();
    }
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(std::string key, RenderManager* manager, const VideoSequenceData& data,
                   VideoSequenceDelegate* delegate)
    : AVSource(std::move(key), manager, kSourceTypeFile, kAVFileTypeVideoSequence, 0, true) {
    // The source owns this copy and deletes it in the destructor. The delegate is merely passed on
    // to the provider and is not deleted here.
    mVideoSequenceData = new VideoSequenceData(data);
    mVideoSequenceDelegate = delegate;
    mValid = mVideoSequenceData->isVideoValid();
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(std::string key, RenderManager* manager, GLTexture texture, ColorFormat format, int width,
                   int height)
    : AVSource(std::move(key), manager, kSourceTypeTexture, kAVFileTypeNone, 0, true) {
    // The texture stays the caller's: forceUnload skips this source type, and the destructor does
    // not delete the name either. Size and format are given, so there is nothing to load.
    mMainTexture = texture;
    mColorFormat = format;
    mWidth = width;
    mHeight = height;
    registerWithManager();
}

AVSource::AVSource(std::string key, RenderManager* manager, const Color& color, int width, int height)
    : AVSource(std::move(key), manager, kSourceTypeSolid, kAVFileTypeNone, 0, true) {
    mSourceColor = color;
    mWidth = width;
    mHeight = height;
    registerWithManager();
}

AVSource::AVSource(std::string key, RenderManager* manager, BaseVideoSourceProvider* provider,
                   double frameRate)
    : AVSource(std::move(key), manager, kSourceTypeCustomProvider, kAVFileTypeNone, frameRate, true) {
    mProvider = provider;
    // A provider handed in is borrowed, and neither forceUnload nor the destructor deletes it.
    // Without one the flag starts out true; a custom source is then invalid.
    mOwnsProvider = provider == nullptr;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(std::string key, RenderManager* manager, const std::string& textFile, bool textLoadFlag)
    : AVSource(std::move(key), manager, kSourceTypeText, kAVFileTypeNone, 0, true) {
    mMainFile = textFile;
    // Kept for updateText, which makes the provider at the first update. If getTextProvider is
    // called earlier, it makes the provider with true in place of this flag.
    mTextLoadFlag = textLoadFlag;
    registerWithManager();
    loadSourceInfo();
}

AVSource::AVSource(std::string key, RenderManager* manager, TextSourceProvider* provider)
    : AVSource(std::move(key), manager, kSourceTypeText, kAVFileTypeNone, 0, true) {
    mProvider = provider;
    mOwnsProvider = provider == nullptr;
    registerWithManager();
}

AVSource::AVSource(std::string key, RenderManager* manager, RenderComp* comp)
    : AVSource(std::move(key), manager, kSourceTypeComp, kAVFileTypeNone, 0, false) {
    registerWithManager();
    setSourceComp(comp);
}

// The copy gets a fresh key, so both sources can be registered side by side, and its own copies of
// the user text and the sequence data. Users are not carried over: layers have to join the copy
// themselves.
AVSource::AVSource(const AVSource& other)
    : GLBase(other),
      mPlayback(other.mPlayback),
      mValid(other.mValid),
      mExtraAttribute(other.mExtraAttribute),
      mWidth(other.mWidth),
      mHeight(other.mHeight),
      mFrameRate(other.mFrameRate),
      mKey(Unique::GenerateID()),
      mMainFile(other.mMainFile),
      mUserTextData(other.mUserTextData ? new UserTextData(*other.mUserTextData) : nullptr),
      mUserTextDirty(other.mUserTextDirty),
      mConfigJson(other.mConfigJson),
      mImageSequenceFiles(other.mImageSequenceFiles),
      mVideoSequenceData(other.mVideoSequenceData ? new VideoSequenceData(*other.mVideoSequenceData)
                                                  : nullptr),
      mOwnsProvider(other.mOwnsProvider),
      mTextLoadFlag(other.mTextLoadFlag),
      mColorFormat(other.mColorFormat),
      mFileType(other.mFileType),
      mSourceType(other.mSourceType),
      mSourceColor(other.mSourceColor),
      mRenderManager(other.mRenderManager) {
    registerWithManager();
    if (mSourceType == kSourceTypeComp && other.mComp) {
        // The composition is duplicated rather than shared. updateComp sets the composition's
        // current time and owner, so two sources on one composition would overwrite each other's
        // state. Without a manager the copy has no composition, and update then draws nothing for
        // it.
        if (mRenderManager) {
            std::map<std::string, std::string> sourceMap;
            setSourceComp(
                mRenderManager->comp(mRenderManager->duplicateCompWithReusedSource(other.mComp, sourceMap)));
        }
        return;
    }
    // A borrowed provider is shared with the original. An owned one is left out, since two owners
    // would delete it twice; a file or text copy makes its own when it is first updated.
    if (!other.mOwnsProvider) {
        mProvider = other.mProvider;
    }
    loadSourceInfo();
}

AVSource::~AVSource() {
    // Comes first because it has to ask the provider whether it owns the texture, which is
    // impossible once the provider is deleted below. Passing false leaves the composition alone:
    // it is neither unprepared nor deleted here.
    forceUnload(false);
    if (SourceManager* cache = frameCache()) {
        cache->deleteSource(mKey);
    }
    free(mImageData);
    mImageData = nullptr;
    delete mUserTextData;
    mUserTextData = nullptr;
    delete mVideoSequenceData;
    mVideoSequenceData = nullptr;
    for (auto& entry : mCompTextureCache) {
        deleteTexture(entry.second);
    }
    mCompTextureCache.clear();
    deleteRotatePass();
    if (mOwnsProvider) {
        delete mProvider;
    }
    mProvider = nullptr;
}

void AVSource::registerWithManager() {
    if (mRenderManager) {
        mRenderManager->addSource(this);
    }
}

// Without a manager there is no ratio to apply and the plain size is returned even if scaled is
// true. mWidth and mHeight already take rotation into account, as applyFrameMetadata swaps them
// for a quarter turn.
int AVSource::width(bool scaled) const {
    if (scaled && mRenderManager) {
        return mRenderManager->renderSettings().convertByResolutionRatio(static_cast<int>(mWidth));
    }
    return mWidth;
}

int AVSource::height(bool scaled) const {
    if (scaled && mRenderManager) {
        return mRenderManager->renderSettings().convertByResolutionRatio(static_cast<int>(mHeight));
    }
    return mHeight;
}

// The index matters for image sequences alone and is clamped to the list: with three files, -1
// gives the first and 7 the last. Other kinds, and a sequence without files, return mMainFile.
std::string AVSource::getFullFilePath(long index) const {
    if (mFileType != kAVFileTypeImageSequence || mImageSequenceFiles.empty()) {
        return mMainFile;
    }
    if (index < 0) {
        return mImageSequenceFiles.front();
    }
    if (static_cast<size_t>(index) >= mImageSequenceFiles.size()) {
        return mImageSequenceFiles.back();
    }
    return mImageSequenceFiles[static_cast<size_t>(index)];
}

// Ignored for other kinds, whose main texture is made or tracked by this class or its provider;
// overwriting that handle would lose track of the texture.
void AVSource::setMainTexture(GLTexture texture) {
    if (mSourceType == kSourceTypeTexture) {
        mMainTexture = texture;
    }
}

// Replaces the file of a file source and forgets the loop, volume and clip of the old one. The
// loop goes to 0, not back to the render setting, so setSourceExtraAttribute has to be called
// after this method, not before it.
void AVSource::setMainMediaFile(const std::string& path) {
    if (mSourceType != kSourceTypeFile) {
        return;
    }
    mMainFile = path;
    mExtraAttribute.path.clear();
    mExtraAttribute.loop = 0;
    mExtraAttribute.volume = 0.0f;
    mExtraAttribute.clipStart = -1.0;
    mExtraAttribute.clipEnd = -1.0;
    // The old provider, textures and rotate pass have to go before the new file is examined: the
    // provider reads the old path, and a leftover pass of its own would keep prepareRotatePass
    // from building one for the new rotation.
    forceUnload(true);
    loadSourceInfo();
}

void AVSource::setImageSequenceFiles(const std::vector<std::string>& files) {
    if (files.empty() || mFileType != kAVFileTypeImageSequence) {
        return;
    }
    // The list is set before the reload because loading uses it to tell a sequence from a single
    // image.
    mImageSequenceFiles = files;
    setMainMediaFile(files.front());
}

// Null and other source types are ignored, so a composition can be replaced but not cleared here.
// The former one is not unprepared or deleted.
void AVSource::setSourceComp(RenderComp* comp) {
    if (mSourceType != kSourceTypeComp || !comp) {
        return;
    }
    mComp = comp;
    loadSourceInfo();
}

void AVSource::setSourceExtraAttribute(const DnReplaceableAssetInfo& info) {
    mExtraAttribute.path = info.path;
    mExtraAttribute.loop = info.loop;
    mExtraAttribute.volume = info.volume;
    mExtraAttribute.clipStart = info.clipStart;
    mExtraAttribute.clipEnd = info.clipEnd;
    // The attributes are stored in every case. Clamping needs a known media length, so it is done
    // just for a valid video or GIF whose clip range is in force.
    if (!mValid || !clipRangeInForce() || !mRenderManager) {
        return;
    }
    VideoSourceMetadata* metadata = nullptr;
    if (mFileType == kAVFileTypeVideo) {
        metadata = mRenderManager->renderSettings().findVideoMetaData(mMainFile);
    } else if (mFileType == kAVFileTypeGif) {
        metadata = mRenderManager->renderSettings().findGifMetaData(mMainFile);
    } else {
        return;
    }
    // With no metadata the length counts as 0. Start and end then both become 0, which
    // clipRangeInForce reads as no clip, and the media plays whole.
    clampClip(metadata ? completed(*metadata).duration : 0.0);
}

// The data is copied, so the caller keeps its own. The dirty flag makes the next updateText hand
// the copy to the provider, and the flag is cleared there.
void AVSource::setUserTextData(const UserTextData& data) {
    if (mSourceType != kSourceTypeText) {
        return;
    }
    if (!mUserTextData) {
        mUserTextData = new UserTextData(data);
    } else {
        *mUserTextData = data;
    }
    mUserTextDirty = true;
}

// Answers just for a text that has been drawn and has no rotate pass. The cast relies on a text
// source holding nothing but a TextSourceProvider, which its constructors and getTextProvider
// ensure.
bool AVSource::inkRect(Rect& rect) {
    if (mSourceType != kSourceTypeText || !mProvider || mRotatePass || mMainTexture.id == 0) {
        return false;
    }
    return static_cast<TextSourceProvider*>(mProvider)->inkRect(rect);
}

// Makes the provider on demand, so a caller can work on the text before the first update.
// updateText then finds it and does not create another.
TextSourceProvider* AVSource::getTextProvider() {
    if (mSourceType != kSourceTypeText) {
        return nullptr;
    }
    if (!mProvider) {
        mProvider = TextProviderFactory::createTextProvider(mMainFile, mRenderManager, true);
        mOwnsProvider = true;
    }
    return static_cast<TextSourceProvider*>(mProvider);
}

// Unlike getTextProvider this does not create a provider: until there is one the offset is (0, 0).
// Otherwise it is the origin of the text's rectangle, scaled by the resolution ratio on request.
Vec2 AVSource::getTextAnchorOffset(bool scaled) {
    TextSourceProvider* text =
        mSourceType == kSourceTypeText ? static_cast<TextSourceProvider*>(mProvider) : nullptr;
    if (!text) {
        return Vec2(0, 0);
    }
    Vec2 origin = text->getTextRect().getPoint();
    if (scaled && mRenderManager) {
        const RenderSettings& settings = mRenderManager->renderSettings();
        origin =
            Vec2(settings.convertByResolutionRatio(origin.x), settings.convertByResolutionRatio(origin.y));
    }
    return origin;
}

// Switches mirrored playback, in which mediaTime, compTime and imageSequenceIndex count from the
// end. Both remembered times are reset because the same layer time now means another frame, and
// update would otherwise take it as unchanged.
void AVSource::setPlayback(bool playback) {
    if (playback == mPlayback) {
        return;
    }
    mPlayback = playback;
    mLastUpdateTime = TimeUnit(-1L, 1.0);
    mLastFrameTime = -1000.0;
}

// Flags the compositions that contain the layers showing this source, not the source itself.
// Layers without a parent composition are skipped.
void AVSource::markDirty(bool flag) {
    for (RenderAVLayer* user : mUsers) {
        if (RenderComp* comp = user->parentComp()) {
            comp->markContentDirty(flag);
        }
    }
}

// The users form a set, so joining twice counts once and a single unuseThisSource undoes it. While
// the set is empty, update does nothing.
void AVSource::useThisSource(RenderAVLayer* layer) {
    mUsers.insert(layer);
}

void AVSource::unuseThisSource(RenderAVLayer* layer) {
    mUsers.erase(layer);
    // A layer that let go no longer counts among those that unloaded.
    mUnloadedUsers.erase(layer);
}

// Releases the content when the last of its users has asked for it. With three users, two calls
// from different layers change nothing and the third one unloads. A repeated call by one layer
// counts once, until update takes that layer back among the active ones. With no users at all the
// content goes at once.
void AVSource::unload(RenderAVLayer* layer) {
    if (mUsers.empty()) {
        forceUnload(true);
        return;
    }
    if (mUsers.count(layer) == 0 || mUnloadedUsers.count(layer) != 0) {
        return;
    }
    mUnloadedUsers.insert(layer);
    if (mUnloadedUsers.size() == mUsers.size()) {
        forceUnload(true);
    }
}

// Frees the textures and an owned provider and makes the next update start afresh. With deep a
// composition source also unprepares its composition. The source stays registered and keeps its
// users, its file and its size, so it can be drawn again.
void AVSource::forceUnload(bool deep) {
    dropOpening();
    if (mSourceType != kSourceTypeTexture) {
        if ((mSourceType == kSourceTypeFile || mSourceType == kSourceTypeText) && mProvider) {
            // A texture that the provider owns is not deleted here, and the question has to be put
            // before the provider goes. A borrowed provider stays in place, but the handle is
            // zeroed all the same.
            if (mMainTexture.id != 0 && !mProvider->ownTexture()) {
                deleteTexture(mMainTexture);
            }
            deleteTexture(mSpareTexture);
            if (mOwnsProvider) {
                delete mProvider;
                mProvider = nullptr;
            }
            mMainTexture.id = 0;
        } else {
            if (mSourceType == kSourceTypeComp && !mCompTextureCache.empty()) {
                // The main texture is one of these.
                for (auto& entry : mCompTextureCache) {
                    deleteTexture(entry.second);
                }
                mCompTextureCache.clear();
            } else if (mMainTexture.id != 0) {
                // A custom provider itself outlives the unload, so a texture it owns must not be
                // deleted under it; just the handle is cleared below.
                const bool providerKeeps =
                    mSourceType == kSourceTypeCustomProvider && mProvider && mProvider->ownTexture();
                if (!providerKeeps) {
                    deleteTexture(mMainTexture);
                }
            }
            mMainTexture.id = 0;
            if (mSourceType == kSourceTypeComp && mComp && deep) {
                mComp->unprepare();
            }
        }
        // A pass taken from the decoded-frame cache belongs to its entry and
        // stays.
        if (!mSharedRotatePass) {
            deleteRotatePass();
        }
    }
    resetTimes();
    // The next provider has not seen the user's text yet, so updateText has to hand it over again.
    mUserTextDirty = true;
}

// While this is on, updateComp keeps a copied texture per frame number of the composition, so a
// frame drawn before can be shown again without drawing. Turning it off deletes the copies, and
// the main texture handle, which may name one of them, has to be dropped too.
void AVSource::setCacheCompTextureForOIT(bool cache) {
    mCacheCompTextureForOIT = cache;
    if (cache) {
        return;
    }
    for (auto& entry : mCompTextureCache) {
        deleteTexture(entry.second);
    }
    mCompTextureCache.clear();
    // Only a comp source's main texture comes from the cache.
    if (mSourceType == kSourceTypeComp) {
        mMainTexture = GLTexture();
    }
}

void AVSource::addFaceLandmarkDetection(bool, int) {}

void AVSource::removeFaceLandmarkDetection() {
    if (mFaceLandmarkGraph == 0) {
        return;
    }
    MediaFlowFunc::instance()->dropGraph(mFaceLandmarkGraph);
    mFaceLandmarkGraph = 0;
}

// A composition hands out its output directly, unless cached copies exist; then mMainTexture holds
// the copy chosen by updateComp. A source with a rotate pass shows the pass's texture, since
// mMainTexture still has the unrotated picture.
GLTexture AVSource::glTexture() {
    if (mSourceType == kSourceTypeComp && mComp) {
        if (!mCacheCompTextureForOIT || mCompTextureCache.empty()) {
            return mComp->getOutputTexture();
        }
    } else if (mRotatePass) {
        GLTexture rotated;
        rotated.id = mRotatePass->getRotatedTexture();
        return rotated;
    }
    if (mMainTexture.id != 0) {
        return mMainTexture;
    }
    if (!mRenderManager) {
        return GLTexture();
    }
    // With nothing drawn yet, the manager's empty texture is returned in place of name 0. It is
    // initialised first, as it may not exist yet.
    mRenderManager->initDefaultTexture();
    return mRenderManager->mEmptyTexture;
}

// Gives the caller the texture now shown and takes the replacement in its place; on success
// ownership of the two is exchanged through the reference. It works just for a plain video with an
// owned provider that can upload again, at most one user, no rotation and no flip. A second user
// would suddenly see the replacement's content. On false nothing has changed.
bool AVSource::tradeShownTexture(unsigned int shown, unsigned int& replacement) {
    if (mSourceType != kSourceTypeFile || mFileType != kAVFileTypeVideo || !mOwnsProvider || !mProvider ||
        !mProvider->uploadsAgain() || mProvider->ownTexture() || frameCache() || mUsers.size() > 1 ||
        mRotatePass || shown == 0 || replacement == 0 || mMainTexture.id != shown || mMainTexture.flip) {
        return false;
    }
    mMainTexture.id = replacement;
    replacement = shown;
    // The provider would otherwise take the current frame as uploaded already, although the new
    // texture does not hold it.
    mProvider->forgetUpload();
    // The next update at any time reads the frame again.
    mLastUpdateTime = TimeUnit(-1L, 1.0);
    return true;
}

// True only where opacity is known. Image files, GIFs, texts, custom providers and rotated sources
// answer false even if their pixels happen to be opaque, so false means unknown as well as
// transparent.
bool AVSource::isOpaque() {
    if (mSourceType == kSourceTypeComp) {
        // Only while the texture is the composition's latest output.
        return mComp && (!mCacheCompTextureForOIT || mCompTextureCache.empty()) && mComp->contentOpaque();
    }
    if (mMainTexture.id == 0 || mRotatePass) {
        return false;
    }
    if (mSourceType == kSourceTypeSolid) {
        return mSourceColor.a() >= 1.0f;
    }
    if (mSourceType == kSourceTypeTexture) {
        return mTextureOpaque;
    }
    return mSourceType == kSourceTypeFile && mFileType == kAVFileTypeVideo && !frameCache() && mProvider &&
           mProvider->lastUploadOpaque();
}

// For a texture source this just records the wish. For a video it reaches the provider, unless
// frames come from the cache, the provider is borrowed or a rotate pass is in use.
void AVSource::preferVideoInGLOrder() {
    if (mSourceType == kSourceTypeTexture) {
        mGLOrderWanted = true;
        return;
    }
    if (mSourceType != kSourceTypeFile || mFileType != kAVFileTypeVideo || mRotatePass || frameCache() ||
        !mOwnsProvider) {
        return;
    }
    // A null provider makes the cast null, so a call before the provider exists has no effect and
    // must be repeated once it does.
    if (auto* video = dynamic_cast<VideoSourceProvider*>(mProvider)) {
        video->setUploadInGLOrder(true);
    }
}

// Tells whether the picture can change with time. Texts and custom providers count as animated
// without being asked; a sequence needs at least two images, and a composition answers for itself.
bool AVSource::hasAnimatedSource() {
    switch (mSourceType) {
        case kSourceTypeFile:
            switch (mFileType) {
                case kAVFileTypeVideo:
                case kAVFileTypeGif:
                case kAVFileTypeVideoSequence:
                    return true;
                case kAVFileTypeImageSequence:
                    return mImageSequenceFiles.size() > 1;
                default:
                    return false;
            }
        case kSourceTypeComp:
            return mComp && mComp->hasAnimation();
        case kSourceTypeCustomProvider:
        case kSourceTypeText:
            return true;
        default:
            return false;
    }
}

// The provider's metadata comes first. Before a provider exists the render settings are asked, in
// their GIF or video table by file type. Either way a missing rate or duration is filled in, and a
// file that is not found gives default metadata.
VideoSourceMetadata AVSource::timedMetadata() {
    if (mProvider) {
        return completed(mProvider->getMetadata());
    }
    if (!mRenderManager) {
        return VideoSourceMetadata();
    }
    RenderSettings& settings = mRenderManager->renderSettings();
    VideoSourceMetadata* metadata = mFileType == kAVFileTypeGif ? settings.findGifMetaData(mMainFile)
                                                                : settings.findVideoMetaData(mMainFile);
    return metadata ? completed(*metadata) : VideoSourceMetadata();
}

// The length at the rate the source is counted in. A forced rate changes that rate but not the
// seconds of a video: 4 seconds at 25 fps with 50 forced are still 4 seconds, counted in frames of
// 1/50 second. An invalid source gives a default TimeUnit.
TimeUnit AVSource::sourceDuration() {
    if (!mValid) {
        return TimeUnit();
    }
    const bool forced = !DnSecondsEqual(mFrameRate, 0.0, true);
    const double clipLength = mExtraAttribute.clipEnd - mExtraAttribute.clipStart;
    switch (mSourceType) {
        case kSourceTypeFile:
            switch (mFileType) {
                case kAVFileTypeVideo:
                case kAVFileTypeGif: {
                    const VideoSourceMetadata metadata = timedMetadata();
                    const double rate = forced ? mFrameRate : metadata.frameRate;
                    return TimeUnit(clipRangeInForce() ? clipLength : metadata.duration, rate);
                }
                case kAVFileTypeVideoSequence: {
                    double rate = mVideoSequenceData ? mVideoSequenceData->fps : managerFrameRate();
                    const double duration = mVideoSequenceData ? mVideoSequenceData->duration() : 0.0;
                    if (forced) {
                        rate = mFrameRate;
                    }
                    return TimeUnit(clipRangeInForce() ? clipLength : duration, rate);
                }
                case kAVFileTypeImageSequence:
                    // An integer first argument counts frames while a double counts seconds, so
                    // the cast to long matters: 50 files at 25 fps last 2 seconds, not 50.
                    return TimeUnit(static_cast<long>(mImageSequenceFiles.size()),
                                    forced ? mFrameRate : managerFrameRate());
                case kAVFileTypeImage:
                    return TimeUnit(1L, managerFrameRate());
                default:
                    break;
            }
            break;
        case kSourceTypeComp:
            if (mComp) {
                const double compRate = mComp->frameRate();
                // A composition without a rate has no length in seconds, and the test avoids
                // dividing by zero.
                const double seconds =
                    compRate != 0 ? static_cast<double>(mComp->durationFrame()) / compRate : 0.0;
                return TimeUnit(seconds, forced ? mFrameRate : compRate);
            }
            break;
        case kSourceTypeCustomProvider:
            if (mProvider) {
                const VideoSourceMetadata metadata = completed(mProvider->getMetadata());
                return TimeUnit(metadata.duration, forced ? mFrameRate : metadata.frameRate);
            }
            break;
        default:
            break;
    }
    // One frame for sources without a length of their own, such as solids, textures and texts, or
    // when the composition or provider is absent.
    return TimeUnit(1L, forced ? mFrameRate : managerFrameRate());
}

// The content's own rate, without regard to mFrameRate, which may force another. Content that has
// no rate of its own, such as images, reports the manager's; an invalid source reports 0.
double AVSource::originalFrameRate() {
    if (!mValid) {
        return 0;
    }
    switch (mSourceType) {
        case kSourceTypeComp:
            return mComp ? mComp->frameRate() : managerFrameRate();
        case kSourceTypeCustomProvider:
            return mProvider ? completed(mProvider->getMetadata()).frameRate : 0.0;
        case kSourceTypeFile:
            switch (mFileType) {
                case kAVFileTypeVideo:
                case kAVFileTypeGif:
                    return timedMetadata().frameRate;
                case kAVFileTypeVideoSequence:
                    return mVideoSequenceData ? mVideoSequenceData->fps : managerFrameRate();
                default:
                    return managerFrameRate();
            }
        default:
            return managerFrameRate();
    }
}

// Builds the pass that turns a rotated video upright and returns whether width and height have to
// be swapped. If a pass exists it returns false without looking at the angle, so code that loads
// new media must call deleteRotatePass first or the swap is missed.
bool AVSource::prepareRotatePass(const VideoSourceMetadata& metadata) {
    if (mRotatePass || metadata.rotation == 0) {
        return false;
    }
    // Brings the angle into 0 to 359: -90 becomes 270 and 450 becomes 90. It then snaps to the
    // nearest quarter turn: 46 to 135 gives 90, 136 to 225 gives 180, 226 to 315 gives 270, and
    // anything closer to upright needs no pass.
    const int angle = ((static_cast<int>(metadata.rotation) % 360) + 360) % 360;
    if (angle < 46 || angle > 315) {
        return false;
    }
    RotationType type = kRotation270;
    if (angle <= 135) {
        type = kRotation90;
    } else if (angle <= 225) {
        type = kRotation180;
    }
    mRotatePass = new RotateRenderPass(metadata.width, metadata.height, type);
    return type == kRotation90 || type == kRotation270;
}

void AVSource::loadSourceInfo() {
    switch (mSourceType) {
        case kSourceTypeFile:
            // The cache takes precedence over both other ways, also for a video sequence. No file
            // is examined here then: the cache entry tells kind, size and validity.
            if (SourceManager* cache = frameCache()) {
                loadCachedFileInfo(cache);
            } else if (mFileType == kAVFileTypeVideoSequence) {
                loadVideoSequenceInfo();
            } else {
                loadFileInfo();
            }
            break;
        case kSourceTypeComp:
            if (mComp) {
                // The unscaled size is stored because width and height apply the resolution ratio
                // themselves; a scaled value would be scaled twice.
                mWidth = mComp->width(false);
                mHeight = mComp->height(false);
                mColorFormat = kColorFormatRGBA;
            }
            break;
        case kSourceTypeCustomProvider:
            loadProviderInfo();
            break;
        case kSourceTypeText:
            // The provider of a text file is made at its first update.
            if (mOwnsProvider) {
                // Just an empty path is rejected at this point. The text file itself is not
                // opened, so a bad one shows no earlier than its provider is made.
                mValid = !mMainFile.empty();
                if (!mValid) {
                    DNLogError("File not found: %s", mMainFile.c_str());
                }
            }
            break;
        default:
            break;
    }
}

void AVSource::loadCachedFileInfo(SourceManager* cache) {
    SourceData* entry = cache->addSource(this);
    if (!entry) {
        mValid = false;
        return;
    }
    mFileType = entry->kind;
    // The entry settles whether the content is an image, but this source's own file list settles
    // whether it is a single image or a sequence.
    if (entry->kind == kAVFileTypeImage || entry->kind == kAVFileTypeImageSequence) {
        mFileType = mImageSequenceFiles.empty() ? kAVFileTypeImage : kAVFileTypeImageSequence;
    }
    mPixelAspectRatio = entry->pixelAspect;
    mColorFormat = entry->format;
    deleteRotatePass();
    mRotatePass = entry->rotatePass;
    // The pass belongs to the cache entry. The flag keeps deleteRotatePass from deleting it and
    // forceUnload from dropping it.
    mSharedRotatePass = mRotatePass != nullptr;
    if (mRotatePass) {
        mWidth = mRotatePass->width(false);
        mHeight = mRotatePass->height(false);
    } else {
        mWidth = entry->width;
        mHeight = entry->height;
    }
    mValid = entry->valid;
    clampClip(entry->duration);
}

SourceManager* AVSource::frameCache() const {
    return mRenderManager ? mRenderManager->sourceManager() : nullptr;
}

void AVSource::loadFileInfo() {
    if (!FileManager::exist(mMainFile)) {
        mValid = false;
        DNLogError("File not found: %s", mMainFile.c_str());
        return;
    }
    mValid = true;
    // The image type picks the branch: 4 is handled as a GIF, another nonzero value as a still
    // image or sequence, and 0 as a video.
    const int imageType = ImageLoader::instance()->getImageType(mMainFile);
    if (imageType == 4) {
        mFileType = kAVFileTypeGif;
        // A temporary provider that supplies size and colour format and is gone at the end of the
        // block. updateGif opens the one that delivers the frames.
        GifSourceProvider probe(getFullFilePath(0), false);
        if (!probe.isValid()) {
            mValid = false;
            DNLogError("Gif(%s) not valid", mMainFile.c_str());
            return;
        }
        mWidth = probe.getMetadata().width;
        mHeight = probe.getMetadata().height;
        mColorFormat = probe.outputColorFormat();
        if (clipRangeInForce() && mRenderManager) {
            VideoSourceMetadata* metadata = mRenderManager->renderSettings().findGifMetaData(mMainFile);
            clampClip(metadata ? completed(*metadata).duration : 0.0);
        }
        return;
    }
    if (imageType != 0) {
        mFileType = mImageSequenceFiles.empty() ? kAVFileTypeImage : kAVFileTypeImageSequence;
        int width = 0;
        int height = 0;
        if (!ImageLoader::instance()->getImageInfo(mMainFile, width, height)) {
            mValid = false;
            DNLogError("Could not open file: %s", mMainFile.c_str());
            return;
        }
        mWidth = width;
        mHeight = height;
        mColorFormat = kColorFormatRGBA;
        return;
    }
    mFileType = kAVFileTypeVideo;
    VideoSourceMetadata metadata;
    if (mRenderManager) {
        metadata = completed(*mRenderManager->renderSettings().findVideoMetaData(mMainFile));
    }
    // An old pass has to go before applyFrameMetadata runs, because prepareRotatePass reports no
    // swap while a pass exists and the sides would keep their unrotated order.
    deleteRotatePass();
    if (!metadata.valid) {
        mValid = false;
        DNLogError("Unsupported file:%s", mMainFile.c_str());
        return;
    }
    mValid = true;
    applyFrameMetadata(metadata, metadata.pixelAspectRatio);
    clampClip(metadata.duration);
}

void AVSource::loadVideoSequenceInfo() {
    deleteRotatePass();
    mValid = mVideoSequenceData && mVideoSequenceData->isVideoValid();
    if (!mValid) {
        const bool hasFirst = mVideoSequenceData && !mVideoSequenceData->list.empty();
        DNLogError("Video sequence invalid :%s",
                   hasFirst ? mVideoSequenceData->list.front().path.c_str() : "");
        return;
    }
    VideoSourceMetadata metadata;
    metadata.valid = true;
    metadata.width = mVideoSequenceData->width;
    metadata.height = mVideoSequenceData->height;
    metadata.frameRate = mVideoSequenceData->fps;
    metadata.rotation = mVideoSequenceData->rotate;
    metadata.duration = mVideoSequenceData->duration();
    applyFrameMetadata(metadata, 1.0f);
    clampClip(metadata.duration);
}

void AVSource::loadProviderInfo() {
    deleteRotatePass();
    if (!mProvider) {
        mValid = false;
        return;
    }
    const VideoSourceMetadata metadata = mProvider->getMetadata();
    if (!metadata.valid) {
        mValid = false;
        return;
    }
    mValid = true;
    applyFrameMetadata(metadata, metadata.pixelAspectRatio);
}

// Stores the size as seen after rotation: a 1920 x 1080 video with a rotation of 90 becomes 1080 x
// 1920. The pass is built from the metadata's unswapped size.
void AVSource::applyFrameMetadata(const VideoSourceMetadata& metadata, float pixelAspectRatio) {
    const bool swap = prepareRotatePass(metadata);
    mWidth = metadata.width;
    mHeight = metadata.height;
    if (swap) {
        std::swap(mWidth, mHeight);
    }
    mPixelAspectRatio = pixelAspectRatio;
    mColorFormat = kColorFormatRGBA;
}

// One bound above a millisecond is enough. Start 2 and end -1 is a clip that runs to the end of
// the media, while start 0 and end -1 is no clip.
bool AVSource::clipRangeInForce() const {
    return mExtraAttribute.clipEnd > 0.001 || mExtraAttribute.clipStart > 0.001;
}

// Fits the range into the media: with 10 seconds, 2 to 15 becomes 2 to 10, and so does 2 to -1,
// since a negative end means the end of the media. Without a clip in force both values stay
// untouched, so -1 keeps its meaning.
void AVSource::clampClip(double duration) {
    if (!clipRangeInForce()) {
        return;
    }
    mExtraAttribute.clipStart = DnSecondsClamp(mExtraAttribute.clipStart, 0.0, duration);
    mExtraAttribute.clipEnd =
        mExtraAttribute.clipEnd < 0 ? duration : DnSecondsClamp(mExtraAttribute.clipEnd, 0.0, duration);
}

// Both values lie outside the times and image indices that playback yields, so the next update
// cannot mistake its frame for one already shown.
void AVSource::resetTimes() {
    mLastUpdateTime = TimeUnit(-1L, 1.0);
    mLastFrameTime = -1000.0;
}

// Deletes a pass of its own but just lets go of one shared with the cache. Clearing the flag
// matters: a pass built later would otherwise be taken as shared and not deleted.
void AVSource::deleteRotatePass() {
    if (!mSharedRotatePass) {
        delete mRotatePass;
    }
    mRotatePass = nullptr;
    mSharedRotatePass = false;
}

// Needs the GL context to be current when there is a name to delete. The caller's handle is
// zeroed, so a second call on it does nothing; other copies of the handle are not touched.
void AVSource::deleteTexture(GLTexture& texture) {
    if (texture.id != 0) {
        GLuint name = texture.id;
        Driver::GL()->glDeleteTextures(1, &name);
    }
    texture.id = 0;
}

double AVSource::managerFrameRate() const {
    return mRenderManager ? mRenderManager->frameRate() : 0.0;
}

// ---- per-frame update ----

namespace {

// A rate given as a float that is about 0: the content keeps its own.
bool noForcedRate(double rate) {
    return std::fabs(static_cast<float>(rate)) <= 1e-6f;
}

// A layer played backwards reaches a frame boundary from above, so it has to show the frame before
// it. At 25 fps, 0.2 seconds is where frame 5 starts; less 0.00001 it falls into frame 4.
double layerShiftFor(RenderAVLayer* layer) {
    return layer && layer->stretch() < 0 ? 1e-5 : 0.0;
}

}  // namespace

void AVSource::update(RenderAVLayer* layer, const TimeUnit& time, bool drawComp) {
    if (mUsers.empty() || !mValid) {
        return;
    }
    // A layer that draws again is active again, so it has to call unload once more before the
    // content may go.
    mUnloadedUsers.erase(layer);
    // Times less than about a millisecond apart count as one, so several layers at the same time,
    // or rounding noise, do not fetch the frame again.
    const bool unchanged = DnSecondsEqual(mLastUpdateTime.seconds(), time.seconds(), 0.001);
    switch (mSourceType) {
        case kSourceTypeFile:
            if (!unchanged) {
                // The time is noted afterwards whether or not a frame could be read, so a failure
                // is not tried again until the time changes.
                updateAVFile(layer, time);
                mLastUpdateTime = time;
            }
            break;
        case kSourceTypeText:
            // At an unchanged time only a provider with pending changes
            // redraws.
            if (unchanged && (!mProvider || !static_cast<TextSourceProvider*>(mProvider)->changed())) {
                break;
            }
            updateText(layer, time);
            mLastUpdateTime = time;
            break;
        case kSourceTypeComp:
            if (!mComp) {
                break;
            }
            // A changed composition is drawn even at the same time. An unchanged one gets here
            // just for a new time, and updateComp may still find that the frame is the same.
            if (mComp->isContentDirty()) {
                updateComp(layer, time, true, drawComp);
            } else if (!unchanged) {
                updateComp(layer, time, false, drawComp);
            }
            mLastUpdateTime = time;
            break;
        case kSourceTypeSolid:
            updateSolidColor(layer, time);
            break;
        case kSourceTypeCustomProvider:
            // Called at every update, whatever the time: a provider without a frame count is not
            // driven by it, and it uses mLastUpdateTime as its own frame counter.
            updateCustomProvider(layer, time);
            break;
        default:
            break;
    }
}

void AVSource::updateAhead(RenderAVLayer* layer, const TimeUnit& time) {
    // Tells updateVideo to upload into the spare texture, so that the picture now shown is not
    // overwritten while the next one is prepared. Other kinds of source ignore the flag.
    mUploadAside = true;
    update(layer, time, true);
    mUploadAside = false;
}

void AVSource::updateAVFile(RenderAVLayer* layer, const TimeUnit& time) {
    switch (mFileType) {
        case kAVFileTypeVideo:
        case kAVFileTypeVideoSequence:
            updateVideo(layer, time);
            break;
        case kAVFileTypeImage:
            updateImage(layer, time);
            break;
        case kAVFileTypeImageSequence:
            updateImageSequence(layer, time);
            break;
        case kAVFileTypeGif:
            updateGif(layer, time);
            break;
        default:
            break;
    }
}

// Maps layer time to a time in the media, for videos, video sequences and GIFs. With a clip from 2
// to 6 the window is 4 seconds: layer time 5 gives 5 mod 4 = 1, plus the start = 3 when looping,
// and the clip's end at 6 when not.
TimeUnit AVSource::mediaTime(RenderAVLayer* layer, double s, const VideoSourceMetadata& metadata) const {
    const VideoSourceMetadata media = completed(metadata);
    const double rate = media.frameRate;
    // A forced rate changes the speed of a loop: 50 over media of 25 fps gives a ratio of 2, so
    // layer time 1 lands at 2 seconds. Without a forced or a media rate the ratio is 1.
    const double ratio = noForcedRate(mFrameRate) || rate <= 0 ? 1.0 : mFrameRate / rate;
    const double t0 = s * ratio;
    double start = 0;
    double window = media.duration;
    if (clipRangeInForce()) {
        start = mExtraAttribute.clipStart;
        window = mExtraAttribute.clipEnd - mExtraAttribute.clipStart;
    }
    const double shift = layerShiftFor(layer);
    double m = 0;
    if (mExtraAttribute.loop == 1) {
        // A window of no length has only its start.
        m = window > 0 ? DnSecondsMod(t0 - shift, window, true) : 0.0;
    } else {
        m = DnSecondsClamp(s - shift, 0.0, window);
    }
    TimeUnit result(m + start, rate);
    if (mPlayback) {
        // Mirrors the time inside the window. For the clip from 2 to 6, a time of 3 becomes 4 - 3
        // + 2 * 2 = 5, as far from the end as 3 is from the start.
        result.setTime(window - result.seconds() + 2 * start);
    }
    return result;
}

long AVSource::imageSequenceIndex(RenderAVLayer* layer, const TimeUnit& time) const {
    const long count = static_cast<long>(mImageSequenceFiles.size());
    if (count == 0) {
        return 0;
    }
    double rate = mFrameRate;
    if (noForcedRate(rate)) {
        // Without a forced rate a sequence runs at the rate of the composition it sits in, and at
        // the manager's if the layer has none.
        rate = layer && layer->parentComp() ? layer->parentComp()->frameRate() : managerFrameRate();
    }
    if (rate <= 0) {
        return 0;
    }
    const double window = static_cast<double>(count) / rate;
    const bool backwards = layer && layer->stretch() < 0;
    const double shift = layerShiftFor(layer);
    double s = time.seconds();
    if (mExtraAttribute.loop == 1) {
        s = DnSecondsMod(s - shift, window, true);
    } else {
        // Stops a millisecond short of the end. At the full 2 seconds ten images at 5 fps would
        // give frame 10, which the modulo below turns into the first image.
        s = DnSecondsClamp(s - shift, 0.0, window - 0.001);
    }
    const long frame =
        backwards ? static_cast<long>(std::floor(rate * s + 1e-5)) : DnSeconds2Frames(s, rate, false);
    // The remainder of a negative number is negative in C++, so the count is added and the
    // remainder taken again: frame -1 of ten becomes 9.
    long index = ((frame % count) + count) % count;
    if (mPlayback) {
        index = count - 1 - index;
    }
    return index;
}

// The counterpart of mediaTime for a composition, without clip range or layer shift. Mirrored,
// second 3 of a 10 second composition becomes 7. Without looping the time is not clamped here.
// mComp must not be null.
TimeUnit AVSource::compTime(const TimeUnit& time) const {
    const double rate = mComp->frameRate();
    const double ratio = noForcedRate(mFrameRate) || rate <= 0 ? 1.0 : mFrameRate / rate;
    const double duration = mComp->duration();
    TimeUnit t(ratio * time.seconds(), rate);
    if (mExtraAttribute.loop == 1 && duration > 0) {
        t = TimeUnit(DnSecondsMod(t.seconds(), duration, true), rate);
    }
    if (mPlayback) {
        t.setTime(duration - t.seconds());
    }
    return t;
}

// Draws the uploaded picture upright into the pass's texture, which glTexture then returns, so it
// has to follow an upload. The pass leaves another render target bound, hence the layer's current
// destination is bound again.
void AVSource::drawRotation(RenderAVLayer* layer) {
    if (!mRotatePass) {
        return;
    }
    GLFrameBufferManager* buffers = layer ? layer->frameBufferManager() : nullptr;
    GLRenderDestination* current = buffers ? buffers->currentDestination() : nullptr;
    mRotatePass->draw(mMainTexture, TimeUnit());
    if (current) {
        current->bindDestination();
    }
}

// Starts opening a video on another thread before its first update, decoding from the media time
// at which the layer will need it. It does nothing once a provider or an opening exists, so
// repeated calls are harmless. updateVideo collects the result, and dropOpening discards it.
void AVSource::openAhead(RenderAVLayer* layer, const TimeUnit& time) {
    if (mSourceType != kSourceTypeFile || mFileType != kAVFileTypeVideo || mProvider || mOpening.valid() ||
        !mValid || !mRenderManager || !mRenderManager->opensSourcesAhead() || frameCache()) {
        return;
    }
    const std::string path = getFullFilePath(0);
    // Known since the file was examined: the probe keeps what it found.
    const VideoSourceMetadata metadata = VideoSourceProvider::probe(path);
    if (!metadata.valid) {
        return;
    }
    const TimeUnit media = mediaTime(layer, time.seconds(), metadata);
    // The task captures the path and time by value and does not touch this source, which may be
    // changed or unloaded meanwhile.
    try {
        // Null when it could not be opened: the update opens it as before.
        mOpening = std::async(std::launch::async, [path, media]() -> BaseVideoSourceProvider* {
            try {
                // Held in a unique_ptr so that an exception while reading ahead does not leak it.
                // On success the future carries the bare pointer, and whoever calls get on it
                // becomes the owner.
                std::unique_ptr<VideoSourceProvider> provider(new VideoSourceProvider(path, nullptr));
                if (provider->isValid()) {
                    provider->setReadAhead(true);
                    provider->readAheadAt(media);
                }
                return provider.release();
            } catch (const std::exception& e) {
                DNLogWarn("AVSource: %s could not be opened ahead: %s", path.c_str(), e.what());
                return nullptr;
            }
        });
    } catch (const std::system_error& e) {
        // No thread to open it on.
        DNLogWarn("AVSource: %s is not opened ahead: %s", path.c_str(), e.what());
    }
}

void AVSource::dropOpening() {
    // get waits for the task to finish and leaves the future empty, so this can block for as long
    // as the file takes to open. Dropping the future without it would leak the provider; a null
    // result is fine to delete.
    if (mOpening.valid()) {
        delete mOpening.get();
    }
}

void AVSource::updateVideo(RenderAVLayer* layer, const TimeUnit& time) {
    if (SourceManager* cache = frameCache()) {
        VideoSourceMetadata metadata;
        if (mFileType == kAVFileTypeVideoSequence) {
            if (mVideoSequenceData) {
                metadata.width = mVideoSequenceData->width;
                metadata.height = mVideoSequenceData->height;
                metadata.rotation = mVideoSequenceData->rotate;
                metadata.frameRate = mVideoSequenceData->fps;
                metadata.duration = mVideoSequenceData->duration();
            }
        } else if (mRenderManager) {
            if (VideoSourceMetadata* found = mRenderManager->renderSettings().findVideoMetaData(mMainFile)) {
                metadata = *found;
            }
        }
        prepareRotatePass(metadata);
        const TimeUnit media = mediaTime(layer, time.seconds(), metadata);
        std::shared_ptr<QKPixelData> frame = cache->getDataFromManager(mKey, media.seconds());
        if (!frame) {
            // Without a frame the old picture is removed rather than left standing, so glTexture
            // falls back to the manager's empty texture.
            deleteTexture(mMainTexture);
            mMainTexture.flip = false;
            // The next frame must be uploaded again, whatever its time.
            mLastFrameTime = -1000.0;
            return;
        }
        // Several layer times can fall on one decoded frame, as when a slow video is drawn at a
        // higher rate. The frame's own time tells whether it is already in the texture.
        if (!DnSecondsEqual(frame->time.seconds(), mLastFrameTime, true)) {
            mLastFrameTime = frame->time.seconds();
            UpdatePixelDataTexture(&mMainTexture, frame, static_cast<AVFileType>(mFileType));
            drawRotation(layer);
        }
        return;
    }
    // Takes over the provider that openAhead began, waiting for it if need be. If it yields null,
    // the next block opens the file here.
    if (!mProvider && mOpening.valid()) {
        mProvider = mOpening.get();
        if (mProvider) {
            mOwnsProvider = true;
        }
    }
    if (!mProvider) {
        GLContext* context = mRenderManager ? mRenderManager->glContext() : nullptr;
        if (mFileType == kAVFileTypeVideoSequence && mVideoSequenceData) {
            mProvider = new VideoSequenceProvider(*mVideoSequenceData, context, mVideoSequenceDelegate);
        } else {
            auto* provider = new VideoSourceProvider(getFullFilePath(0), context);
            // Frames are drawn in time order: the next one decodes meanwhile.
            provider->setReadAhead(true);
            mProvider = provider;
        }
        mOwnsProvider = true;
    }
    if (!mProvider->isValid()) {
        DNLogError("Video not find or unsupport video format : %s", getFullFilePath(0).c_str());
        return;
    }
    // Has an effect when no pass exists, for example at the first update after forceUnload deleted
    // it. The result can be ignored, as loadSourceInfo already stored the swapped size.
    prepareRotatePass(mProvider->getMetadata());
    const TimeUnit media = mediaTime(layer, time.seconds(), mProvider->getMetadata());
    if (mProvider->readFrame(mRenderManager, media)) {
        const bool aside = mUploadAside && !mProvider->ownTexture();
        if (aside) {
            // After the swap the shown picture sits in mSpareTexture and the upload goes to the
            // other texture. A provider that owns its texture is left out, since there the texture
            // is not this class's to exchange.
            std::swap(mMainTexture, mSpareTexture);
        }
        if (!mProvider->updateTextureWithCurrentFrameData(mRenderManager, &mMainTexture) && aside) {
            // The upload failed, so the picture shown before becomes the main texture again.
            std::swap(mMainTexture, mSpareTexture);
        }
        drawRotation(layer);
    }
}

void AVSource::updateImage(RenderAVLayer*, const TimeUnit& time) {
    // A still image is uploaded once and kept until forceUnload zeroes the name; the time plays no
    // part for a single image.
    if (mMainTexture.id != 0) {
        return;
    }
    if (SourceManager* cache = frameCache()) {
        if (std::shared_ptr<QKPixelData> frame = cache->getDataFromManager(mKey, 0.0)) {
            UpdatePixelDataTexture(&mMainTexture, frame, static_cast<AVFileType>(mFileType));
        }
        return;
    }
    if (mMainFile.empty() && mImageData) {
        UpdateImageTexture(mImageData, mImageSize, &mMainTexture, nullptr, nullptr);
    } else {
        UpdateImageTexture(getFullFilePath(time.frame(false)), &mMainTexture, nullptr, nullptr);
    }
}

void AVSource::updateImageSequence(RenderAVLayer* layer, const TimeUnit& time) {
    const long index = imageSequenceIndex(layer, time);
    // For sequences mLastFrameTime holds an image index, not seconds. After a reset it is -1000,
    // which matches no index, so the image is uploaded.
    if (index == std::lround(mLastFrameTime)) {
        return;
    }
    if (SourceManager* cache = frameCache()) {
        if (std::shared_ptr<QKPixelData> frame = cache->getDataFromManager(mKey, static_cast<double>(index))) {
            UpdatePixelDataTexture(&mMainTexture, frame, static_cast<AVFileType>(mFileType));
        }
    } else {
        UpdateImageTexture(getFullFilePath(index), &mMainTexture, nullptr, nullptr);
    }
    mLastFrameTime = static_cast<double>(index);
}

void AVSource::updateGif(RenderAVLayer* layer, const TimeUnit& time) {
    if (SourceManager* cache = frameCache()) {
        VideoSourceMetadata metadata;
        if (mRenderManager) {
            if (VideoSourceMetadata* found = mRenderManager->renderSettings().findGifMetaData(mMainFile)) {
                metadata = *found;
            }
        }
        const TimeUnit media = mediaTime(layer, time.seconds(), metadata);
        std::shared_ptr<QKPixelData> frame = cache->getDataFromManager(mKey, media.seconds());
        // Unlike in updateVideo, a missing frame leaves the last picture in place.
        if (frame && !DnSecondsEqual(frame->time.seconds(), mLastFrameTime, true)) {
            UpdatePixelDataTexture(&mMainTexture, frame, static_cast<AVFileType>(mFileType));
            mLastFrameTime = frame->time.seconds();
        }
        return;
    }
    if (!mProvider) {
        mProvider = new GifSourceProvider(getFullFilePath(0), true);
        mOwnsProvider = true;
    }
    if (!mProvider->isValid()) {
        DNLogError("Gif(%s) not valid", getFullFilePath(0).c_str());
        return;
    }
    const TimeUnit media = mediaTime(layer, time.seconds(), mProvider->getMetadata());
    if (mProvider->readFrame(mRenderManager, media)) {
        mProvider->updateTextureWithCurrentFrameData(mRenderManager, &mMainTexture);
    }
}

void AVSource::updateComp(RenderAVLayer* layer, const TimeUnit& time, bool contentDirty, bool draw) {
    const TimeUnit t = compTime(time);
    // Has to be read before the new time is set, as it is compared below to see whether the frame
    // number changes. Time and owner are set even when nothing is drawn.
    const TimeUnit previous = mComp->currentLocalTime();
    mComp->setCurrentCompTime(t);
    mComp->setCurrentOwner(layer);
    if (draw) {
        const TimeUnit now = mComp->currentLocalTime();
        if (!mCacheCompTextureForOIT) {
            const bool sameFrame = previous.frame(false) == now.frame(false);
            if (contentDirty || !mComp->getDestination() || !sameFrame) {
                mComp->draw(GLTexture(), now);
            }
        } else {
            const int64_t key = now.frame(false);
            auto cached = mCompTextureCache.find(key);
            // A changed composition may look different at this frame, so its cached copy is not
            // trusted and gets drawn again.
            if (!contentDirty && cached != mCompTextureCache.end()) {
                mMainTexture = cached->second;
            } else {
                mComp->draw(GLTexture(), now);
                GLFrameBufferManager* buffers = mComp->frameBufferManager();
                const int w = mComp->width(true);
                const int h = mComp->height(true);
                if (buffers && mComp->getDestination()) {
                    // glCopyTexSubImage2D reads from the bound framebuffer, so the composition's
                    // destination has to be pushed before the copy. The copy is needed because the
                    // next draw of another frame overwrites the output.
                    buffers->pushDestination(mComp->getDestination());
                    GLTexture target;
                    if (contentDirty && cached != mCompTextureCache.end()) {
                        // The outdated copy of this frame is overwritten in place, which avoids
                        // leaking its texture when the map entry is set again.
                        target = cached->second;
                    } else {
                        target.id = CreateTexture(w, h, true, nullptr);
                    }
                    OpenGLSuite* gl = Driver::GL();
                    gl->glActiveTexture(GL_TEXTURE0);
                    gl->glBindTexture(GL_TEXTURE_2D, target.id);
                    gl->glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
                    gl->glBindTexture(GL_TEXTURE_2D, 0);
                    buffers->popDestination(false);
                    GLTexture read;
                    read.id = target.id;
                    read.flip = false;
                    mMainTexture = read;
                    mCompTextureCache[key] = mMainTexture;
                }
            }
        }
    }
    mComp->markContentDirty(false);
}

void AVSource::updateText(RenderAVLayer* layer, const TimeUnit& time) {
    if (!mProvider) {
        TextSourceProvider* created =
            TextProviderFactory::createTextProvider(mMainFile, mRenderManager, mTextLoadFlag);
        mProvider = created;
        mOwnsProvider = true;
        const Config* config = mRenderManager ? mRenderManager->config() : nullptr;
        // Templates up to 2.2.7 run their text presets over the layer's length.
        if (!mMainFile.empty() && config && layer &&
            VersionManager::compareVersion(config->version(), "2.2.7", true) != 1) {
            const TimeUnit length = layer->layerDuration();
            created->setAnimationGroupTime(length.fps(), length.seconds());
        }
    }
    auto* text = static_cast<TextSourceProvider*>(mProvider);
    // Passed on once per change. The flag is set by setUserTextData and by forceUnload, so a new
    // provider gets the data as well.
    if (mUserTextData && mUserTextDirty) {
        text->setUserTextData(mUserTextData);
        mUserTextDirty = false;
    }
    mProvider->readFrame(mRenderManager, time);
    mProvider->updateTextureWithCurrentFrameData(mRenderManager, &mMainTexture);
    if (mMainTexture.id == 0) {
        // A text that produced no texture gets a small nonzero size instead of keeping that of an
        // earlier text.
        mWidth = 10;
        mHeight = 10;
        return;
    }
    // The size of a text source follows the text just drawn, so width and height may differ after
    // every update.
    const Rect rect = static_cast<TextSourceProvider*>(mProvider)->getTextRect();
    mWidth = static_cast<int32_t>(rect.width);
    mHeight = static_cast<int32_t>(rect.height);
}

void AVSource::updateSolidColor(RenderAVLayer*, const TimeUnit&) {
    if (mMainTexture.id != 0 || !mRenderManager) {
        return;
    }
    GLFrameBufferManager* buffers = mRenderManager->frameBufferManager();
    if (!buffers) {
        return;
    }
    // One colour at any size: past kMaxSolidSide a side, a smaller texture
    // draws the same pixels.
    const int w = std::min(width(true), kMaxSolidSide);
    const int h = std::min(height(true), kMaxSolidSide);
    const unsigned int texture = CreateTexture(w, h, true, nullptr);
    auto* destination = new GLRenderDestination(w, h, static_cast<int>(texture), false, -1);
    buffers->pushDestination(destination);
    OpenGLSuite* gl = Driver::GL();
    gl->glClearColor(mSourceColor.r(), mSourceColor.g(), mSourceColor.b(), mSourceColor.a());
    gl->glClear(GL_COLOR_BUFFER_BIT);
    buffers->popDestination(false);
    mMainTexture = GLTexture();
    // The texture is taken out of the destination before that is deleted, since the source goes on
    // using it.
    mMainTexture.id = destination->grabTextureForRead(false);
    delete destination;
}

void AVSource::updateCustomProvider(RenderAVLayer* layer, const TimeUnit& time) {
    if (!mProvider) {
        return;
    }
    // A reference on purpose: the frame count worked out below is written into the provider's own
    // metadata and is there at the next update.
    VideoSourceMetadata& metadata = mProvider->getMetadata();
    if (metadata.frameCount == 0) {
        metadata.frameCount = DnSeconds2Frames(metadata.duration, metadata.frameRate, true);
    }
    if (metadata.frameCount == 0) {
        // A live provider: lastUpdateTime counts its frames.
        bool ok = mProvider->readFrame(mRenderManager, time);
        // A failed read starts over: frame 0 is requested, the counter goes to 0 and, if that read
        // works, to 1 below. If it fails too, the last picture stays.
        if (!ok) {
            ok = mProvider->readFrame(mRenderManager, TimeUnit(0L, metadata.frameRate));
            mLastUpdateTime = TimeUnit(0L, metadata.frameRate);
            if (!ok) {
                return;
            }
        }
        mLastUpdateTime = TimeUnit(mLastUpdateTime.frame(false) + 1, metadata.frameRate);
        mProvider->updateTextureWithCurrentFrameData(mRenderManager, &mMainTexture);
        return;
    }
    if (!mProvider->isValid()) {
        DNLogError("Video not find or unsupported video format");
        return;
    }
    prepareRotatePass(metadata);
    const double rate = metadata.frameRate;
    const double ratio = noForcedRate(mFrameRate) || rate <= 0 ? 1.0 : mFrameRate / rate;
    TimeUnit t(time.seconds() * ratio, rate);
    // Looping uses the whole duration; the clip range and mirrored playback are not applied to
    // custom providers.
    if (mExtraAttribute.loop == 1 && metadata.duration > 0) {
        t = TimeUnit(DnSecondsMod(t.seconds(), metadata.duration, true), rate);
    }
    if (mProvider->readFrame(mRenderManager, t)) {
        mProvider->updateTextureWithCurrentFrameData(mRenderManager, &mMainTexture);
        drawRotation(layer);
    }
}

// Adds to the map the source time that a layer time would show, without decoding or drawing. It
// goes through the same mappings as the update methods, so a change to mediaTime,
// imageSequenceIndex or compTime reaches both.
void AVSource::generateSourceTime(RenderAVLayer* layer, const TimeUnit& time,
                                  std::map<std::string, std::vector<double>>& times) {
    if (!mValid) {
        return;
    }
    if (mSourceType == kSourceTypeFile) {
        switch (mFileType) {
            case kAVFileTypeVideo:
            case kAVFileTypeVideoSequence: {
                VideoSourceMetadata metadata;
                if (mFileType == kAVFileTypeVideoSequence) {
                    if (mVideoSequenceData) {
                        metadata.frameRate = mVideoSequenceData->fps;
                        metadata.duration = mVideoSequenceData->duration();
                    }
                } else if (mRenderManager) {
                    if (VideoSourceMetadata* found = mRenderManager->renderSettings().findVideoMetaData(mMainFile)) {
                        metadata = *found;
                    }
                }
                const TimeUnit media = mediaTime(layer, time.seconds(), metadata);
                InputData(this, times, media.seconds(), media);
                break;
            }
            case kAVFileTypeImage:
                InputData(this, times, 0, time);
                break;
            case kAVFileTypeImageSequence:
                // Sequences report an image index in place of seconds, which is also what
                // updateImageSequence asks the frame cache for.
                InputData(this, times, static_cast<double>(imageSequenceIndex(layer, time)), time);
                break;
            case kAVFileTypeGif: {
                VideoSourceMetadata metadata;
                if (mRenderManager) {
                    if (VideoSourceMetadata* found = mRenderManager->renderSettings().findGifMetaData(mMainFile)) {
                        metadata = *found;
                    }
                }
                const TimeUnit media = mediaTime(layer, time.seconds(), metadata);
                InputData(this, times, media.seconds(), media);
                break;
            }
            default:
                break;
        }
        return;
    }
    if (mSourceType == kSourceTypeComp && mComp) {
        const TimeUnit t = compTime(time);
        const TimeUnit saved = mComp->currentLocalTime();
        // The time is set just to learn the local time the composition makes of it, then the saved
        // one is set back, so that a query does not leave the composition at another frame.
        mComp->setCurrentCompTime(t);
        const TimeUnit current = mComp->currentLocalTime();
        mComp->setCurrentCompTime(saved);
        InputData(this, times, current.seconds(), current);
    }
}

// Appends the value under the source's key, so a source used more than once collects several
// values. A composition gets no entry of its own: its value is ignored and the time is passed down
// to the sources inside it.
void InputData(AVSource* source, std::map<std::string, std::vector<double>>& times, double value,
               const TimeUnit& time) {
    if (!source) {
        return;
    }
    if (source->sourceType() == AVSource::kSourceTypeComp && source->sourceComp()) {
        source->sourceComp()->generateSourceTime(time, times);
        return;
    }
    times[source->key()].push_back(value);
}

}  // namespace Core
}  // namespace Orvanta
