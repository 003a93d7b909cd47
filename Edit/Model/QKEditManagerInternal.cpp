/*
 * Runs one edit, being itself the base composite and also the owner of the config, the render, the
 * seek predictor and the sub-composites. initEdit() builds the render side from mOptions and
 * clean() takes it down; a load does both and then fills the edit from the document. Setters only
 * store the current frame, and draw() applies it and renders. Deleted composites wait in mTasks
 * until a draw or a teardown runs the queue. mResources is a working table that ties keys to
 * resources during a save or load and is emptied afterwards.
 */
#include "Edit/Model/QKEditManagerInternal.h"

#include "Edit/Tracks/QKMediaTrackImpl.h"

#include <cmath>
#include <utility>

#include "Base/DnTime.h"
#include "Base/RenderSemaphore.h"
#include "Base/Unique.h"
#include "Edit/Model/DnEditRender.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Tracks/QKMediaTrackImpl.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Model/QKTimeSeekPredictor.h"
#include "GL/FullScreenRenderPass.h"
#include "GL/GLFrameBufferManager.h"
#include "Log/corelog.h"
#include "Manager/RenderSettings.h"
#include "Media/SourceManager.h"
#include "QKDNResource.h"
#include "QKUtilTools.h"
#include "Template/Config.h"
#include "Template/TemplateType.h"
#include "Template/md5.h"
#include "rapidjson/pointer.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

const char* const kMainCompName = "qk_edit_manager_2021";

// Both limits are included: 1 and kMaxSize pass, 0 does not.
bool usableSize(int width, int height) {
    return width > 0 && height > 0 && width <= QKEditManagerInternal::kMaxSize &&
           height <= QKEditManagerInternal::kMaxSize;
}

// The seek predictor works in milliseconds, the source manager in frames.
int64_t frameToMs(int64_t frame, int fps) {
    // Rounds to the nearest millisecond so that the way back finds the same frame. Frame 10 at 30
    // fps is 333.33 ms, stored as 333.
    return std::llround(static_cast<double>(frame) * 1000.0 / fps);
}

// The reverse of frameToMs(): 333 ms at 30 fps is 9.99, which rounds to 10, where cutting off the
// fraction would give 9.
int64_t msToFrame(int64_t ms, int fps) {
    return std::llround(static_cast<double>(ms) * fps / 1000.0);
}

}  // namespace

QKEditManagerInternal::QKEditManagerInternal(QKDNEditManager* facade, const QKDNOptions& options,
                                             bool outputOrientation, unsigned int outputTexture,
                                             int outputFramebuffer)
    : QKCompositeImpl(this),
      mFacade(facade),
      mOutputOrientation(outputOrientation),
      mOutputTexture(outputTexture),
      mOutputFramebuffer(outputFramebuffer),
      mOptions(options) {
    // The facade is only stored so far. Its pointer to this object is set after this constructor
    // returns, so initEdit() and what it calls must not go through it.
    initEdit();
}

QKEditManagerInternal::QKEditManagerInternal(QKDNEditManager* facade, const QKDNOptions& options,
                                             const std::string& json, bool outputOrientation,
                                             unsigned int outputTexture, int outputFramebuffer)
    : QKCompositeImpl(this),
      mFacade(facade),
      mOutputOrientation(outputOrientation),
      mOutputTexture(outputTexture),
      mOutputFramebuffer(outputFramebuffer),
      mOptions(options) {
    // The text is checked before loading, because a failed parse must still end in a working,
    // empty edit.
    rapidjson::Document document;
    if (!parseJsonText(json, document) || !document.IsObject()) {
        DNLogWarn("QKDNEditManager:parse json failed!");
        initEdit();
        return;
    }
    loadFromJson(document);
    // A load builds the render side; one that could not leaves an empty edit.
    if (!mRender) {
        initEdit();
    }
}

QKEditManagerInternal::~QKEditManagerInternal() {
    // Takes down the content and the render side. The audio manager is not part of clean(), so it
    // survives loads and is deleted only here.
    clean();
    delete mAudioManager;
    mAudioManager = nullptr;
    mResources.clear();
    // Tasks queued during the teardown are dropped without running.
    std::lock_guard<std::mutex> lock(mTaskLock);
    mTasks.clear();
}

