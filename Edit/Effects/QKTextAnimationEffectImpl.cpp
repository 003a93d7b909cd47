/*
 * Keeps a text animation ready for drawing while its resource can be replaced at any time.
 * setResource builds a package and places a copy of its animator group in a pending slot; prepare
 * moves that copy into the current slot, which drawnGroup hands out. One mutex guards the package,
 * both groups and the retired packages. applyTiming passes window, loop and speed to a group, both
 * for a new resource and whenever the timeline is updated. Besides the base fields, JSON holds the
 * resource's key, and loading sends the resource found under it through setResource.
 */
#include "Edit/Effects/QKTextAnimationEffectImpl.h"

#include <rapidjson/pointer.h>

#include "Edit/Base/QKEditServices.h"
#include "Edit/Packages/QKEditTextAnimatorGroup.h"
#include "Edit/Packages/QKPackage.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Packages/QKTextAnimationPackage.h"
#include "QKDNResource.h"

namespace QKEdit {

using Orvanta::Core::TextAnimatorGroup;

QKTextAnimationEffectImpl::QKTextAnimationEffectImpl(QKEffectTrack* track)
    : QKBaseEffectImpl(track, QKDNEffectTypeTextAnimation) {}

QKTextAnimationEffectImpl::QKTextAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKTextAnimationEffectImpl(track) {
    loadFromJson(json);
}

QKTextAnimationEffectImpl::QKTextAnimationEffectImpl(QKEffectTrack* track, QKTextAnimationEffectImpl* source)
    : QKBaseEffectImpl(track, source) {
    QKDNResource* record = source->resource();
    // The result is dropped, so a refused resource leaves the copy without a package rather than
    // failing the construction.
    setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
}

QKTextAnimationEffectImpl::~QKTextAnimationEffectImpl() {
    // Groups go before packages, because a group may still share animators with the package it was
    // copied from.
    delete mPendingGroup;
    delete mCurrentGroup;
    delete mPackage;
    for (QKTextAnimationPackage* retired : mRetiredPackages) {
        delete retired;
    }
}

bool QKTextAnimationEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        if (error) {
            *error = -201;
        }
        return false;
    }
    if (resource.resourceType() != QKDNResourceTypeTextAnimation) {
        if (error) {
            *error = -202;
        }
        return false;
    }
    QKPackage* made = QKPackage::createPackageFromResource(resource, nullptr);
    // The cast gives null both when no package was made and when it is of another kind. The delete
    // below covers both, since deleting null does nothing.
    auto* package = dynamic_cast<QKTextAnimationPackage*>(made);
    if (!package || !package->animation()) {
        // Nothing to animate with: refused as an invalid resource.
        delete made;
        if (error) {
            *error = -201;
        }
        return false;
    }
    // Package and group are built before the mutex is taken, so prepare does not wait for that
    // work. The refusals above have changed no member.
    auto* group = new TextAnimatorGroup(*package->animation());
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mPackage) {
            // With A being drawn, setting B and then C before a prepare retires A and B; the
            // prepare that swaps in C's group then frees both.
            if (mCurrentGroup) {
                mRetiredPackages.push_back(mPackage);
            } else {
                delete mPackage;
            }
        }
        mPackage = package;
        delete mPendingGroup;
        mPendingGroup = group;
        // A negative type from the package leaves the effect's own value in place. This has to
        // precede applyTiming, which reads mExtendType.
        if (package->resource() && package->resource()->applyResourceSettings()) {
            // The setters' own timeline pass would take the mutex again.
            if (package->timeFollowType() >= 0) {
                mFollowType = static_cast<QKDNEffectTimeFollowType>(package->timeFollowType());
            }
            if (package->timeExtendType() >= 0) {
                mExtendType = static_cast<QKDNEffectTimeExtendType>(package->timeExtendType());
            }
        }
        applyTiming(mPendingGroup);
    }
    if (error) {
        *error = 0;
    }
    return true;
}

