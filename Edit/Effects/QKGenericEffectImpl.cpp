/*
 * Implements track effects whose settings are named values, driven by one table per kind that
 * gives each name its default and its setter call. A write goes through setAttribute into
 * mAttributes, then through the kind's applyAttribute and applyFrom to the engine effect, which
 * internalEffect makes when first asked. Copying, resetting and JSON loading take that same path
 * and need initAttributeData to have filled the map, because setAttribute turns away names that
 * are not in it. The kinds themselves come from a macro at the end, which ties a table to an
 * engine class.
 */
#include "Edit/Effects/QKGenericEffectImpl.h"

#include <algorithm>

#include <rapidjson/pointer.h>

#include "Edit/Effects/QKEffectTrack.h"
#include "Edit/Base/QKValueConvert.h"
#include "Effects/Key/ChromaKeyEffect.h"
#include "Effects/Face/FaceTouch.h"
#include "Effects/Blur/FastBlur.h"
#include "Effects/Blur/GaussianBlurEffect.h"
#include "Effects/Color/MultiColorAdjustEffect.h"
#include "Effects/Key/MultipleColorKeyEffect.h"
#include "Effects/Key/TrackMatteEffect.h"
#include "Log/corelog.h"

namespace QKEdit {

using namespace Orvanta::Core;

namespace {

// One attribute of a kind: its name, its default and how it reaches the
// engine effect.
template <class Core>
struct Attribute {
    // Compared by text with the name passed in. It is also the key in mAttributes and in the JSON,
    // so after a rename values saved under the old name are no longer found.
    const char* name;
    QKDNVariant initial;
    void (*apply)(Core& core, const QKDNVariant& value);
};

template <class Core>
using Attributes = std::vector<Attribute<Core>>;

template <class Core>
std::map<std::string, QKDNVariant> defaultsOf(const Attributes<Core>& table) {
    // The map sorts by name, so the table's order is lost; of two entries with one name the first
    // would be kept.
    std::map<std::string, QKDNVariant> values;
    for (const Attribute<Core>& a : table) {
        values.emplace(a.name, a.initial);
    }
    return values;
}

template <class Core>
void applyFrom(const Attributes<Core>& table, RenderEffect* effect, const std::string& name,
               const QKDNVariant& value) {
    for (const Attribute<Core>& a : table) {
        if (name == a.name) {
            // The cast is unchecked: effect must be the Core this table was written for, which
            // holds because each kind creates its effect with that same class.
            a.apply(*static_cast<Core*>(effect), value);
            return;
        }
    }
}

// The keys' three thresholds are given as fractions and kept by the engine
// in thousandths.
float thousandths(const QKDNVariant& v) {
    // 0.15 reaches the engine as 150.
    return v.getFloat() * 1000.0f;
}

// The setting is a template argument so that each one yields its own function of the plain pointer
// type that apply needs.
template <MultiColorAdjustEffect::Settings S>
void adjust(MultiColorAdjustEffect& e, const QKDNVariant& v) {
    e.setValueForSetting(S, v.getFloat());
}

const Attributes<MultiColorAdjustEffect>& colorAdjustmentAttributes() {
    using E = MultiColorAdjustEffect;
    // Built on the first call and then shared by all effects of this kind, so it must hold nothing
    // that belongs to one effect.
    static const Attributes<E> table = {
        {"brightness", QKDNVariant(0.0f), adjust<E::Brightness>},
        {"contrast", QKDNVariant(0.0f), adjust<E::Contrast>},
        {"saturation", QKDNVariant(0.0f), adjust<E::Saturation>},
        {"sharpen", QKDNVariant(0.0f), adjust<E::Sharpness>},
        {"highlight", QKDNVariant(0.0f), adjust<E::Highlights>},
        {"shadow", QKDNVariant(0.0f), adjust<E::Shadows>},
        {"exposure", QKDNVariant(0.0f), adjust<E::Exposure>},
        {"hue", QKDNVariant(0.0f), adjust<E::Hue>},
    };
    return table;
}

// The five settings both keys share; the threshold defaults differ in kind
// and value.
template <class Key>
Attributes<Key> keyAttributes(QKDNVariant similarity, QKDNVariant smoothness, QKDNVariant spill) {
    // Only the first three are scaled; the two edge values are read as whole numbers and keep
    // their size, edge_thin being merely cast to float.
    return {
        {"similarity", similarity, [](Key& e, const QKDNVariant& v) { e.setSimilarity(thousandths(v)); }},
        {"smoothness", smoothness, [](Key& e, const QKDNVariant& v) { e.setSmoothness(thousandths(v)); }},
        {"spill_reduce", spill, [](Key& e, const QKDNVariant& v) { e.setSpillReduce(thousandths(v)); }},
        {"edge_thin", QKDNVariant(0),
         [](Key& e, const QKDNVariant& v) { e.setEdgeThin(static_cast<float>(v.getInt())); }},
        {"edge_feather", QKDNVariant(0), [](Key& e, const QKDNVariant& v) { e.setEdgeFeather(v.getInt()); }},
    };
}

const Attributes<ChromaKeyEffect>& chromaKeyAttributes() {
    static const Attributes<ChromaKeyEffect> table = [] {
        Attributes<ChromaKeyEffect> t = {
            {"color", QKDNVariant(QKDNColor(0, 1, 0, 1)),
             [](ChromaKeyEffect& e, const QKDNVariant& v) { e.setKeyColor(toCore(v.getColor())); }},
        };
        for (auto& a :
             keyAttributes<ChromaKeyEffect>(QKDNVariant(0.15), QKDNVariant(0.07), QKDNVariant(0.3))) {
            t.push_back(a);
        }
        return t;
    }();
    return table;
}

const Attributes<GaussianBlurEffect>& gaussianBlurAttributes() {
    static const Attributes<GaussianBlurEffect> table = {
        {"radius", QKDNVariant(0.0f),
         [](GaussianBlurEffect& e, const QKDNVariant& v) { e.setBlurScale(v.getFloat()); }},
    };
    return table;
}

// Several defaults are not 0, so a new effect already has a blur amount of 3 and a whitening of 30
// before anything is set.
const Attributes<FaceTouch>& faceBeautyAttributes() {
    static const Attributes<FaceTouch> table = {
        {"blur", QKDNVariant(3.0f),
         [](FaceTouch& e, const QKDNVariant& v) { e.setBlurAmount(v.getFloat()); }},
        {"skin_range", QKDNVariant(10.0f),
         [](FaceTouch& e, const QKDNVariant& v) { e.setSkinColorRange(v.getFloat()); }},
        {"whiten", QKDNVariant(30.0f), [](FaceTouch& e, const QKDNVariant& v) { e.setWhiten(v.getFloat()); }},
        {"redden", QKDNVariant(0.0f), [](FaceTouch& e, const QKDNVariant& v) { e.setRedden(v.getFloat()); }},
        {"pinking", QKDNVariant(0.0f),
         [](FaceTouch& e, const QKDNVariant& v) { e.setPinking(v.getFloat()); }},
        {"skin_hue", QKDNVariant(0.05f),
         [](FaceTouch& e, const QKDNVariant& v) { e.setSkinHue(v.getFloat()); }},
    };
    return table;
}

const Attributes<MultipleColorKeyEffect>& multipleColorKeyAttributes() {
    static const Attributes<MultipleColorKeyEffect> table = [] {
        Attributes<MultipleColorKeyEffect> t = {
            {"colors_str", QKDNVariant("#00FF00"),
             [](MultipleColorKeyEffect& e, const QKDNVariant& v) {
                 // A value that is not a string is not passed to the engine, which keeps its
                 // earlier colours, while mAttributes holds the value as given.
                 if (v.isString()) {
                     e.setKeyColor(splitKeyColors(v.getString()));
                 }
             }},
        };
        for (auto& a : keyAttributes<MultipleColorKeyEffect>(QKDNVariant(0.01f), QKDNVariant(0.0f),
                                                             QKDNVariant(0.0f))) {
            t.push_back(a);
        }
        return t;
    }();
    return table;
}

// Reset and copy go in name order, so the matte file is set before its type; JSON loading follows
// the order in the document.
const Attributes<TrackMatteEffect>& trackMatteAttributes() {
    static const Attributes<TrackMatteEffect> table = {
        {"path", QKDNVariant(""),
         [](TrackMatteEffect& e, const QKDNVariant& v) { e.setMatteFile(v.getString()); }},
        {"type", QKDNVariant(0),
         [](TrackMatteEffect& e, const QKDNVariant& v) { e.setMatteType(v.getInt()); }},
    };
    return table;
}

void applyStrength(FastBlur& e, const QKDNVariant& v) {
    int strength = v.getInt();
    if (strength < 0 || strength > QKFastBlurEffect::kMaxStrength) {
        DNLogError("QKFastBlurEffect: strength %d outside 0 to %d, clamped", strength,
                   QKFastBlurEffect::kMaxStrength);
        // 80 becomes 64 and -3 becomes 1, while a plain 0 passes through as 0. Only the engine
        // sees the clamped number: mAttributes keeps the one that was set. With negatives gone,
        // the cast below cannot wrap around.
        strength = std::min(std::max(strength, 1), QKFastBlurEffect::kMaxStrength);
    }
    e.setBlurStrength(static_cast<unsigned int>(strength));
}

const Attributes<FastBlur>& fastBlurAttributes() {
    static const Attributes<FastBlur> table = {
        {"strength", QKDNVariant(2), applyStrength},
        {"radius", QKDNVariant(8.0f),
         [](FastBlur& e, const QKDNVariant& v) { e.setBlurRadius(v.getFloat()); }},
    };
    return table;
}

}  // namespace

std::vector<Color> splitKeyColors(const std::string& text) {
    std::vector<Color> colors;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(';', start);
        // "#00FF00;" gives two colours, the second from an empty piece, and an empty text gives
        // one. Spaces are not trimmed. The last piece has no separator after it, so it takes all
        // the rest.
        colors.emplace_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return colors;
        }
        start = end + 1;
    }
}