// Overwrites mConfig, mRender and mSeekPredictor without deleting them, so it may run only on a
// new object or after clean().
void QKEditManagerInternal::initEdit() {
    const int width = mOptions.width(false);
    const int height = mOptions.height(false);
    const int fps = mOptions.fps();
    DNLogInfo("Init QKEditManagerInternal, w: %d, h: %d, fps : %d", width, height, fps);
    // An unusable size leaves the render root invalid: it draws nothing.
    const bool usable = usableSize(width, height);
    if (!usable) {
        DNLogError("QKEditManagerInternal: edit size %d x %d is outside 1..%d, nothing is drawn", width, height,
                   kMaxSize);
    }
    mConfig = new Config(usable ? width : 0, usable ? height : 0, static_cast<double>(fps), 1, kMainCompName,
                         kTemplateTypeEdit);
    RenderSettings* settings = mConfig->getSettings();
    if (mOptions.sourceManagerEnabled()) {
        settings->enableSourceCache(true);
        // The value is widened before multiplying, since 2048 * 1048576 is 2147483648 and no
        // longer fits a 32-bit int.
        settings->setSourceCacheSize(static_cast<long long>(mOptions.sourceManagerCacheSize()) * 1048576LL);
    }
    // This is a static setting, not part of this edit's config. An empty font name leaves the
    // present default alone.
    if (!mOptions.defaultFont().empty()) {
        RenderSettings::setDefaultFont(mOptions.defaultFont());
    }
    // The edit's sound goes through its audio manager.
    settings->enableAudio(false);

    mRender = new DnEditRender(this, mConfig, mOutputOrientation, mOutputTexture, mOutputFramebuffer);
    setCurrentComp(mRender);
    // A load creates a new render, which knows nothing of earlier calls. The context and the
    // background are therefore kept in members and handed over again here.
    mRender->setGLContext(mGLContext);
    mRender->setBackgroundColor(mBackgroundColor);
    if (mOptions.sourceManagerEnabled()) {
        mRender->createSourceManager();
        mRender->startSourceManager();
    }
    // Made even when there is no source manager, so draw() needs no null check of its own for it.
    mSeekPredictor = new QKTimeSeekPredictor(static_cast<float>(fps));
}

// The order matters: queued tasks run first, while the render still exists, then the content and
// the sub-composites go, then the render, and after it the config it was built with. The pointers
// are set to null because other methods test mRender and because clean() can run again.
void QKEditManagerInternal::clean() {
    forceClearContextSafeTasks();
    clear();
    for (auto& entry : mComposites) {
        delete entry.second;
    }
    mComposites.clear();
    delete mRender;
    mRender = nullptr;
    delete mConfig;
    mConfig = nullptr;
    delete mSeekPredictor;
    mSeekPredictor = nullptr;
}

RenderManager* QKEditManagerInternal::render() const {
    return mRender;
}

Semaphore* QKEditManagerInternal::drawLock() const {
    return mRender ? mRender->drawLock() : nullptr;
}

QKAudioManagerImpl* QKEditManagerInternal::audioManager() {
    // An existing manager is returned even if audio has been disabled since. If audio is enabled
    // later, the next call creates one.
    if (!mAudioManager && mOptions.audioManagerEnabled()) {
        mAudioManager = new QKAudioManagerImpl(this);
    }
    return mAudioManager;
}

// ---- current frame and drawing ----

bool QKEditManagerInternal::setCurrentFrameClamped(long frame) {
    // With 90 frames the last is 89, so 100 is stored as 89 and -5 as 0, both returning false. An
    // empty edit gives last = -1; the lower limit comes second so that 0 is stored rather than -1,
    // and the frames() test makes the result false even when 0 was asked for.
    const long last = frames() - 1;
    long stored = frame;
    if (stored > last) {
        stored = last;
    }
    if (stored < 0) {
        stored = 0;
    }
    mCurrentFrame.store(stored);
    return stored == frame && frames() > 0;
}

void QKEditManagerInternal::setCurrentFrame(long frame) {
    setCurrentFrameClamped(frame);
}

