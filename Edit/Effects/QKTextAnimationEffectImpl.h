// A text animation of a text track: a text-animation package and the
// track's own copy of its animator group, timed by the effect's window,
// loop and speed. The group copy is swapped in on the drawing thread.
#pragma once

#include <mutex>
#include <vector>

#include "Edit/Effects/QKBaseEffectImpl.h"
#include "QKDNTextAnimationEffect.h"

namespace Orvanta {
namespace Core {
class TextAnimatorGroup;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKTextAnimationPackage;

class QKTextAnimationEffectImpl : public virtual QKDNTextAnimationEffect, public QKBaseEffectImpl {
public:
    explicit QKTextAnimationEffectImpl(QKEffectTrack* track);
    QKTextAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    // A copy on track: base timing, a new uuid, its own package and group.
    QKTextAnimationEffectImpl(QKEffectTrack* track, QKTextAnimationEffectImpl* source);
    ~QKTextAnimationEffectImpl() override;

    // -201 invalid, -202 not a text animation.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNResource* resource() override;
    void updateTimeLine() override;
    QKPackage* package() override;
    // {"base": {...}, "t_anim": {"pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;

    // Drawing thread: swaps a pending group in; true when it did.
    bool prepare();
    void unprepare() {}
    // The pending group, else the current one.
    Orvanta::Core::TextAnimatorGroup* getCurrentGroup();
    // Drawing thread: the group swapped in by the last prepare. A pending
    // group is not handed out there, since the next setResource frees it.
    Orvanta::Core::TextAnimatorGroup* drawnGroup();

private:
    // Window, loop and speed of the effect given to group.
    void applyTiming(Orvanta::Core::TextAnimatorGroup* group);

    std::mutex mMutex;
    QKTextAnimationPackage* mPackage = nullptr;
    Orvanta::Core::TextAnimatorGroup* mCurrentGroup = nullptr;
    Orvanta::Core::TextAnimatorGroup* mPendingGroup = nullptr;
    // Packages replaced while the current group may still share their
    // animators; freed when prepare swaps the group.
    std::vector<QKTextAnimationPackage*> mRetiredPackages;
};

}  // namespace QKEdit