// ---- base ----

QKGenericEffectImpl::QKGenericEffectImpl(QKEffectTrack* track, QKDNGenericEffectType type)
    : QKBaseEffectImpl(track, QKDNEffectTypeGeneric), mGenericType(type) {}

// Attributes are left to startCopy, since the kind's overrides cannot be reached while this base
// is still being built.
QKGenericEffectImpl::QKGenericEffectImpl(QKEffectTrack* track, QKGenericEffectImpl* source)
    : QKBaseEffectImpl(track, source), mGenericType(source->genericEffectType()) {}

QKGenericEffectImpl::~QKGenericEffectImpl() {
    delete mEffect;
}

// To be called from the kind's own constructor: during the base's, initAttributeData would still
// be a pure virtual method.
void QKGenericEffectImpl::startNew() {
    resetAttributes();
}

void QKGenericEffectImpl::startCopy(QKGenericEffectImpl* source) {
    // The map must hold the kind's names first, or setAttribute would refuse the source's values.
    initAttributeData();
    for (const auto& entry : source->getAttributes()) {
        setAttribute(entry.first, entry.second);
    }
}

void QKGenericEffectImpl::startFromJson(const rapidjson::Value& json) {
    initAttributeData();
    loadFromJson(json);
}

QKDNGenericEffectType QKGenericEffectImpl::genericEffectType() {
    return mGenericType;
}