void QKEditManagerInternal::setCurrentTime(double seconds) {
    // Uses the fps in the options at the time of the call, which need not be the one the render
    // was built with.
    setCurrentFrameClamped(static_cast<long>(DnSeconds2Frames(seconds, mOptions.fps(), false)));
}

void QKEditManagerInternal::stepForward() {
    setCurrentFrameClamped(currentFrame() + 1);
}

long QKEditManagerInternal::currentFrame() {
    return static_cast<long>(mCurrentFrame.load());
}

void QKEditManagerInternal::draw() {
    if (!mRender) {
        return;
    }
    // Read once, so that the source manager, the predictor and the composite all work on the same
    // frame even if another thread moves the position meanwhile.
    const long frame = currentFrame();
    // Null unless the source manager was enabled when the render was built; prediction is then
    // skipped.
    if (SourceManager* sources = mRender->sourceManager()) {
        const int fps = mOptions.fps();
        sources->setFrameIndex(frame);
        mSeekPredictor->update(frameToMs(frame, fps));
        // These starting values stand for no prediction, in case predict() leaves them alone.
        DnAssetTimeSeekPredictMode mode = kDnAssetTimeSeekPredictNone;
        int64_t predicted = 0;
        mSeekPredictor->predict(mode, predicted);
        sources->setPredictMode(mode);
        sources->setPredictIndex(msToFrame(predicted, fps));
    }
    // The base version has to be named: this class's own setCurrentFrame() only stores the number
    // and would not apply it to the composite.
    QKCompositeImpl::setCurrentFrame(frame);
    // Runs just before rendering, on the drawing thread, so composites deleted since the last
    // frame are gone before this one is drawn.
    forceClearContextSafeTasks();
    mRender->draw(GLTexture());
}

// ---- context-safe tasks ----

void QKEditManagerInternal::addContextSafeTask(std::function<void()> task) {
    // An empty function is refused here, because calling it later would throw in the middle of a
    // draw.
    if (!task) {
        return;
    }
    std::lock_guard<std::mutex> lock(mTaskLock);
    mTasks.push_back(std::move(task));
}

void QKEditManagerInternal::forceClearContextSafeTasks() {
    // Each round swaps the queue out under the lock and runs it without the lock, so a task may
    // add another task without blocking itself. The loop goes on until a round finds nothing,
    // which means added tasks run in the same call and a task that always adds itself again would
    // never let it end.
    for (;;) {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(mTaskLock);
            batch.swap(mTasks);
        }
        if (batch.empty()) {
            return;
        }
        for (auto& task : batch) {
            task();
        }
    }
}

// ---- resources ----

std::string QKEditManagerInternal::addResource(const QKDNResource* resource) {
    // Chooses the key in a fixed order: package id, path, file type, composite id and last a
    // generated id. The caller writes the returned key in place of the resource; null gives an
    // empty key.
    if (!resource) {
        return "";
    }
    auto file = [this, resource](const std::string& key) {
        // Stores a copy, so the caller's resource may change or go away. An entry already under
        // this key is replaced, which ends pointers from getResource() to it.
        mResources[key] = std::make_unique<QKDNResource>(*resource);
        return key;
    };
    const std::string uuid = resource->packageUUid();
    if (!uuid.empty()) {
        // The first copy filed under a package id is kept, so many clips can share one entry.
        if (mResources.count(uuid) == 0) {
            file(uuid);
        }
        return uuid;
    }
    const std::string path = resource->resourcePath();
    const QKDNResourceType type = resource->resourceType();
    if (!path.empty()) {
        // A path already in the table keeps the key it has, which need not be the hash of the
        // path, so equal paths yield one entry.
        for (const auto& entry : mResources) {
            if (entry.second->resourcePath() == path) {
                return entry.first;
            }
        }
        return file(MD5(path).toStr());
    }
    if (type == QKDNResourceTypeMediaFile || type == QKDNResourceTypeAudioFile ||
        type == QKDNResourceTypeFontFile) {
        // A file resource without path (a text track without font file) has
        // one key per type, so that saves of the same edit agree.
        return file(MD5("file-type-" + std::to_string(static_cast<int>(type))).toStr());
    }
    if (type == QKDNResourceTypeComposite) {
        // The composite's own id serves as key, the same id under which mComposites holds it.
        const std::string id = resource->compositeId();
        if (mResources.count(id) == 0) {
            file(id);
        }
        return id;
    }
    // Nothing here yields a repeatable key, so each call files a new entry.
    return file(Unique::GenerateID());
}

