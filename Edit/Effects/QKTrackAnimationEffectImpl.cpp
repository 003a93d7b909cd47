/*
 * Plays baked keyframes on a whole track. setResource installs a package, loadAnimationData parses
 * its frames into mOriginal, and rescaleLocked derives mRescaled from them for the track's width.
 * processTransformData then samples mRescaled at a given time and writes one pose into the
 * caller's transform manager. A single non-recursive mutex guards the package and both frame sets,
 * so methods that lock it are called only after an earlier lock has been released. A pack key that
 * could not be turned into a package is kept, so that saving does not lose it.
 */
#include "Edit/Effects/QKTrackAnimationEffectImpl.h"

#include <cmath>
#include <iterator>

#include <rapidjson/pointer.h>

#include "Base/Euler.h"
#include "Base/Quaternion.h"
#include "Composition/TransformManager.h"
#include "Edit/Base/QKEditServices.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Packages/QKTrackAnimationPackage.h"
#include "Log/corelog.h"
#include "QKDNResource.h"
#include "Template/Config.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

using TransformData = TransformManager::TransformData;

// Two neighbouring frames whose z angles differ by no more than this many
// degrees take the later frame's rotation.
constexpr float kRotationTolerance = 0.1f;
// A fractional frame closer than this to the next frame shows that frame.
constexpr double kFrameSnap = 0.01;

void setError(QKDN_ERROR_CODE* error, QKDN_ERROR_CODE code) {
    if (error) {
        *error = code;
    }
}

// Each channel goes to frame 0, so the target holds one sampled pose that the next call replaces,
// not a timeline.
void write(TransformManager* target, float alpha, const Vec3& anchor, const Vec3& position, const Vec3& scale,
           const Vec3& rotation) {
    target->setAlphaAtTime(alpha, 0);
    target->setAnchorAtTime(anchor, 0);
    target->setPositionAtTime(position, 0);
    target->setScaleAtTime(scale, 0);
    target->setRotationAtTime(rotation, 0);
}

void write(TransformManager* target, const TransformData& frame) {
    write(target, frame.alpha(), frame.anchor(), frame.position(), frame.scale(), frame.rotation());
}

}  // namespace

QKTrackAnimationEffectImpl::QKTrackAnimationEffectImpl(QKEffectTrack* track, const QKDNResource& resource,
                                                       double duration)
    : QKBaseEffectImpl(track, QKDNEffectTypeTrackAnimation),
      mOriginal(new TransformManager()),
      mRescaled(new TransformManager()) {
    setDuration(duration);
    setResource(resource, nullptr);
}

QKTrackAnimationEffectImpl::QKTrackAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json)
    : QKBaseEffectImpl(track, QKDNEffectTypeTrackAnimation),
      mOriginal(new TransformManager()),
      mRescaled(new TransformManager()) {
    // Both managers already exist here, which matters because loading can reach setResource and
    // fill them.
    loadFromJson(json);
}

QKTrackAnimationEffectImpl::QKTrackAnimationEffectImpl(QKEffectTrack* track,
                                                       QKTrackAnimationEffectImpl* source)
    : QKBaseEffectImpl(track, source), mOriginal(new TransformManager()), mRescaled(new TransformManager()) {
    QKDNResource* record = source->resource();
    // The frames are not copied from the source: setResource parses them again and rescales them
    // for the new track's width.
    setResource(record ? QKDNResource(*record) : QKDNResource(), nullptr);
}

QKTrackAnimationEffectImpl::~QKTrackAnimationEffectImpl() {
    delete mOriginal;
    delete mRescaled;
    delete mPackage;
}

bool QKTrackAnimationEffectImpl::setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) {
    if (!resource.isValid()) {
        setError(error, -201);
        return false;
    }
    if (resource.resourceType() != QKDNResourceTypeTrackAnimation) {
        setError(error, -202);
        return false;
    }
    auto* made =
        dynamic_cast<QKTrackAnimationPackage*>(QKPackage::createPackageFromResource(resource, nullptr));
    if (!made) {
        setError(error, -201);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        delete mPackage;
        mPackage = made;
        // An installed package supersedes a remembered key; from now on toJson writes the key of
        // the package's resource.
        mUnresolvedPack.clear();
        if (made->resourceData()->applyResourceSettings()) {
            if (made->timeFollowType() >= 0) {
                setEffectFollowType(static_cast<QKDNEffectTimeFollowType>(made->timeFollowType()));
            }
            if (made->timeExtendType() >= 0) {
                setEffectExtendType(static_cast<QKDNEffectTimeExtendType>(made->timeExtendType()));
            }
        }
    }
    // Called after the block above has released the mutex, since it takes the lock itself.
    loadAnimationData();
    setError(error, 0);
    return true;
}

