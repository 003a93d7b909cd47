// The implementation of every composite. The root composite is the edit
// itself (QKEditManagerInternal); a sub-composite is owned by the edit and
// drawn through its own render node, registered with the edit's render
// root under the composite's id.
#pragma once

#include <cfloat>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Base/TimeUnit.h"
#include "GL/GLTexture.h"
#include "Edit/Tracks/QKTrackOwner.h"
#include "QKDNComposite.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class AVSource;
class RenderAVLayer;
class RenderComp;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKEditServices;
class QKRenderTrackImpl;

class QKCompositeImpl : public QKDNComposite, public QKTrackOwner {
public:
    // How the composite's audio plays on the root timeline.
    struct QKAudioExtraData {
        // Root time at which the composite's time 0 plays.
        double timeOffset = 0;
        // Root times outside which the composite's audio is silent.
        double clipStart = 0;
        double clipEnd = DBL_MAX;
        float speed = 1.0f;
        bool enabled = true;
    };

    // Frame counts are kept within 0 .. kMaxFrames.
    static constexpr long kMaxFrames = 2147483647;
    // Sizes above this are refused like non-positive ones.
    static constexpr int kMaxSize = 16384;

    // The root form: no render node until setCurrentComp.
    explicit QKCompositeImpl(QKEditServices* manager);
    // A sub-composite of fixed size and frame rate.
    QKCompositeImpl(QKEditServices* manager, int width, int height, double fps, long frames);
    // A sub-composite that follows the edit's size and frame rate.
    QKCompositeImpl(QKEditServices* manager, long frames);
    // A sub-composite read from its document object; without a usable size it
    // has no render node.
    QKCompositeImpl(QKEditServices* manager, const rapidjson::Value& json);
    ~QKCompositeImpl() override;

    QKDNEditManager* editManager() override;
    // While no render node is set: 0 sizes and times, an empty id.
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
    void setCurrentTime(double seconds) override;
    void setCurrentFrame(long frame) override;
    // The render node's current frame is the last one.
    bool isComeToEnd() override;
    void stepForward() override;
    long currentFrame() override;
    void draw() override;
    unsigned int outputTexture() override;
    // Track kinds that this build cannot make give null and -1, logged.
    QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNMediaTrack* createMediaTrack(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error) override;
    QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNStickerTrack* createStickerTrack(const QKDNResource& resource, double duration,
                                         QKDN_ERROR_CODE* error) override;
    QKDNTextTrack* createTextTrack(double duration, QKDN_ERROR_CODE* error) override;
    // -500 without the edit's audio manager.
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

    // The composite object of the edit document.
    virtual void toJson(QKJsonWriter& writer);
    virtual void loadFromJson(const rapidjson::Value& json);
    // A track of the kind named by "type", entered under its id; null when
    // it is unreadable, invalid or its id is taken.
    QKDNTrack* createTrackFromJson(const rapidjson::Value& json, QKDN_ERROR_CODE* error);

    // The same edit, as its tracks and effects see it.
    QKEditServices* editServices() const override;
    Orvanta::Core::RenderComp* renderComp() const override { return mRenderComp; }
    QKCompositeImpl* compositeImpl() override { return this; }
    QKDNComposite* publicComposite() override { return this; }
    // Clears the composite first when it has a render node.
    void setCurrentComp(Orvanta::Core::RenderComp* comp);
    // Groups, tracks and the render node go; a main composition (the render
    // root) is left to its owner.
    void clear();
    void unprepare();
    // The enabled tracks showing at now or starting soon get their sources
    // ready ahead (QKRenderTrackImpl::openAhead).
    void openSourcesAhead(const Orvanta::Core::TimeUnit& now);
    // This is the edit itself.
    bool isEditManager() const;
    // Saved geometry is mapped to the current size when read.
    bool needRescale() const override;
    bool follows() const { return mFollow; }

    // One pass of the drawing: the accumulated image at the bottom, the
    // tracks above it and the top image above them. accumulated becomes the
    // pass's image. The opaque flags say whether an image is opaque
    // everywhere, so that what is drawn over it blends in place.
    void drawOnceForTemp(std::vector<Orvanta::Core::RenderAVLayer*> layers, const Orvanta::Core::GLTexture& top,
                         bool topOpaque, Orvanta::Core::GLTexture& accumulated, bool& accumulatedOpaque,
                         bool restoreOutputPass, bool isFinal);
    // The temporary layer of slot 0 or 1 and its texture source, made on
    // first use.
    Orvanta::Core::RenderAVLayer* getTempLayer(int index);
    Orvanta::Core::AVSource* getTempLayerSource(int index);
    // The texture pool, first in first out, of render-size textures.
    Orvanta::Core::GLTexture generateCompTempTexture();
    void restoreCompTempTexture(const Orvanta::Core::GLTexture& texture);
    void clearCompTempTexture();
    void removeTempLayer();
    size_t compTempTextureCount() const { return mCompTempTextures.size(); }
    // The source times a draw at time needs, over the visible tracks.
    void generateSourceTime(const Orvanta::Core::TimeUnit& time, std::map<std::string, std::vector<double>>& times);

    const QKAudioExtraData& audioExtraData() const { return mAudioExtraData; }
    // Nothing when the data equals the stored data within the tolerances.
    void setAudioExtraData(const QKAudioExtraData& data);

protected:
    // Draws the render node at its current local time. The node's own draw
    // is bypassed: the edit's render and the sub-composites' nodes send
    // their draws back to the composite.
    void drawRenderNode();
    // Builds the render node of a sub-composite.
    void createRenderNode(int width, int height, double fps, long frames);

private:
    // Enters a valid copy in the map; an invalid one is deleted. Null in,
    // null out.
    QKDNTrack* enterClone(QKRenderTrackImpl* copy);
    // Enters a new track, or deletes it when it is not valid; the error is
    // then the one it gave, else refused.
    bool enterMade(QKRenderTrackImpl* track, QKDN_ERROR_CODE result, QKDN_ERROR_CODE refused,
                   QKDN_ERROR_CODE* error);
    // Stores the data and marks the audio tracks for the mixer.
    void storeAudioExtraData(const QKAudioExtraData& data);
    // The hits of the walk, topmost first; with first set, only the first.
    std::vector<QKDNTrack*> collectHits(float x, float y, const QKDNTrackType* type, bool first);

    QKAudioExtraData mAudioExtraData;
    QKEditServices* mEditManager;
    Orvanta::Core::RenderComp* mRenderComp = nullptr;
    bool mFollow = false;
    std::mutex mGroupMutex;
    std::vector<QKDNTrackGroup*> mGroups;
    std::map<std::string, QKDNTrack*> mTracks;
    Orvanta::Core::RenderAVLayer* mTempLayers[2] = {nullptr, nullptr};
    Orvanta::Core::AVSource* mTempLayerSources[2] = {nullptr, nullptr};
    std::deque<Orvanta::Core::GLTexture> mCompTempTextures;

    friend class CompositeComp;
};

}  // namespace QKEdit