QKDNResource* QKEditManagerInternal::getResource(const std::string& key) const {
    // The pointer is borrowed and ends when the table is emptied at the end of a save or load.
    auto it = mResources.find(key);
    return it == mResources.end() ? nullptr : it->second.get();
}

// ---- the edit as a whole ----

void QKEditManagerInternal::setBackgroundColor(const Color& color) {
    // Stored even without a render; initEdit() passes it on to the next one.
    mBackgroundColor = color;
    if (mRender) {
        mRender->setBackgroundColor(color);
    }
}

void QKEditManagerInternal::toJson(QKJsonWriter& writer) {
    // A save lists what it registers itself.
    mResources.clear();
    writer.StartObject();
    // A load takes only width, height and fps back from this object; the other settings stay as
    // the options have them.
    writer.Key("options");
    writer.StartObject();
    writer.Key("width");
    // The unscaled size is written, so the preview scale does not shrink the edit with each save
    // and load.
    writer.Int(mOptions.width(false));
    writer.Key("height");
    writer.Int(mOptions.height(false));
    writer.Key("fps");
    writer.Int(mOptions.fps());
    writer.Key("audio");
    writer.Bool(mOptions.audioManagerEnabled());
    const std::string font = mOptions.defaultFont();
    writer.Key("font");
    writer.String(font.data(), static_cast<rapidjson::SizeType>(font.size()));
    writer.Key("scale");
    writer.Int(static_cast<int>(mOptions.previewScale()));
    writer.Key("cache");
    writer.Bool(mOptions.sourceManagerEnabled());
    writer.Key("cahce_s");
    writer.Int(mOptions.sourceManagerCacheSize());
    writer.EndObject();
    const std::string background = mBackgroundColor.toHexString(true);
    writer.Key("bg");
    writer.String(background.data(), static_cast<rapidjson::SizeType>(background.size()));
    writer.Key("composite");
    writer.StartArray();
    for (auto& entry : mComposites) {
        entry.second->toJson(writer);
    }
    writer.EndArray();
    writer.Key("base");
    QKCompositeImpl::toJson(writer);
    // Must come after the composites and the base: writing those fills mResources, which was
    // emptied at the start, so an earlier list would have no entries.
    writer.Key("resources");
    writer.StartArray();
    for (auto& entry : mResources) {
        QKUtilTools::resourceToJson(entry.second.get(), entry.first, writer);
    }
    writer.EndArray();
    writer.EndObject();
    mResources.clear();
}

QKCompositeImpl* QKEditManagerInternal::createCompositeFromJson(const rapidjson::Value& json,
                                                                QKDN_ERROR_CODE* error) {
    // A constructor cannot return a failure, so a missing render comp signals it. The object has
    // not been filed yet and can be deleted on the spot instead of through a task.
    auto* composite = new QKCompositeImpl(this, json);
    if (!composite->renderComp()) {
        delete composite;
        if (error) {
            *error = -1;
        }
        return nullptr;
    }
    if (error) {
        *error = 0;
    }
    return fileComposite(composite);
}

