// One edit: the root composite with a fixed output size and frame rate, its
// sub-composites, the edit document, drawing and read-back.
//
// Threads. Drawing, read-back, export, loading, resizing and destruction
// run on the drawing thread: the thread whose GL context the edit uses.
// Every other call of the edit's objects may come from one editing thread
// while the drawing thread draws; the model keeps this safe:
// - lists (groups, tracks, effects, keyframes, queued tasks) are guarded
//   by their owners' mutexes; what is taken out of a list is deleted on
//   the drawing thread at the next draw;
// - objects made on first use (a track's effect managers and effect comp)
//   are made under their track's lock and published whole;
// - an effect is complete (resource, duration) before it is listed;
// - a track's placement and timing (start, offset, duration, moving and
//   arranging tracks) and an effect's timing are stored under the owner's
//   lock or atomically; the getters answer with what was stored, and the
//   drawing thread gives it to the render layers at the start of the next
//   frame;
// - a sticker's new template is built on the calling thread and taken
//   over at the next frame; its content replacement runs at that frame
//   and touches that sticker's sources only;
// - GL objects are made and freed on the drawing thread only;
// - saving the document (toJson) may come from any thread, exports in a
//   child included; saves run one at a time.
// The draw lock (waitDrawLock / signalDrawLock) is the application's own:
// held around a run of changes and around each draw, it makes the changes
// show in the same frame, those of several edits included.
#pragma once

#include <functional>
#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNColor.h"
#include "QKDNComposite.h"
#include "QKDNErrorCode.h"
#include "QKDNExportVideoState.h"
#include "QKDNOptions.h"

namespace QKEdit {

class QKDNAudioManager;
class QKEditManagerInternal;

// Progress in percent and the state; returning true cancels.
using QKDNExportVideoCallback = std::function<bool(float progress, QKDNExportVideoState state)>;

class DN_EXPORT QKDNEditManager : public QKDNComposite {
public:
    // The last three arguments reach the render root's final pass: the
    // orientation it compares input flips with, a texture to draw into
    // instead of an own target (0: none) and a framebuffer to draw into
    // (negative: none).
    QKDNEditManager(const QKDNOptions& options, bool outputOrientation, unsigned int outputTexture,
                    int outputFramebuffer);
    // An edit read from an edit document; text that is not a JSON object
    // gives an empty edit.
    QKDNEditManager(const QKDNOptions& options, const std::string& json, bool outputOrientation,
                    unsigned int outputTexture, int outputFramebuffer);
    ~QKDNEditManager() override;

    QKDNEditManager* editManager() override;
    int width() const override;
    int height() const override;
    int fps() const override;
    long frames() const override;
    double duration() const override;
    double contentMaxTime(bool excludeAudio) override;
    std::string uuid() const override;
    QKDNTrackGroup* addGroupAtIndex(int index) override;
    QKDNTrackGroup* group(const std::string& id) override;
    QKDNTrackGroup* groupAtIndex(int index) override;
    void moveGroupTo(const std::string& id, int index) override;
    void deleteGroup(const std::string& id) override;
    const std::vector<QKDNTrackGroup*>& groups() const override;
    void setDurationInFrame(long frames) override;
    void setDuration(double seconds) override;
    // Both store the frame (clamped to the edit) for the next draw.
    void setCurrentTime(double seconds) override;
    void setCurrentFrame(long frame) override;
    // Looks at the frame last drawn.
    bool isComeToEnd() override;
    void stepForward() override;
    // The stored frame.
    long currentFrame() override;
    // Applies the stored frame, runs the queued tasks, draws the render root.
    void draw() override;
    unsigned int outputTexture() override;
    QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) override;
    QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, double duration,
                                         QKDN_ERROR_CODE* error) override;
    QKDNTextTrack* createTextTrack(double duration, QKDN_ERROR_CODE* error) override;
    QKDNAudioTrack* createAudioTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNAudioTrack* createAudioTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) override;
    void deleteTrack(const std::string& id) override;
    QKDNTrack* cloneTrack(const std::string& id) override;
    QKDNTrack* cloneTrack(QKDNTrack* source) override;
    QKDNTrack* track(const std::string& id) override;
    std::map<std::string, QKDNTrack*>& tracks() override;
    QKDNTrack* hitTest(float x, float y) override;
    QKDNTrack* hitTest(float x, float y, QKDNTrackType type) override;
    std::vector<QKDNTrack*> hitTestEx(float x, float y) override;
    std::vector<QKDNTrack*> hitTestEx(float x, float y, QKDNTrackType type) override;

    // Made on the first call when the options enable audio; null otherwise.
    QKDNAudioManager* audioManager();
    void setBackgroundColor(const QKDNColor& color);
    // "#" and 3, 4, 6 or 8 hex digits, alpha first.
    void setBackgroundColor(const std::string& color);
    // The edit document.
    std::string toJson();
    // False when the text is not a JSON object (the edit is left as it was).
    bool loadFromJson(const std::string& json);
    // Rebuilds the edit at the new size through its document; false when
    // nothing was done.
    bool resetEditSize(int width, int height, bool force);
    // The edit's own options.
    QKDNOptions& options();
    // Binds the framebuffer holding the last drawn frame for reading, and
    // unbinds it.
    void beginReadContent();
    void endReadContent();
    // The render root's draw lock (count 1), for the application only.
    void waitDrawLock();
    void signalDrawLock();
    void setOutputTexture(unsigned int texture);
    void setDrawToTextureFirst(bool first);
    // A GLContext* of the engine.
    void setGLContext(void* context);
    void* getGLContext();
    bool exportVideo(const std::string& path, float bitrateControl);
    void setExportVideoCallback(QKDNExportVideoCallback callback);
    // Sub-composites: -1 and null for a width or height outside 1..16384.
    QKDNComposite* createComposite(int width, int height, long frames, QKDN_ERROR_CODE* error);
    // Following the edit's size and frame rate.
    QKDNComposite* createComposite(long frames, QKDN_ERROR_CODE* error);
    QKDNComposite* composite(const std::string& id);
    // Gone at once; destroyed at the next draw.
    void deleteComposite(const std::string& id);

    QKEditManagerInternal* internal() const { return mInternal; }

private:
    QKEditManagerInternal* mInternal;
};

}  // namespace QKEdit
