// The shared base of every edit effect: its kind, uuid, speed, follow and
// extend types, and its placement on the owning track. Start and duration
// are stored in source seconds (display seconds times the track's average
// speed) and visibility is decided in source seconds.
#pragma once

#include <atomic>
#include <string>

#include "QKDNBaseEffect.h"
#include "QKDNEffectType.h"
#include "QKJsonTypes.h"

namespace QKEdit {

class QKPackage;
class QKEffectTrack;

class QKBaseEffectImpl : public virtual QKDNBaseEffect {
public:
    // A new effect with a fresh uuid.
    QKBaseEffectImpl(QKEffectTrack* track, QKDNEffectType type);
    // A copy for a copied track: timing, kind, speed, follow and extend types
    // of source, a fresh uuid and no user fields.
    QKBaseEffectImpl(QKEffectTrack* track, QKBaseEffectImpl* source);
    ~QKBaseEffectImpl() override;

    // Called after every timing change; nothing in the base.
    virtual void updateTimeLine();
    // Start inclusive, end exclusive, with the seconds tolerance.
    virtual bool visibleAtTime(const double& sourceSeconds);
    // Reads the "base" block of the effect object.
    virtual void loadFromJson(const rapidjson::Value& json);
    // Writes the "base" key and block.
    virtual void toJson(QKJsonWriter& writer);
    virtual QKPackage* package() = 0;

    bool isValid() override;
    QKDNEffectType type() override;
    double startTime() const override;
    double duration() const override;
    QKDNEffectTimeFollowType followType() override;
    QKDNEffectTimeExtendType extendType() override;
    std::string uuid() const override;
    // Non-finite values are refused with a logged error.
    void setStartTime(double seconds) override;
    void setDuration(double seconds) override;
    void setEffectFollowType(QKDNEffectTimeFollowType type) override;
    void setEffectExtendType(QKDNEffectTimeExtendType type) override;
    void setSpeed(float speed) override;
    // Nothing without a package or for seconds <= 0.
    void setDurationOfOneCycle(double seconds) override;
    float speed() const override;
    double durationOfOneCycle() override;

    // Placement in the track's source time, by follow type.
    double rawStartTime() const;
    double rawDuration() const;

private:
    // The duration of a follow type, given its own and the track's.
    static double storedDuration(QKDNEffectTimeFollowType follow, double duration, double trackDuration);

protected:
    QKEffectTrack* mTrack;
    QKDNEffectType mType;
    // Timing: set from the editing thread, read by the drawing thread.
    std::atomic<float> mSpeed{1.0f};
    std::string mUuid;
    std::atomic<double> mStartTime{0};
    std::atomic<double> mDuration{0};
    std::atomic<QKDNEffectTimeFollowType> mFollowType{QKDNEffectTimeFollowStart};
    std::atomic<QKDNEffectTimeExtendType> mExtendType{QKDNEffectTimeExtendStretch};
};

}  // namespace QKEdit