void QKEditManagerInternal::loadFromJson(const rapidjson::Value& json) {
    // Checked before clean(), so a value of the wrong kind leaves the edit as it is.
    if (!json.IsObject()) {
        return;
    }
    clean();
    // A missing entry and one that is not an int both read as 0, which below means not given.
    auto option = [&json](const char* pointer) {
        const rapidjson::Value* value = rapidjson::Pointer(pointer).Get(json);
        return value && value->IsInt() ? value->GetInt() : 0;
    };
    int width = option("/options/width");
    int height = option("/options/height");
    const int fps = option("/options/fps");
    // 0 x 0 passes silently as a document without a size. Anything else must be usable as a pair:
    // 1920 x 0 is logged and both sides become 0.
    if (width != 0 || height != 0) {
        if (!usableSize(width, height)) {
            DNLogError("QKEditManagerInternal: document size %d x %d is outside 1..%d", width, height, kMaxSize);
            width = 0;
            height = 0;
        }
    }
    // A size set in the options wins over the document. If either side is 0 both are taken from
    // the document, so 0 x 720 with a 1920 x 1080 document becomes 1920 x 1080.
    if (mOptions.width(false) == 0 || mOptions.height(false) == 0) {
        mOptions.setSize(width, height);
    }
    if (mOptions.fps() == 0) {
        mOptions.setFps(fps);
    }
    // Keeps the size the document was made for apart from the one in use. After resetting a 1920 x
    // 1080 edit to 1280 x 720, these hold 1920 and 1080 while mOptions holds 1280 and 720.
    documentWidth = width;
    documentHeight = height;
    // Has to run before any content is read, because clean() has removed the render. The options
    // must be final by now, since the render is built from them.
    initEdit();

    auto bg = json.FindMember("bg");
    if (bg != json.MemberEnd() && bg->value.IsString()) {
        setBackgroundColor(Color(std::string(bg->value.GetString(), bg->value.GetStringLength())));
    }
    // Resources are read first so that clips can find them by key, and the composites come before
    // the base so that they are already filed when its clips are read.
    auto resources = json.FindMember("resources");
    if (resources != json.MemberEnd() && resources->value.IsArray()) {
        for (const auto& element : resources->value.GetArray()) {
            if (!element.IsObject()) {
                continue;
            }
            auto link = element.FindMember("link_id");
            if (link == element.MemberEnd() || !link->value.IsString()) {
                continue;
            }
            // If two elements carry the same link_id, the later one replaces the earlier.
            mResources[std::string(link->value.GetString(), link->value.GetStringLength())] =
                std::make_unique<QKDNResource>(QKPackage::createResourceFromJson(element, this));
        }
    }
    auto composites = json.FindMember("composite");
    if (composites != json.MemberEnd() && composites->value.IsArray()) {
        for (const auto& element : composites->value.GetArray()) {
            // A composite that cannot be built is left out and the load goes on.
            createCompositeFromJson(element, nullptr);
        }
    }
    auto base = json.FindMember("base");
    if (base != json.MemberEnd() && base->value.IsObject()) {
        QKCompositeImpl::loadFromJson(base->value);
    }
    mResources.clear();
}