void QKGenericEffectImpl::resetAttributes() {
    initAttributeData();
    // A copy, so the walk does not depend on the map that setAttribute is writing to.
    const std::map<std::string, QKDNVariant> values = mAttributes;
    for (const auto& entry : values) {
        setAttribute(entry.first, entry.second);
    }
}

// Setting "brightness" to 0.5 stores it, then applyAttribute finds the table entry and calls
// setValueForSetting with Brightness and 0.5. An unknown name adds no entry to the map. The
// value's type is not compared with that of the default.
bool QKGenericEffectImpl::setAttribute(const std::string& name, QKDNVariant value) {
    auto found = mAttributes.find(name);
    if (found == mAttributes.end()) {
        return false;
    }
    found->second = value;
    applyAttribute(name, found->second);
    return true;
}

bool QKGenericEffectImpl::setAttributeFloat(const std::string& name, float value) {
    return setAttribute(name, QKDNVariant(value));
}

bool QKGenericEffectImpl::setAttributeColor(const std::string& name, const std::string& text) {
    // Checked first so that text for an unknown name is not parsed. What gets stored is the
    // colour, not the text.
    if (mAttributes.find(name) == mAttributes.end()) {
        return false;
    }
    return setAttribute(name, QKDNVariant(toPublic(Color(text))));
}

bool QKGenericEffectImpl::attribute(const std::string& name, QKDNVariant& out) {
    auto found = mAttributes.find(name);
    if (found == mAttributes.end()) {
        return false;
    }
    out = found->second;
    return true;
}

// This is the live map: a change made through it is stored and written by toJson but does not
// reach the engine effect, as applying is done in setAttribute.
std::map<std::string, QKDNVariant>& QKGenericEffectImpl::getAttributes() {
    return mAttributes;
}

QKPackage* QKGenericEffectImpl::package() {
    return nullptr;
}

bool QKGenericEffectImpl::isValid() {
    return true;
}

// The result stays owned by this object, which deletes it in its destructor. createEffect must not
// return null, since its result is used at once.
RenderEffect* QKGenericEffectImpl::internalEffect() {
    if (!mEffect) {
        mEffect = createEffect(mTrack);
        mEffect->setUseNewDestination(false);
    }
    return mEffect;
}