QKDNResource* QKTextAnimationEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

QKPackage* QKTextAnimationEffectImpl::package() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage;
}

bool QKTextAnimationEffectImpl::prepare() {
    std::vector<QKTextAnimationPackage*> retired;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPendingGroup) {
            return false;
        }
        // The old group is freed before the retired packages, whose animators it may share.
        delete mCurrentGroup;
        mCurrentGroup = mPendingGroup;
        mPendingGroup = nullptr;
        // Swapped into a local list so that the packages are destroyed after the mutex is
        // released.
        retired.swap(mRetiredPackages);
    }
    for (QKTextAnimationPackage* package : retired) {
        delete package;
    }
    return true;
}

TextAnimatorGroup* QKTextAnimationEffectImpl::getCurrentGroup() {
    std::lock_guard<std::mutex> lock(mMutex);
    // The pointer outlives the lock: a later setResource frees a pending group, and a later
    // prepare that swaps frees a current one.
    return mPendingGroup ? mPendingGroup : mCurrentGroup;
}

TextAnimatorGroup* QKTextAnimationEffectImpl::drawnGroup() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mCurrentGroup;
}

void QKTextAnimationEffectImpl::updateTimeLine() {
    QKBaseEffectImpl::updateTimeLine();
    std::lock_guard<std::mutex> lock(mMutex);
    // While a group is pending, only that one is retimed; the current group keeps its earlier
    // timing until it is replaced.
    applyTiming(mPendingGroup ? mPendingGroup : mCurrentGroup);
}

// Needs mMutex held by the caller. It reads mPackage directly because resource() would lock the
// same non-recursive mutex again.
void QKTextAnimationEffectImpl::applyTiming(TextAnimatorGroup* group) {
    if (!group) {
        return;
    }
    const double window = rawDuration();
    group->setStartTime(rawStartTime());
    group->setDuration(window);
    switch (static_cast<int>(mExtendType)) {
        case QKDNEffectTimeExtendLoopAtSpeed:
            group->setLoop(true);
            group->setSpeed(mSpeed);
            break;
        case QKDNEffectTimeExtendLoop:
            group->setLoop(true);
            group->setSpeed(1.0f);
            break;
        case QKDNEffectTimeExtendStretch: {
            group->setLoop(false);
            float speed = 1.0f;
            if (mPackage && mPackage->resource()) {
                // Fits the whole resource into the window: a 2 s animation in a 4 s window runs at
                // speed 0.5, in a 1 s window at 2.
                speed = static_cast<float>(mPackage->resource()->duration() / window);
            }
            group->setSpeed(speed);
            break;
        }
        case QKDNEffectTimeExtendOnce:
            group->setLoop(false);
            group->setSpeed(1.0f);
            break;
        default:
            break;
    }
}

void QKTextAnimationEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("t_anim");
    writer.StartObject();
    QKEditServices* edit = mTrack->editManager();
    QKDNResource* record = resource();
    // Without edit services or a resource the key is empty, and "pack" is still written.
    const std::string key = edit && record ? edit->addResource(record) : std::string();
    writer.Key("pack");
    writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.EndObject();
    writer.EndObject();
}

void QKTextAnimationEffectImpl::loadFromJson(const rapidjson::Value& json) {
    // The base part is read first, so the timing that setResource gives the new group already uses
    // the loaded values.
    QKBaseEffectImpl::loadFromJson(json);
    if (!json.IsObject()) {
        return;
    }
    const rapidjson::Value* pack = rapidjson::Pointer("/t_anim/pack").Get(json);
    QKEditServices* edit = mTrack->editManager();
    if (pack && pack->IsString() && edit) {
        if (QKDNResource* found =
                edit->getResource(std::string(pack->GetString(), pack->GetStringLength()))) {
            setResource(*found, nullptr);
        }
    }
}

}  // namespace QKEdit
