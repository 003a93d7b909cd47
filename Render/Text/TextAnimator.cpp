#include "Text/TextAnimator.h"

#include <rapidjson/document.h>

#include "Text/AnimateAnchor.h"
#include "Text/AnimateFillColor.h"
#include "Text/AnimateLineSpace.h"
#include "Text/AnimateOpacity.h"
#include "Text/AnimatePosition.h"
#include "Text/AnimateRotation.h"
#include "Text/AnimateScale.h"
#include "Text/AnimateSkew.h"
#include "Text/AnimateStrokeColor.h"
#include "Text/AnimateTracking.h"
#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

namespace {

using BakedSeries::nameIs;

template <typename Property>
BaseAnimation* makeProperty(const rapidjson::Value& value, const rapidjson::Value&) {
    return new Property(value);
}

BaseAnimation* makeSkew(const rapidjson::Value& value, const rapidjson::Value& animator) {
    const auto axis = animator.FindMember("skew_axis");
    return new AnimateSkew(value, axis == animator.MemberEnd() ? nullptr : &axis->value);
}

struct PropertyKind {
    const char* name;
    BaseAnimation::AnimationType type;
    BaseAnimation* (*make)(const rapidjson::Value& value, const rapidjson::Value& animator);
};

const PropertyKind kKinds[] = {
    {"anchor", BaseAnimation::Anchor, makeProperty<AnimateAnchor>},
    {"position", BaseAnimation::Position, makeProperty<AnimatePosition>},
    {"scale", BaseAnimation::Scale, makeProperty<AnimateScale>},
    {"skew", BaseAnimation::Skew, makeSkew},
    {"rotate", BaseAnimation::Rotation, makeProperty<AnimateRotation>},
    {"opacity", BaseAnimation::Opacity, makeProperty<AnimateOpacity>},
    {"text_fill", BaseAnimation::FillColor, makeProperty<AnimateFillColor>},
    {"text_stroke", BaseAnimation::StrokeColor, makeProperty<AnimateStrokeColor>},
    {"text_track", BaseAnimation::Tracking, makeProperty<AnimateTracking>},
    {"line_spacing", BaseAnimation::LineSpace, makeProperty<AnimateLineSpace>},
};

}  // namespace

TextAnimator::TextAnimator(const rapidjson::Value& json) {
    parse(json);
}

TextAnimator::~TextAnimator() {
    clearProperties();
}

void TextAnimator::clearProperties() {
    for (auto& entry : mProperties) {
        delete entry.second;
    }
    mProperties.clear();
}

void TextAnimator::parse(const rapidjson::Value& json) {
    clearProperties();
    if (!json.IsObject()) {
        return;
    }
    for (auto m = json.MemberBegin(); m != json.MemberEnd(); ++m) {
        if (nameIs(m->name, "selector")) {
            if (m->value.IsArray()) {
                mMixer.loadFromJson(m->value);
            }
            continue;
        }
        if (!m->value.IsObject()) {
            continue;
        }
        for (const PropertyKind& kind : kKinds) {
            if (!nameIs(m->name, kind.name)) {
                continue;
            }
            if (mProperties.count(kind.type) == 0) {
                mProperties.emplace(kind.type, kind.make(m->value, json));
            }
            break;
        }
    }
}

void TextAnimator::prepareForFrame(long frame) {
    for (auto& entry : mProperties) {
        entry.second->prepareForFrame(frame);
    }
    mMixer.prepareForFrame(frame);
}

void TextAnimator::prepareForFloatFrame(double frame) {
    for (auto& entry : mProperties) {
        entry.second->prepareForFloatFrame(frame);
    }
    mMixer.prepareForFloatFrame(frame);
}

bool TextAnimator::changed() const {
    for (const auto& entry : mProperties) {
        if (entry.second->changed()) {
            return true;
        }
    }
    return mMixer.changed();
}

}  // namespace Core
}  // namespace Orvanta
