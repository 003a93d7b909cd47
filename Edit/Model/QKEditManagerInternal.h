// The edit itself: the root composite, and what an edit owns besides its
// groups and tracks: its options, the render configuration and render root,
// the sub-composites, the seek predictor, the queue of context-safe tasks,
// the resource registry of a save or load, and the audio manager.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Model/QKCompositeImpl.h"
#include "QKDNEditManager.h"
#include "QKDNOptions.h"

namespace Orvanta {
namespace Core {
class Config;
class RenderManager;
class Semaphore;
struct GLContext;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class DnEditRender;
class QKAudioManagerImpl;
class QKDNResource;
class QKTimeSeekPredictor;

class QKEditManagerInternal : public QKCompositeImpl, public QKEditServices {
public:
    // A new, empty edit.
    QKEditManagerInternal(QKDNEditManager* facade, const QKDNOptions& options, bool outputOrientation,
                          unsigned int outputTexture, int outputFramebuffer);
    // An edit read from a document; an empty edit when the text is not a
    // JSON object.
    QKEditManagerInternal(QKDNEditManager* facade, const QKDNOptions& options, const std::string& json,
                          bool outputOrientation, unsigned int outputTexture, int outputFramebuffer);
    ~QKEditManagerInternal() override;

    // The stored frame, clamped; the next draw applies it.
    void setCurrentTime(double seconds) override;
    void setCurrentFrame(long frame) override;
    void stepForward() override;
    long currentFrame() override;
    // Applies the stored frame (and the seek prediction), runs the queued
    // tasks and draws the render root.
    void draw() override;
    void toJson(QKJsonWriter& writer) override;
    void loadFromJson(const rapidjson::Value& json) override;

    // Stores frame clamped to 0 .. frames() - 1; true when no clamping was
    // needed.
    bool setCurrentFrameClamped(long frame);

    QKDNEditManager* facade() const override { return mFacade; }
    QKCompositeImpl* rootComposite() override { return this; }
    QKDNOptions& options() { return mOptions; }
    Orvanta::Core::RenderManager* render() const override;
    Orvanta::Core::Semaphore* drawLock() const;
    QKAudioManagerImpl* audioManager() override;
    // The audio manager if one was made; never makes one.
    QKAudioManagerImpl* existingAudioManager() const override { return mAudioManager; }

    // From any thread; the tasks run on the drawing thread at the next draw,
    // in order.
    void addContextSafeTask(std::function<void()> task) override;
    // Runs the queued tasks outside the lock, tasks they queue included,
    // until the queue is empty.
    void forceClearContextSafeTasks();

    // The resource registry of a save or load. An entry is the registry's
    // own copy, so it outlives the effect or track it came from. Files the
    // resource under its package uuid, else under the key of a registered
    // resource with the same path or the MD5 digest of its path (of its type
    // for a file resource without path), else under its composite id, else
    // under a new id; returns the key.
    std::string addResource(const QKDNResource* resource) override;
    // The registry's copy; null for an absent key. Valid until the registry
    // is emptied (at the end of a save or load).
    QKDNResource* getResource(const std::string& key) const override;

    void setBackgroundColor(const Orvanta::Core::Color& color);
    std::string toJson();
    bool loadFromJson(const std::string& json);
    bool resetEditSize(int width, int height, bool force);
    void beginReadContent();
    void endReadContent();
    void setOutputTexture(unsigned int texture);
    void setDrawToTextureFirst(bool first);
    void setGLContext(Orvanta::Core::GLContext* context);
    Orvanta::Core::GLContext* getGLContext() const;
    // In QKEditWriter.cpp, with the writer it runs.
    bool exportVideo(const std::string& path, float bitrateControl);
    void setExportVideoCallback(QKDNExportVideoCallback callback);

    QKCompositeImpl* createComposite(int width, int height, long frames, QKDN_ERROR_CODE* error);
    QKCompositeImpl* createComposite(long frames, QKDN_ERROR_CODE* error);
    QKCompositeImpl* composite(const std::string& id) const override;
    // A sub-composite read from its document object, filed under its id;
    // null when its size is refused.
    QKCompositeImpl* createCompositeFromJson(const rapidjson::Value& json, QKDN_ERROR_CODE* error);
    void deleteComposite(const std::string& id);
    const std::map<std::string, QKCompositeImpl*>& composites() const { return mComposites; }
    QKTimeSeekPredictor* seekPredictor() const { return mSeekPredictor; }

    // Builds and tears down the render side.
    void initEdit();
    void clean();

private:
    // Files the composite under its uuid, replacing one there.
    QKCompositeImpl* fileComposite(QKCompositeImpl* composite);

    QKDNEditManager* mFacade;
    Orvanta::Core::Config* mConfig = nullptr;
    DnEditRender* mRender = nullptr;
    Orvanta::Core::GLContext* mGLContext = nullptr;
    Orvanta::Core::Color mBackgroundColor{0, 0, 0, 1};
    bool mOutputOrientation;
    unsigned int mOutputTexture;
    int mOutputFramebuffer;
    std::map<std::string, QKCompositeImpl*> mComposites;
    QKDNOptions mOptions;
    std::atomic<int64_t> mCurrentFrame{0};
    QKDNExportVideoCallback mExportCallback;
    QKAudioManagerImpl* mAudioManager = nullptr;
    QKTimeSeekPredictor* mSeekPredictor = nullptr;
    std::mutex mTaskLock;
    std::vector<std::function<void()>> mTasks;
    std::map<std::string, std::unique_ptr<QKDNResource>> mResources;
    // One save at a time: a save fills mResources as it goes.
    std::mutex mSaveLock;
};

}  // namespace QKEdit
