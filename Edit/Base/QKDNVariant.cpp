/*
 * Wraps a core variant as the public value type: constructors and getters convert between the
 * public and the core vectors, colors and affines, and the type questions are passed straight on.
 * Each constructor allocates the wrapped variant and assignment writes into it, so the pointer is
 * never null and the other members follow it unchecked. The JSON form pairs the type bits with a
 * bare value; reading it back uses the bits as a mask of acceptable kinds and lets the JSON
 * value's own kind choose among them.
 */
#include "QKDNVariant.h"

#include <memory>
#include <vector>

#include "Base/Variant.h"
#include "Edit/Base/QKJsonUtil.h"
#include "Edit/Base/QKValueConvert.h"

using Orvanta::Core::Variant;

namespace QKEdit {

namespace {

// Bool is among these bits, so a bool type paired with the number 1 is read as the float 1.
constexpr uint64_t kNumberBits = Variant::kBool | Variant::kFloat | Variant::kDouble | Variant::kInt |
                                 Variant::kUInt | Variant::kInt64 | Variant::kUInt64;
constexpr uint64_t kIntegerBits = Variant::kInt | Variant::kUInt | Variant::kInt64 | Variant::kUInt64;

void writeFloats(QKJsonWriter& writer, std::initializer_list<float> values) {
    writer.StartArray();
    for (float v : values) {
        writeJsonDouble(writer, v);
    }
    writer.EndArray();
}

// The value an array describes for the type bits, or null when none.
std::unique_ptr<Variant> variantFromArray(uint64_t type, const std::vector<float>& v) {
    // Numbers beyond the needed count are ignored, and too few reject the reading: with only the
    // Vec2 bit set [1, 2, 3] gives (1, 2), with only the Vec3 bit set [1, 2] gives null.
    const size_t n = v.size();
    if ((type & Variant::kVec2) && n >= 2) {
        return std::make_unique<Variant>(Orvanta::Core::Vec2(v[0], v[1]));
    }
    if ((type & Variant::kVec3) && n >= 3) {
        return std::make_unique<Variant>(Orvanta::Core::Vec3(v[0], v[1], v[2]));
    }
    if ((type & Variant::kVec4) && n >= 4) {
        return std::make_unique<Variant>(Orvanta::Core::Vec4(v[0], v[1], v[2], v[3]));
    }
    // Four numbers fit a Vec4 and a color alike, so the type has to decide; with both bits set the
    // value is a Vec4.
    if (!(type & Variant::kVec4) && (type & Variant::kColor) && n >= 4) {
        return std::make_unique<Variant>(Orvanta::Core::Color(v[0], v[1], v[2], v[3]));
    }
    if ((type & Variant::kAffine) && n >= 6) {
        return std::make_unique<Variant>(Orvanta::Core::Affine(v[0], v[1], v[2], v[3], v[4], v[5]));
    }
    return nullptr;
}

// The value the JSON describes for the type bits, or null when none.
std::unique_ptr<Variant> variantFromJson(uint64_t type, const rapidjson::Value& value) {
    if ((type & Variant::kBool) && value.IsBool()) {
        return std::make_unique<Variant>(value.GetBool());
    }
    // Tested before the general number case, because a float cannot hold every integer: 16777217
    // would become 16777216. The result is built from a long for any of the four integer bits, so
    // the original width and sign are not restored.
    if ((type & kIntegerBits) && value.IsInt64()) {
        return std::make_unique<Variant>(static_cast<long>(value.GetInt64()));
    }
    // A fraction under an integer type, such as 2.5, lands here and becomes a float; a value typed
    // as double is narrowed to float too.
    if ((type & kNumberBits) && value.IsNumber()) {
        return std::make_unique<Variant>(static_cast<float>(value.GetDouble()));
    }
    if ((type & Variant::kString) && value.IsString()) {
        // The length is passed along so that a NUL inside the text does not cut it short.
        return std::make_unique<Variant>(std::string(value.GetString(), value.GetStringLength()));
    }
    if (value.IsArray()) {
        std::vector<float> numbers;
        for (const auto& element : value.GetArray()) {
            // One element that is not a number rejects the whole array.
            if (!element.IsNumber()) {
                return nullptr;
            }
            numbers.push_back(static_cast<float>(element.GetDouble()));
        }
        return variantFromArray(type, numbers);
    }
    return nullptr;
}

}  // namespace

QKDNVariant::QKDNVariant() : mVariant(new Variant) {}
QKDNVariant::QKDNVariant(bool v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(float v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(double v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(int v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(unsigned int v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(long v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(unsigned long v) : mVariant(new Variant(v)) {}
// Without this overload a string literal would pick the bool constructor, since pointer to bool is
// a built-in conversion and the one to std::string is not.
QKDNVariant::QKDNVariant(const char* v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(const std::string& v) : mVariant(new Variant(v)) {}
QKDNVariant::QKDNVariant(const QKDNVec2& v) : mVariant(new Variant(toCore(v))) {}
QKDNVariant::QKDNVariant(const QKDNVec3& v) : mVariant(new Variant(toCore(v))) {}
QKDNVariant::QKDNVariant(const QKDNVec4& v) : mVariant(new Variant(toCore(v))) {}
QKDNVariant::QKDNVariant(const QKDNColor& v) : mVariant(new Variant(toCore(v))) {}
QKDNVariant::QKDNVariant(const QKDNAffine& v) : mVariant(new Variant(toCore(v))) {}
// Each wrapper needs a variant of its own, since each destructor deletes the one it holds.
QKDNVariant::QKDNVariant(const QKDNVariant& other) : mVariant(new Variant(*other.mVariant)) {}

QKDNVariant& QKDNVariant::operator=(const QKDNVariant& other) {
    if (this != &other) {
        *mVariant = *other.mVariant;
    }
    return *this;
}

QKDNVariant::~QKDNVariant() {
    delete mVariant;
}

bool QKDNVariant::operator==(const QKDNVariant& other) const {
    return *mVariant == *other.mVariant;
}

bool QKDNVariant::operator!=(const QKDNVariant& other) const {
    return *mVariant != *other.mVariant;
}

int QKDNVariant::type() const {
    return static_cast<int>(mVariant->type());
}

bool QKDNVariant::isNull() const {
    return mVariant->isNull();
}
bool QKDNVariant::isBool() const {
    return mVariant->isBool();
}
bool QKDNVariant::isInt() const {
    return mVariant->isInt();
}
bool QKDNVariant::isUInt() const {
    return mVariant->isUInt();
}
bool QKDNVariant::isInt64() const {
    return mVariant->isInt64();
}
bool QKDNVariant::isUInt64() const {
    return mVariant->isUInt64();
}
bool QKDNVariant::isFloat() const {
    return mVariant->isFloat();
}
bool QKDNVariant::isDouble() const {
    return mVariant->isDouble();
}
bool QKDNVariant::isString() const {
    return mVariant->isString();
}
bool QKDNVariant::isVec2() const {
    return mVariant->isVec2();
}
bool QKDNVariant::isVec3() const {
    return mVariant->isVec3();
}
bool QKDNVariant::isVec4() const {
    return mVariant->isVec4();
}
bool QKDNVariant::isColor() const {
    return mVariant->isColor();
}
bool QKDNVariant::isAffine() const {
    return mVariant->isAffine();
}
bool QKDNVariant::isNumber() const {
    return mVariant->isNumber();
}
bool QKDNVariant::isInteger() const {
    return mVariant->isInteger();
}

bool QKDNVariant::getBool() const {
    return mVariant->getBool();
}
int QKDNVariant::getInt() const {
    return mVariant->getInt();
}
unsigned int QKDNVariant::getUInt() const {
    return mVariant->getUInt();
}
int64_t QKDNVariant::getInt64() const {
    return mVariant->getInt64();
}
uint64_t QKDNVariant::getUInt64() const {
    return mVariant->getUInt64();
}
float QKDNVariant::getFloat() const {
    return mVariant->getFloat();
}
double QKDNVariant::getDouble() const {
    return mVariant->getDouble();
}
std::string QKDNVariant::getString() const {
    return mVariant->getString();
}
QKDNVec2 QKDNVariant::getVec2() const {
    return toPublic(mVariant->getVec2());
}
QKDNVec3 QKDNVariant::getVec3() const {
    return toPublic(mVariant->getVec3());
}
QKDNVec4 QKDNVariant::getVec4() const {
    return toPublic(mVariant->getVec4());
}
QKDNColor QKDNVariant::getColor() const {
    return toPublic(mVariant->getColor());
}
QKDNAffine QKDNVariant::getAffine() const {
    return toPublic(mVariant->getAffine());
}

std::string QKDNVariant::toJsonString() const {
    rapidjson::StringBuffer buffer;
    QKJsonWriter writer(buffer);
    const Variant& v = *mVariant;
    writer.StartObject();
    // The value alone is ambiguous: a Vec4 and a color both write an array of four numbers, and
    // only this number tells them apart on reading.
    writer.Key("type");
    writer.Int(type());
    writer.Key("value");
    if (v.isBool()) {
        writer.Bool(v.getBool());
    } else if (v.isString()) {
        const std::string s = v.getString();
        writer.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
    } else if (v.isInteger()) {
        writer.Int64(v.getInt64());
    } else if (v.isFloat() || v.isDouble()) {
        writeJsonDouble(writer, v.getDouble());
    } else if (v.isVec2()) {
        const auto p = v.getVec2();
        writeFloats(writer, {p.x, p.y});
    } else if (v.isVec3()) {
        const auto p = v.getVec3();
        writeFloats(writer, {p.x, p.y, p.z});
    } else if (v.isVec4()) {
        const auto p = v.getVec4();
        writeFloats(writer, {p.x, p.y, p.z, p.w});
    } else if (v.isColor()) {
        const auto c = v.getColor();
        writeFloats(writer, {c.r(), c.g(), c.b(), c.a()});
    } else if (v.isAffine()) {
        const auto t = v.getAffine();
        writeFloats(writer, {t.a, t.b, t.c, t.d, t.tx, t.ty});
    } else {
        // Read back, a null matches no kind, so setFromJsonString leaves its target as it was
        // instead of making it null.
        writer.Null();
    }
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Any failure, from text that does not parse to a value that does not fit the type, keeps the
// present value, because the new variant is complete before it is assigned.
void QKDNVariant::setFromJsonString(const std::string& text) {
    rapidjson::Document document;
    if (!parseJsonText(text, document) || !document.IsObject()) {
        return;
    }
    auto type = document.FindMember("type");
    auto value = document.FindMember("value");
    if (type == document.MemberEnd() || value == document.MemberEnd()) {
        return;
    }
    uint64_t bits;
    // A negative number stands for its two's complement bits, so -1 sets all 64. The unsigned test
    // below is reached only by numbers above the int64 maximum and by what is no integer; a type
    // such as 1.5 is refused.
    if (type->value.IsInt64()) {
        bits = static_cast<uint64_t>(type->value.GetInt64());
    } else if (type->value.IsUint64()) {
        bits = type->value.GetUint64();
    } else {
        return;
    }
    if (std::unique_ptr<Variant> v = variantFromJson(bits, value->value)) {
        *mVariant = *v;
    }
}

}  // namespace QKEdit
