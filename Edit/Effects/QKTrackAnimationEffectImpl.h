// A track animation: a package whose baked frames move, scale, turn and fade
// a whole track. The frames are kept as read (the baked set) and converted
// into the track's pixel space (the rescaled set), which is what plays.
#pragma once

#include <mutex>
#include <string>

#include "Edit/Effects/QKBaseEffectImpl.h"
#include "QKDNTrackAnimationEffect.h"

namespace Orvanta {
namespace Core {
class TransformManager;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKTrackAnimationPackage;

class QKTrackAnimationEffectImpl : public virtual QKDNTrackAnimationEffect, public QKBaseEffectImpl {
public:
    // Duration in display seconds; the caller checks isValid() afterwards.
    QKTrackAnimationEffectImpl(QKEffectTrack* track, const QKDNResource& resource, double duration);
    QKTrackAnimationEffectImpl(QKEffectTrack* track, const rapidjson::Value& json);
    // A copy for a copied track: timing and a copy of the source's resource.
    QKTrackAnimationEffectImpl(QKEffectTrack* track, QKTrackAnimationEffectImpl* source);
    ~QKTrackAnimationEffectImpl() override;

    // -201 invalid, -202 not a track animation; both leave everything as it was.
    bool setResource(const QKDNResource& resource, QKDN_ERROR_CODE* error) override;
    QKDNResource* resource() override;
    QKPackage* package() override;
    // {"base": {...}, "t_anim": {"pack": key}}
    void loadFromJson(const rapidjson::Value& json) override;
    void toJson(QKJsonWriter& writer) override;

    // Reads the package's "transform" frames and rebuilds the rescaled set;
    // a configuration without a usable "transform" object changes nothing.
    void loadAnimationData();
    // Rebuilds the rescaled set for the track's current width.
    void generateRescaleTransform();
    // Writes the transform at the animation time (seconds, already mapped)
    // into target at frame 0; false when there is nothing to play.
    bool processTransformData(double time, Orvanta::Core::TransformManager* target);
    // The package resource's length in seconds; 0 without a package.
    double packageDuration();

    Orvanta::Core::TransformManager* originalTransform() { return mOriginal; }
    Orvanta::Core::TransformManager* rescaleTransform() { return mRescaled; }

private:
    // generateRescaleTransform with the mutex held.
    void rescaleLocked();

    std::mutex mMutex;
    QKTrackAnimationPackage* mPackage = nullptr;
    Orvanta::Core::TransformManager* mOriginal;
    Orvanta::Core::TransformManager* mRescaled;
    // Frames per second of the package template.
    double mFrameRate = 0;
    // A "pack" key read from a document that names no registered resource;
    // written back as it was.
    std::string mUnresolvedPack;
};

}  // namespace QKEdit
