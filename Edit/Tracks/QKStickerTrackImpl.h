// The sticker clip: a render track that plays a sticker package's template
// through a composition source of its main composition. A new template is
// built on the caller's thread and taken over at the start of the next
// frame; the render lock guards the package, the pending and current
// template instance and the stored replacement.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Edit/Tracks/QKRenderTrackImpl.h"
#include "QKDNErrorCode.h"
#include "QKDNStickerTrack.h"

namespace Orvanta {
namespace Core {
class RenderManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKStickerPackage;

class QKStickerTrackImpl : public QKDNStickerTrack, public QKRenderTrackImpl {
public:
    using ReplaceCallback = std::function<std::pair<std::string, bool>(const rapidjson::Value&)>;

    // One built instance of the template. Its compositions and sources are
    // owned by the render manager; the record lists them.
    struct RenderData {
        std::vector<std::string> compNames;
        std::vector<std::string> sourceKeys;
        Orvanta::Core::RenderComp* mainComp = nullptr;
        Orvanta::Core::AVSource* source = nullptr;
        // The key of source; empty without one.
        std::string sourceKey;
    };

    // A looping track of the resource; a duration of 0 or less gives 3 s.
    // Without a usable template the track has no package (error as from
    // setResource).
    QKStickerTrackImpl(QKTrackOwner* composite, const QKDNResource& resource, double duration,
                       QKDN_ERROR_CODE* error = nullptr);
    // A copy with its own template instance; copies always loop.
    QKStickerTrackImpl(QKTrackOwner* composite, QKStickerTrackImpl* source);
    // A track restored from its document object.
    QKStickerTrackImpl(QKTrackOwner* composite, const rapidjson::Value& json);
    ~QKStickerTrackImpl() override;

    // Sticker interface.
    QKDNResource* resource() override;

    // -201 invalid or a template that cannot be built, -202 not a sticker;
    // on failure the track keeps what it had. The new template is taken
    // over at the next frame.
    bool setResource(const QKDNResource& resource, double duration, QKDN_ERROR_CODE* error);
    // Applied to the current template at the next frame that has one.
    void replaceWithJson(const std::string& json, ReplaceCallback callback);
    // The JSON text of every replaceable asset of the template.
    std::vector<std::string> getReplaceableAssets();
    // The main composition of the pending template, else of the current one.
    Orvanta::Core::RenderComp* getCurrentRender();

    // Track interface.
    bool isValid() override;
    void setLoop(bool loop) override;
    double trackSourceDuration() override;

    // Render track.
    void preparePropertyForFrame(const Orvanta::Core::TimeUnit& t) override;
    Orvanta::Core::AVSource* layerOriginSource() override;
    void generateSourceTime(const Orvanta::Core::TimeUnit& t,
                            std::map<std::string, std::vector<double>>& times) override;
    QKRenderTrackImpl* clone() override;
    void toJson(QKJsonWriter& writer) override;
    bool loadTrackFromJson(const rapidjson::Value& json) override;

private:
    // The edit's render manager.
    Orvanta::Core::RenderManager* renderManager();
    // Null, with "sticker template error" logged, when the package's
    // configuration cannot be used or gives no main composition.
    RenderData* createRender(QKStickerPackage* package);
    // Unregisters and deletes the render's compositions, then its sources,
    // then the record.
    void deleteRender(RenderData* render);
    // Takes the pending render over; true when the current render changed.
    // Called with the render lock held.
    bool prepareRender();
    // Applies a stored replacement to the current render. Called with the
    // render lock held.
    void applyReplacement();
    // The source's loop flag, stored only when it differs.
    static void applyLoop(Orvanta::Core::AVSource* source, bool loop);

    bool mRenderChanged = false;
    RenderData* mCurrentRender = nullptr;
    RenderData* mPendingRender = nullptr;
    std::mutex mRenderLock;
    QKStickerPackage* mPackage = nullptr;
    std::string mReplaceJson;
    ReplaceCallback mReplaceCallback;
};

}  // namespace QKEdit