std::string QKEditManagerInternal::toJson() {
    // Saves share mResources as a working table; two at once would clear or mix each other's
    // entries.
    std::lock_guard<std::mutex> save(mSaveLock);
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    toJson(writer);
    if (!writer.IsComplete()) {
        return "";
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool QKEditManagerInternal::loadFromJson(const std::string& json) {
    rapidjson::Document document;
    if (!parseJsonText(json, document) || !document.IsObject()) {
        return false;
    }
    loadFromJson(document);
    return true;
}

bool QKEditManagerInternal::resetEditSize(int width, int height, bool force) {
    // Compares with the options, not with the render, so force is needed if the options were
    // changed directly.
    if (!force && width == mOptions.width(false) && height == mOptions.height(false)) {
        return false;
    }
    rapidjson::Document document;
    // The edit is saved and parsed before anything changes, so a failure here leaves it as it was.
    if (!parseJsonText(toJson(), document) || !document.IsObject()) {
        return false;
    }
    // Must come before the load, which keeps a size found in the options and so overrides the one
    // just saved. A side given as 0 makes the load return to the saved size.
    mOptions.setSize(width, height);
    loadFromJson(document);
    return true;
}

void QKEditManagerInternal::beginReadContent() {
    if (!mRender || !mRender->isValid()) {
        return;
    }
    FullScreenRenderPass* pass = mRender->flipVerticalPass();
    // The finished picture is in the flip pass's destination only if that pass is drawn and writes
    // to its own output; otherwise it is in the render's destination. Pushing that one makes it
    // current until endReadContent() pops it, so the two calls belong in pairs.
    GLRenderDestination* destination = pass && mRender->shouldDrawFlipVerticalPass() &&
                                               pass->useCustomOutputDestination()
                                           ? pass->getDestination()
                                           : mRender->getDestination();
    mRender->frameBufferManager()->pushDestination(destination);
}

void QKEditManagerInternal::endReadContent() {
    if (mRender) {
        mRender->frameBufferManager()->popDestination(false);
    }
}

void QKEditManagerInternal::setOutputTexture(unsigned int texture) {
    if (!mRender) {
        return;
    }
    // Kept as well as passed on, because the next initEdit() builds its render with this value.
    mOutputTexture = texture;
    if (FullScreenRenderPass* pass = mRender->flipVerticalPass()) {
        pass->setCustomOutput(texture);
    }
}

void QKEditManagerInternal::setDrawToTextureFirst(bool first) {
    // Held by the render alone, so it has to be set again after a load.
    if (mRender) {
        mRender->setDrawToTextureFirst(first);
    }
}

void QKEditManagerInternal::setGLContext(GLContext* context) {
    // May be called before a render exists; initEdit() hands the stored context over.
    mGLContext = context;
    if (mRender) {
        mRender->setGLContext(context);
    }
}

GLContext* QKEditManagerInternal::getGLContext() const {
    return mRender ? mRender->glContext() : nullptr;
}

void QKEditManagerInternal::setExportVideoCallback(QKDNExportVideoCallback callback) {
    mExportCallback = std::move(callback);
}

// ---- sub-composites ----

QKCompositeImpl* QKEditManagerInternal::fileComposite(QKCompositeImpl* composite) {
    // From here on mComposites owns the composite, and the caller gets the same pointer back only
    // to use it.
    auto it = mComposites.find(composite->uuid());
    if (it != mComposites.end()) {
        // The replaced composite is no longer reachable; it goes at the next
        // draw like a deleted one.
        QKCompositeImpl* replaced = it->second;
        it->second = composite;
        addContextSafeTask([replaced] { delete replaced; });
    } else {
        mComposites.emplace(composite->uuid(), composite);
    }
    return composite;
}

QKCompositeImpl* QKEditManagerInternal::createComposite(int width, int height, long frames,
                                                        QKDN_ERROR_CODE* error) {
    // Checked before anything is allocated, so a refused size leaves no trace in mComposites.
    if (!usableSize(width, height)) {
        if (error) {
            *error = -1;
        }
        return nullptr;
    }
    return fileComposite(new QKCompositeImpl(this, width, height, static_cast<double>(mOptions.fps()), frames));
}

QKCompositeImpl* QKEditManagerInternal::createComposite(long frames, QKDN_ERROR_CODE* error) {
    (void)error;
    return fileComposite(new QKCompositeImpl(this, frames));
}

QKCompositeImpl* QKEditManagerInternal::composite(const std::string& id) const {
    auto it = mComposites.find(id);
    return it == mComposites.end() ? nullptr : it->second;
}

void QKEditManagerInternal::deleteComposite(const std::string& id) {
    auto it = mComposites.find(id);
    if (it == mComposites.end()) {
        return;
    }
    QKCompositeImpl* composite = it->second;
    // Tells whether a media clip of the owner shows this composite. The track type is tested
    // first, so the cast is tried on media tracks only.
    auto shows = [composite](QKCompositeImpl* owner) {
        for (auto& entry : owner->tracks()) {
            auto* media = entry.second->trackType() == QKDNTrackTypeMedia
                              ? dynamic_cast<QKMediaTrackImpl*>(entry.second)
                              : nullptr;
            if (media && media->shownComposite() == composite) {
                return true;
            }
        }
        return false;
    };
    // Clips may sit in the base or in another sub-composite, so both are searched. The composite's
    // own clips do not count, as they go with it.
    bool shown = shows(this);
    for (auto& entry : mComposites) {
        shown = shown || (entry.second != composite && shows(entry.second));
    }
    if (shown) {
        // Its clips would point at a deleted composite.
        DNLogError("QKEditManagerInternal: composite %s is shown by a clip and is not deleted", id.c_str());
        return;
    }
    // Once erased, composite() no longer finds it, but the object stays alive until the queue
    // runs, so a frame being drawn does not lose it.
    mComposites.erase(it);
    addContextSafeTask([composite] { delete composite; });
}

}  // namespace QKEdit
