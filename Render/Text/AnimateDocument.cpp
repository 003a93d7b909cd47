/*
 * Turns a list of texts with frame numbers into an ordered map and shows the entry in force at the
 * requested frame. The constructor parses once; the prepare calls then move the current text and
 * raise the changed flag only when the text differs. The animated flag is set only with two or
 * more map entries, so a prepare call that gets past it has an entry to read.
 */
#include "Text/AnimateDocument.h"

#include <rapidjson/document.h>

#include <limits>

#include "Text/BakedSeries.h"

namespace Orvanta {
namespace Core {

AnimateDocument::AnimateDocument(const rapidjson::Value& object) : BaseAnimation(Document), mChanged(true) {
    parse(object);
}

AnimateDocument::~AnimateDocument() = default;

void AnimateDocument::parse(const rapidjson::Value& object) {
    mFrameTexts.clear();
    if (!object.IsObject()) {
        return;
    }
    for (auto m = object.MemberBegin(); m != object.MemberEnd(); ++m) {
        if (!BakedSeries::nameIs(m->name, "value") || !m->value.IsArray()) {
            continue;
        }
        // Carried from element to element within one array.
        int32_t frame = 0;
        std::string text;
        for (const auto& e : m->value.GetArray()) {
            if (!e.IsObject()) {
                continue;
            }
            auto index = e.FindMember("index");
            if (index != e.MemberEnd() && index->value.IsInt()) {
                frame = index->value.GetInt();
            }
            auto value = e.FindMember("value");
            if (value != e.MemberEnd() && value->value.IsString()) {
                text.assign(value->value.GetString(), value->value.GetStringLength());
            }
            // emplace leaves an existing key alone. For example, index 5 with "A" followed by an
            // element with only "B" tries frame 5 twice and keeps "A".
            mFrameTexts.emplace(frame, text);
        }
    }
    if (mFrameTexts.empty()) {
        return;
    }
    mChanged = true;
    mCurrent = mFrameTexts.begin()->second;
    if (mFrameTexts.size() >= 2) {
        mAnimated = true;
    }
}

void AnimateDocument::prepareForFrame(long frame) {
    if (!mAnimated) {
        return;
    }
    constexpr long lo = std::numeric_limits<int32_t>::min();
    constexpr long hi = std::numeric_limits<int32_t>::max();
    const int32_t f = static_cast<int32_t>(frame < lo ? lo : (frame > hi ? hi : frame));
    // The last listed frame not after f, or the first when f is before all.
    auto it = mFrameTexts.upper_bound(f);
    if (it != mFrameTexts.begin()) {
        --it;
    }
    if (it->second != mCurrent) {
        mCurrent = it->second;
        mChanged = true;
    }
}

void AnimateDocument::prepareForFloatFrame(double frame) {
    int32_t f;
    double fraction;
    if (BakedSeries::truncateFrame(frame, f, fraction)) {
        prepareForFrame(f);
    }
}

void AnimateDocument::setContent(const std::string& text) {
    mFrameTexts.clear();
    // Must go with the clearing: it makes later prepare calls return before they would dereference
    // an entry of the empty map.
    mAnimated = false;
    mChanged = true;
    mCurrent = text;
}

}  // namespace Core
}  // namespace Orvanta