QKDNResource* QKTrackAnimationEffectImpl::resource() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resource() : nullptr;
}

QKPackage* QKTrackAnimationEffectImpl::package() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage;
}

double QKTrackAnimationEffectImpl::packageDuration() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPackage ? mPackage->resourceData()->duration() : 0.0;
}

void QKTrackAnimationEffectImpl::loadAnimationData() {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mPackage) {
            return;
        }
        // The text is copied out so that parsing runs without the mutex. The package may change
        // meanwhile, which is why mPackage is tested again under the second lock.
        text = mPackage->configContent();
    }
    rapidjson::Document document;
    if (!parseJsonText(text, document) || !document.IsObject()) {
        return;
    }
    const auto found = document.FindMember("transform");
    if (found == document.MemberEnd() || !found->value.IsObject()) {
        return;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPackage) {
        return;
    }
    mFrameRate = mPackage->configObject()->frameRate();
    // Stays 0 when "index" is absent or not an integer. It is held in a local because "index" and
    // "value" may come in either order.
    long index = 0;
    mOriginal->clear();
    for (const auto& member : found->value.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        if (name == "index") {
            if (member.value.IsInt64()) {
                index = static_cast<long>(member.value.GetInt64());
            }
        } else if (name == "value" && member.value.IsArray()) {
            mOriginal->load(member.value);
        }
    }
    mOriginal->mFrameOffset = index;
    // The mutex is already held, so the locked variant is called; generateRescaleTransform would
    // lock it a second time.
    rescaleLocked();
}

void QKTrackAnimationEffectImpl::generateRescaleTransform() {
    std::lock_guard<std::mutex> lock(mMutex);
    rescaleLocked();
}

// Needs mMutex held. It always starts from the baked frames in mOriginal, so repeated width
// changes do not add up rounding or scale.
void QKTrackAnimationEffectImpl::rescaleLocked() {
    mRescaled->clear();
    mRescaled->mFrameOffset = mOriginal->mFrameOffset;
    if (!mPackage || mOriginal->transforms().empty()) {
        return;
    }
    const int resourceWidth = mPackage->resourceData()->width();
    const int resourceHeight = mPackage->resourceData()->height();
    // One ratio, taken from the widths, serves both axes and so keeps proportions: a 1920 wide
    // package on a 960 wide track gives 0.5.
    const float ratio = static_cast<float>(mTrack->trackWidth()) / static_cast<float>(resourceWidth);
    // A zero package width gives infinity or NaN. Returning here leaves mRescaled empty, and
    // processTransformData then answers false.
    if (!std::isfinite(ratio)) {
        // Nothing to play: the track is never linked to this animation.
        DNLogError("QKTrackAnimationEffectImpl: package width %d gives no scale, the animation is not played",
                   resourceWidth);
        return;
    }
    // Half the package size is subtracted to move the origin from a corner to the centre. In a
    // 1920x1080 package at ratio 0.5, position (1440, 540) becomes (240, 0).
    const float cx = static_cast<float>(-static_cast<double>(resourceWidth) * 0.5);
    const float cy = static_cast<float>(-static_cast<double>(resourceHeight) * 0.5);
    float ax = cx;
    float ay = cy;
    // Anchors are centred on the asset's own size when both sides are at least 1, otherwise on the
    // package size. For a 200x100 asset, anchor (100, 50) becomes (0, 0).
    if (mPackage->assetWidth() >= 1 && mPackage->assetHeight() >= 1) {
        ax = static_cast<float>(-static_cast<double>(mPackage->assetWidth()) * 0.5);
        ay = static_cast<float>(-static_cast<double>(mPackage->assetHeight()) * 0.5);
    }
    // Records are made at their element's key before the offset is set.
    const long offset = mRescaled->mFrameOffset;
    mRescaled->mFrameOffset = 0;
    for (const auto& entry : mOriginal->transforms()) {
        const TransformData& from = *entry.second;
        TransformData* to = mRescaled->createDataAtTime(entry.first);
        to->setAnchor(Vec3((from.anchor().x + ax) * ratio, (from.anchor().y + ay) * ratio, 0));
        to->setPosition(Vec3((from.position().x + cx) * ratio, (from.position().y + cy) * ratio, 0));
        // Scale is a factor and is not multiplied by the ratio. The result is kept flat: z scale
        // is 1 and only the z rotation is carried over.
        to->setScale(Vec3(from.scale().x, from.scale().y, 1));
        to->setRotation(Vec3(0, 0, from.rotation().z));
        to->setAlpha(from.alpha());
    }
    mRescaled->mFrameOffset = offset;
}

