// An engine effect with named attributes in a track's effect chain. Every
// write of an attribute is stored and at once applied to the wrapped engine
// effect, which is made on first use with the track as its layer and draws
// into whatever destination is current.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Base/Color.h"
#include "Base/TimeUnit.h"
#include "Edit/Effects/QKBaseEffectImpl.h"
#include "QKDNGenericEffect.h"

namespace Orvanta {
namespace Core {
class RenderEffect;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKGenericEffectImpl : public virtual QKDNGenericEffect, public QKBaseEffectImpl {
public:
    QKDNGenericEffectType genericEffectType() override;
    // Every attribute back to its default and applied, in name order.
    void resetAttributes() override;
    // The value is stored as passed and applied; false for a name the kind
    // does not hold.
    bool setAttribute(const std::string& name, QKDNVariant value) override;
    bool setAttributeFloat(const std::string& name, float value) override;
    bool setAttributeColor(const std::string& name, const std::string& text) override;
    bool attribute(const std::string& name, QKDNVariant& out) override;
    std::map<std::string, QKDNVariant>& getAttributes() override;
    ~QKGenericEffectImpl() override;

    // A generic effect has no package.
    QKPackage* package() override;
    // Passes the value to the engine effect's setter of that name.
    virtual void applyAttribute(const std::string& name, QKDNVariant value) = 0;
    virtual Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) = 0;
    // Replaces the map by the kind's names and defaults; applies nothing.
    virtual void initAttributeData() = 0;
    bool isValid() override;
    // The "base" block, then the attributes under "/gen/attr", each stored
    // and applied.
    void loadFromJson(const rapidjson::Value& json) override;
    // {"base", "gen": {"g_type", "attr": {name: {"type", "value"}}}}.
    void toJson(QKJsonWriter& writer) override;

    // The engine effect, made on the first call.
    Orvanta::Core::RenderEffect* internalEffect();
    void generateSourceTime(const Orvanta::Core::TimeUnit& time,
                            std::map<std::string, std::vector<double>>& times);

protected:
    QKGenericEffectImpl(QKEffectTrack* track, QKDNGenericEffectType type);
    // Timing of source and a fresh uuid; no engine effect, no attributes.
    QKGenericEffectImpl(QKEffectTrack* track, QKGenericEffectImpl* source);

    // The three ways a kind's constructor ends: defaults applied; the
    // source's values applied; the JSON's values applied over unapplied
    // defaults.
    void startNew();
    void startCopy(QKGenericEffectImpl* source);
    void startFromJson(const rapidjson::Value& json);

    QKDNGenericEffectType mGenericType;
    Orvanta::Core::RenderEffect* mEffect = nullptr;
    std::map<std::string, QKDNVariant> mAttributes;
};

class QKColorAdjustmentEffect : public QKGenericEffectImpl {
public:
    explicit QKColorAdjustmentEffect(QKEffectTrack* track);
    QKColorAdjustmentEffect(QKEffectTrack* track, QKColorAdjustmentEffect* source);
    QKColorAdjustmentEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKColorAdjustmentEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKChromaKeyEffect : public QKGenericEffectImpl {
public:
    explicit QKChromaKeyEffect(QKEffectTrack* track);
    QKChromaKeyEffect(QKEffectTrack* track, QKChromaKeyEffect* source);
    QKChromaKeyEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKChromaKeyEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKGaussianBlurEffect : public QKGenericEffectImpl {
public:
    explicit QKGaussianBlurEffect(QKEffectTrack* track);
    QKGaussianBlurEffect(QKEffectTrack* track, QKGaussianBlurEffect* source);
    QKGaussianBlurEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKGaussianBlurEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKFaceBeautyEffect : public QKGenericEffectImpl {
public:
    explicit QKFaceBeautyEffect(QKEffectTrack* track);
    QKFaceBeautyEffect(QKEffectTrack* track, QKFaceBeautyEffect* source);
    QKFaceBeautyEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKFaceBeautyEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKMultipleColorKeyEffect : public QKGenericEffectImpl {
public:
    explicit QKMultipleColorKeyEffect(QKEffectTrack* track);
    QKMultipleColorKeyEffect(QKEffectTrack* track, QKMultipleColorKeyEffect* source);
    QKMultipleColorKeyEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKMultipleColorKeyEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKTrackMatteEffect : public QKGenericEffectImpl {
public:
    explicit QKTrackMatteEffect(QKEffectTrack* track);
    QKTrackMatteEffect(QKEffectTrack* track, QKTrackMatteEffect* source);
    QKTrackMatteEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKTrackMatteEffect() override;
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

class QKFastBlurEffect : public QKGenericEffectImpl {
public:
    // The passes a "strength" may ask for.
    static constexpr int kMaxStrength = 64;

    explicit QKFastBlurEffect(QKEffectTrack* track);
    QKFastBlurEffect(QKEffectTrack* track, QKFastBlurEffect* source);
    QKFastBlurEffect(QKEffectTrack* track, const rapidjson::Value& json);
    ~QKFastBlurEffect() override;
    // "strength" outside 0 to kMaxStrength is clamped, with a logged error.
    void applyAttribute(const std::string& name, QKDNVariant value) override;
    Orvanta::Core::RenderEffect* createEffect(QKEffectTrack* track) override;
    void initAttributeData() override;
};

// The key colours of a ";"-separated text, empty pieces included; a piece
// that is no hex colour gives opaque white.
std::vector<Orvanta::Core::Color> splitKeyColors(const std::string& text);

}  // namespace QKEdit