void QKGenericEffectImpl::generateSourceTime(const TimeUnit& time,
                                             std::map<std::string, std::vector<double>>& times) {
    internalEffect()->generateSourceTime(time, times);
}

void QKGenericEffectImpl::toJson(QKJsonWriter& writer) {
    writer.StartObject();
    QKBaseEffectImpl::toJson(writer);
    writer.Key("gen");
    writer.StartObject();
    writer.Key("g_type");
    // loadFromJson does not read this back: the kind is fixed by the class that was constructed.
    writer.Int(mGenericType);
    writer.Key("attr");
    writer.StartObject();
    for (const auto& entry : mAttributes) {
        writer.Key(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size()));
        const std::string value = entry.second.toJsonString();
        // toJsonString already returns JSON, so it goes in raw; written as a string it would be
        // quoted and escaped.
        writer.RawValue(value.data(), value.size(), rapidjson::kObjectType);
    }
    writer.EndObject();
    writer.EndObject();
    writer.EndObject();
}

void QKGenericEffectImpl::loadFromJson(const rapidjson::Value& json) {
    QKBaseEffectImpl::loadFromJson(json);
    const rapidjson::Value* attr = json.IsObject() ? rapidjson::Pointer("/gen/attr").Get(json) : nullptr;
    if (!attr || !attr->IsObject()) {
        // The base block has been loaded by now; the attributes just keep what they had.
        return;
    }
    for (const auto& member : attr->GetObject()) {
        rapidjson::StringBuffer buffer;
        QKJsonWriter writer(buffer);
        // setFromJsonString takes text, so the parsed value is written out again first.
        member.value.Accept(writer);
        QKDNVariant value;
        value.setFromJsonString(std::string(buffer.GetString(), buffer.GetSize()));
        // The result is dropped, so names this kind does not have are skipped, and of a repeated
        // name the last value stays.
        setAttribute(std::string(member.name.GetString(), member.name.GetStringLength()), value);
    }
}

// ---- kinds ----

#define QK_GENERIC_KIND(Kind, type, Core, table)                                                        \
    Kind::Kind(QKEffectTrack* track) : QKGenericEffectImpl(track, type) {                               \
        startNew();                                                                                     \
    }                                                                                                   \
    Kind::Kind(QKEffectTrack* track, Kind* source) : QKGenericEffectImpl(track, source) {               \
        startCopy(source);                                                                              \
    }                                                                                                   \
    Kind::Kind(QKEffectTrack* track, const rapidjson::Value& json) : QKGenericEffectImpl(track, type) { \
        startFromJson(json);                                                                            \
    }                                                                                                   \
    Kind::~Kind() = default;                                                                            \
    void Kind::applyAttribute(const std::string& name, QKDNVariant value) {                             \
        applyFrom(table(), internalEffect(), name, value);                                              \
    }                                                                                                   \
    RenderEffect* Kind::createEffect(QKEffectTrack* track) {                                            \
        return new Core(track->layer());                                                                \
    }                                                                                                   \
    void Kind::initAttributeData() {                                                                    \
        mAttributes = defaultsOf(table());                                                              \
    }

// Each entry must name a table written for the same engine class: createEffect makes that class,
// and applyFrom casts to the table's one without a check. The generated constructors call their
// start method in their own body, where virtual calls reach the kind's overrides. A new kind needs
// a table, a class in the header and an entry here.
QK_GENERIC_KIND(QKColorAdjustmentEffect, QKDNGenericEffectColorAdjustment, MultiColorAdjustEffect,
                colorAdjustmentAttributes)
QK_GENERIC_KIND(QKChromaKeyEffect, QKDNGenericEffectChromaKey, ChromaKeyEffect, chromaKeyAttributes)
QK_GENERIC_KIND(QKGaussianBlurEffect, QKDNGenericEffectGaussianBlur, GaussianBlurEffect,
                gaussianBlurAttributes)
QK_GENERIC_KIND(QKFaceBeautyEffect, QKDNGenericEffectFaceBeauty, FaceTouch, faceBeautyAttributes)
QK_GENERIC_KIND(QKMultipleColorKeyEffect, QKDNGenericEffectMultipleColorKey, MultipleColorKeyEffect,
                multipleColorKeyAttributes)
QK_GENERIC_KIND(QKTrackMatteEffect, QKDNGenericEffectTrackMatte, TrackMatteEffect, trackMatteAttributes)
QK_GENERIC_KIND(QKFastBlurEffect, QKDNGenericEffectFastBlur, FastBlur, fastBlurAttributes)

#undef QK_GENERIC_KIND

}  // namespace QKEdit