bool QKTrackAnimationEffectImpl::processTransformData(double time, TransformManager* target) {
    std::lock_guard<std::mutex> lock(mMutex);
    const TransformManager::TransformMap& frames = mRescaled->transforms();
    if (frames.empty() || !target) {
        return false;
    }
    const double a = time * mFrameRate;
    const auto last = std::prev(frames.end());
    // Written as a negated comparison so that a NaN time also lands here. Times past the end hold
    // the last frame.
    if (!(a <= static_cast<double>(last->first))) {
        write(target, *last->second);
        return true;
    }
    auto k = frames.begin();
    if (a > static_cast<double>(k->first)) {
        // Finds the first key at or after the fractional frame. It cannot be end(), because the
        // frame is no greater than the last key and keys are whole numbers.
        k = frames.lower_bound(static_cast<long>(std::ceil(a)));
    }
    // Times at or before the first key hold the first frame. Snapping works towards the later key
    // only: with keys 12 and 13, frame 12.995 shows 13, while 12.005 is still blended.
    if (k == frames.begin() || std::fabs(a - static_cast<double>(k->first)) < kFrameSnap) {
        write(target, *k->second);
        return true;
    }
    const auto p = std::prev(k);
    const TransformData& from = *p->second;
    const TransformData& to = *k->second;
    // At 25 frames per second, 0.5 s is frame 12.5; between keys 12 and 13 that gives 0.5. Keys
    // may lie further apart, and the divisor is never zero since p precedes k.
    const float f =
        static_cast<float>((a - static_cast<double>(p->first)) / static_cast<double>(k->first - p->first));
    const float alpha = (1 - f) * from.alpha() + f * to.alpha();
    Vec3 rotation = to.rotation();
    if (std::fabs(from.rotation().z - to.rotation().z) > kRotationTolerance) {
        const Quaternion q = Quaternion::lerp(from.quaternion(), to.quaternion(), f);
        Euler euler;
        // The Euler angles are in radians while the frames store degrees, hence the conversion.
        // Only z is used, as rescaleLocked keeps no other rotation.
        euler.setWithQuaternion(q, Euler::XYZ);
        rotation = Vec3(0, 0, euler.z * Quaternion::kRadToDeg);
    }
    write(target, alpha, Lerp(from.anchor(), to.anchor(), f), Lerp(from.position(), to.position(), f),
          Lerp(from.scale(), to.scale(), f), rotation);
    return true;
}

void QKTrackAnimationEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("t_anim");
    writer.StartObject();
    QKEditServices* edit = mTrack->editManager();
    QKDNResource* record = resource();
    std::string key;
    // With a resource, "pack" is written even if its key is empty for lack of edit services.
    // Without one, the remembered key is written, or "pack" is left out if there is none.
    if (record) {
        key = edit ? edit->addResource(record) : std::string();
    } else {
        std::lock_guard<std::mutex> lock(mMutex);
        key = mUnresolvedPack;
    }
    if (record || !key.empty()) {
        writer.Key("pack");
        writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    }
    writer.EndObject();
    writer.EndObject();
}

void QKTrackAnimationEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    const rapidjson::Value* pack = rapidjson::Pointer("/t_anim/pack").Get(json);
    if (!pack || !pack->IsString()) {
        return;
    }
    const std::string key(pack->GetString(), pack->GetStringLength());
    QKEditServices* edit = mTrack->editManager();
    QKDNResource* found = edit ? edit->getResource(key) : nullptr;
    if (found && setResource(*found, nullptr)) {
        return;
    }
    // Reached when the key finds nothing or setResource refuses what it finds; setResource has
    // released the mutex by then. With a package already in place the key is not remembered, as
    // that package's resource is what toJson saves.
    std::lock_guard<std::mutex> lock(mMutex);
    if (!mPackage) {
        mUnresolvedPack = key;
    }
}

}  // namespace QKEdit
