// What a text track shows: plain text laid out by a builder of its own, or
// a text bubble (a small template whose text asset carries the track's
// text), with the track's text animations handed to the current provider.
// Editing calls come from the application's thread; prepareForFrame,
// unprepare and the deferred deletions run on the drawing thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Base/Rect.h"
#include "Base/TimeUnit.h"
#include "Edit/Effects/QKEffectList.h"
#include "QKJsonTypes.h"

namespace Orvanta {
namespace Core {
class RenderManager;
class TextBuilder;
class TextSourceProvider;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class DnBubbleComp;
class QKDNResource;
class QKTextAnimationEffectImpl;
class QKTextBubblePackage;
class QKRenderTrackImpl;

class QKTextEffectInternal {
public:
    // Bits of the result of prepareForFrame.
    static constexpr int kTextSourceChanged = 1;
    static constexpr int kTextAnimationsChanged = 2;

    // One loaded bubble template; its compositions and sources belong to
    // the render manager and are named here.
    struct TextRenderData {
        QKTextBubblePackage* package = nullptr;
        DnBubbleComp* bubbleComp = nullptr;
        std::vector<std::string> compNames;
        std::vector<std::string> sourceKeys;
        Orvanta::Core::TextBuilder* textBuilder = nullptr;
        Orvanta::Core::TextSourceProvider* textProvider = nullptr;
        std::string compSourceKey;
        // Bit 0 of the template's settings; the compositions learn it, and
        // that their content is loaded, on the drawing thread.
        bool oitBlend = false;
        bool loaded = false;
    };

    explicit QKTextEffectInternal(QKRenderTrackImpl* track);
    // For a copied track: its own bubble and copies of the animations.
    QKTextEffectInternal(QKRenderTrackImpl* track, QKTextEffectInternal* source);
    QKTextEffectInternal(const QKTextEffectInternal&) = delete;
    QKTextEffectInternal& operator=(const QKTextEffectInternal&) = delete;
    ~QKTextEffectInternal();

    // Bubble. The render is swapped in by the next prepareForFrame.
    void setBubble(const QKDNResource& resource);
    void removeBubble();
    bool hasBubble();
    QKTextBubblePackage* bubblePackage();
    // A bubble render is what the track shows (or will at the next frame).
    bool showsBubble();

    // Returns kTextSourceChanged and kTextAnimationsChanged bits.
    int prepareForFrame(const Orvanta::Core::TimeUnit& localTime);
    void unprepare();
    // The pending render, else the current one; null without a bubble.
    TextRenderData* getCurrentBubbleData();
    // With a bubble render, the render's; else the plain text's (made on
    // demand for the builder).
    Orvanta::Core::TextBuilder* getCurrentTextBuilder();
    Orvanta::Core::TextSourceProvider* getCurrentProvider();
    std::string getCurrentSourceId();
    // (0, 0, resource size) with a bubble render, else the plain text's.
    Orvanta::Core::Rect textRect();

    // Text animations. Index 0 inserts first, 1 to n - 1 before the one at
    // that index, anything else appends. Null for an animation that is not
    // valid.
    QKTextAnimationEffectImpl* addAnimation(const QKDNResource& resource, double duration, int index);
    QKTextAnimationEffectImpl* addAnimationByCopy(QKTextAnimationEffectImpl* source, int index);
    QKTextAnimationEffectImpl* addAnimationFromJson(const rapidjson::Value& value, int index);
    QKTextAnimationEffectImpl* getAnimation(const std::string& uuid);
    void getAnimations(std::vector<QKTextAnimationEffectImpl*>& out);
    unsigned long numAniamtions();
    // Unlinked at once, deleted at the start of the next draw.
    bool removeAnimation(const std::string& uuid);
    void updateTimeLine();

    // {"bubble": {"pack": key}, "t_anims": [...]}
    void toJson(QKJsonWriter& writer);
    void loadFromJson(const rapidjson::Value& value);

    // Loads the package's template; null (nothing registered) when the
    // configuration is not valid or has no text asset of its text source.
    TextRenderData* createRender(QKTextBubblePackage* package);
    void deleteRender(TextRenderData* record);

    // State the tests read.
    const std::string& plainSourceKey() const { return mPlainSourceKey; }
    Orvanta::Core::RenderManager* renderManager() const { return mRender; }
    TextRenderData* currentRender() const { return mCurrentRender; }

private:
    void createPureText();
    void deletePureText();
    // Deletes what is no longer the setting or a render's package; called
    // with the render mutex held.
    void releaseUnusedPackages();
    // The track's layer lets go of the source under key before it goes.
    void dropLayerSource(const std::string& key);
    void markLoaded(TextRenderData* record);

    Orvanta::Core::RenderManager* mRender;
    QKRenderTrackImpl* mTrack;
    QKTextBubblePackage* mBubblePackage = nullptr;
    // Every bubble package made here, until none uses it.
    std::vector<QKTextBubblePackage*> mPackages;
    Orvanta::Core::TextBuilder* mPlainBuilder = nullptr;
    Orvanta::Core::TextSourceProvider* mPlainProvider = nullptr;
    std::string mPlainSourceKey;
    std::atomic<bool> mDirty{true};
    TextRenderData* mCurrentRender = nullptr;
    TextRenderData* mPendingRender = nullptr;
    std::mutex mRenderMutex;
    QKEffectList<QKTextAnimationEffectImpl> mAnimations;
    std::string mLastAnimatorKey;
};

}  // namespace QKEdit
