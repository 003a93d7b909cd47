// Parsing JSON with bounded nesting, and reading optional members of
// template JSON: a member that is missing or of another type leaves the
// target as it was.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>

#include "Base/FileManager.h"
#include "Log/corelog.h"
#include "Template/FileCodec.h"

namespace Orvanta {
namespace Core {

// Deepest nesting of arrays and objects accepted in any JSON the engine
// reads. Real documents nest a few dozen levels; the limit keeps every
// recursive walk over a parsed document (writers, copies, readers) shallow.
constexpr unsigned kJsonMaxDepth = 256;
// Longest JSON text parsed, files and host strings alike: the largest
// template file.
constexpr size_t kJsonMaxBytes = FileCodec::kMaxFileSize;

namespace JsonReadDetail {

// The number events of a reader, forwarded to a handler.
template <typename Handler>
class NumberEvents : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, NumberEvents<Handler>> {
public:
    explicit NumberEvents(Handler& handler) : mHandler(handler) {}

    bool Int(int i) { return mHandler.Int(i); }
    bool Uint(unsigned i) { return mHandler.Uint(i); }
    bool Int64(int64_t i) { return mHandler.Int64(i); }
    bool Uint64(uint64_t i) { return mHandler.Uint64(i); }
    bool Double(double d) { return mHandler.Double(d); }

private:
    Handler& mHandler;
};

// Forwards SAX events to a handler and stops when arrays and objects nest
// deeper than the limit. With full precision in Flags (and numbers not
// asked for as text) the reader hands numbers over as text, which are read
// here: RapidJSON 1.1's full-precision conversion is undefined for a
// fraction or exponent form whose digits are all zero (0e39) and for one
// far outside the doubles (5...5e300 with a hundred digits, 0.0...01 with
// four hundred zeros). Such a number gives 0 or -0 when all its digits are
// zero or it lies below 1e-324, and infinity from 1e309 up, as strtod and
// RapidJSON's own fast and normal paths give; every other number is read
// by the same reader.
template <typename Handler, unsigned Flags = rapidjson::kParseDefaultFlags>
class DepthLimit {
public:
    static constexpr bool kNumbersAsText = (Flags & rapidjson::kParseFullPrecisionFlag) != 0 &&
                                           (Flags & rapidjson::kParseNumbersAsStringsFlag) == 0;

    DepthLimit(Handler& handler, unsigned maxDepth) : mHandler(handler), mMaxDepth(maxDepth) {}

    bool Null() { return mHandler.Null(); }
    bool Bool(bool b) { return mHandler.Bool(b); }
    bool Int(int i) { return mHandler.Int(i); }
    bool Uint(unsigned i) { return mHandler.Uint(i); }
    bool Int64(int64_t i) { return mHandler.Int64(i); }
    bool Uint64(uint64_t i) { return mHandler.Uint64(i); }
    bool Double(double d) { return mHandler.Double(d); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy) {
        if (kNumbersAsText) {
            return readNumber(str, length);
        }
        return mHandler.RawNumber(str, length, copy);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy) {
        return mHandler.String(str, length, copy);
    }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return mHandler.Key(str, length, copy); }
    bool StartObject() { return enter() && mHandler.StartObject(); }
    bool EndObject(rapidjson::SizeType count) {
        --mDepth;
        return mHandler.EndObject(count);
    }
    bool StartArray() { return enter() && mHandler.StartArray(); }
    bool EndArray(rapidjson::SizeType count) {
        --mDepth;
        return mHandler.EndArray(count);
    }

    bool tooDeep() const { return mTooDeep; }

private:
    // str is a number the reader has checked.
    bool readNumber(const char* str, rapidjson::SizeType length) {
        constexpr long kExponentCap = 100000;
        bool fraction = false;
        bool seenPoint = false;
        long integerDigits = 0;
        long digits = 0;
        long firstSignificant = -1;
        long exponent = 0;
        bool exponentMinus = false;
        rapidjson::SizeType i = 0;
        for (; i < length && str[i] != 'e' && str[i] != 'E'; ++i) {
            const char c = str[i];
            if (c == '.') {
                fraction = seenPoint = true;
            } else if (c >= '0' && c <= '9') {
                if (c != '0' && firstSignificant < 0) {
                    firstSignificant = digits;
                }
                ++digits;
                integerDigits += seenPoint ? 0 : 1;
            }
        }
        if (i < length) {
            fraction = true;
            for (++i; i < length; ++i) {
                if (str[i] == '-') {
                    exponentMinus = true;
                } else if (str[i] >= '0' && str[i] <= '9' && exponent < kExponentCap) {
                    exponent = exponent * 10 + (str[i] - '0');
                }
            }
        }
        if (fraction) {
            const double zero = length > 0 && str[0] == '-' ? -0.0 : 0.0;
            if (firstSignificant < 0) {
                return mHandler.Double(zero);
            }
            // The value lies in [10^order, 10^(order + 1)).
            const long order = integerDigits - 1 - firstSignificant + (exponentMinus ? -exponent : exponent);
            if (order >= 309) {
                const double huge = std::numeric_limits<double>::infinity();
                return mHandler.Double(std::signbit(zero) ? -huge : huge);
            }
            if (order < -324) {
                return mHandler.Double(zero);
            }
        }
        NumberEvents<Handler> numbers(mHandler);
        rapidjson::MemoryStream memory(str, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
        rapidjson::Reader reader;
        constexpr unsigned kNumberFlags =
            Flags & ~static_cast<unsigned>(rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag);
        return !reader.Parse<kNumberFlags>(input, numbers).IsError();
    }

    bool enter() {
        if (++mDepth > mMaxDepth) {
            mTooDeep = true;
            return false;
        }
        return true;
    }

    Handler& mHandler;
    unsigned mMaxDepth;
    unsigned mDepth = 0;
    bool mTooDeep = false;
};

}  // namespace JsonReadDetail

// Parses a stream into doc without recursion (RapidJSON's iterative
// parser) and with at most kJsonMaxDepth levels of nesting. On a syntax
// error or a deeper document doc is null and the result false; the depth
// case is logged here, callers log their own parse errors.
template <unsigned Flags = rapidjson::kParseDefaultFlags, typename Stream>
bool parseJsonStream(rapidjson::Document& doc, Stream& input) {
    bool tooDeep = false;
    bool parsed = false;
    using Limit = JsonReadDetail::DepthLimit<rapidjson::Document, Flags>;
    constexpr unsigned kReadFlags = Flags | rapidjson::kParseIterativeFlag |
                                    (Limit::kNumbersAsText ? rapidjson::kParseNumbersAsStringsFlag : 0);
    auto generate = [&](rapidjson::Document& handler) {
        Limit limited(handler, kJsonMaxDepth);
        rapidjson::Reader reader;
        parsed = !reader.Parse<kReadFlags>(input, limited).IsError();
        tooDeep = limited.tooDeep();
        return parsed;
    };
    doc.SetNull();
    doc.Populate(generate);
    if (tooDeep) {
        DNLogError("JSON document nested deeper than %u levels is refused", kJsonMaxDepth);
    }
    if (!parsed) {
        doc.SetNull();
    }
    return parsed;
}

// The same for length bytes of UTF-8 text; a leading byte-order mark is
// skipped. A text longer than kJsonMaxBytes is refused (logged).
template <unsigned Flags = rapidjson::kParseDefaultFlags>
bool parseJsonDocument(rapidjson::Document& doc, const char* text, size_t length) {
    if (length > kJsonMaxBytes) {
        DNLogError("JSON text of %zu bytes is refused, the limit is %zu", length, kJsonMaxBytes);
        doc.SetNull();
        return false;
    }
    rapidjson::MemoryStream memory(text, length);
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
    return parseJsonStream<Flags>(doc, input);
}

inline bool parseJsonDocument(rapidjson::Document& doc, const std::string& text) {
    return parseJsonDocument(doc, text.data(), text.size());
}

// Reads the file at path into text; a path that is no regular file of at
// most kJsonMaxBytes (a FIFO, a device, a folder, a larger file) is refused,
// logged when it exists.
inline bool readJsonText(const std::string& path, std::string& text) {
    text.clear();
    if (!FileManager::isRegularFileWithin(path, kJsonMaxBytes)) {
        if (FileManager::exist(path)) {
            DNLogError("JSON file %s is no regular file of at most %zu bytes, not read", path.c_str(),
                       kJsonMaxBytes);
        }
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    // The file may have grown since the check: reading stops past the
    // limit, and the parse refuses the text.
    char chunk[16384];
    while (text.size() <= kJsonMaxBytes) {
        in.read(chunk, sizeof(chunk));
        const std::streamsize got = in.gcount();
        if (got <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
    return !in.bad();
}

// Reads and parses the JSON file at path, as readJsonText and
// parseJsonDocument do.
template <unsigned Flags = rapidjson::kParseDefaultFlags>
bool parseJsonFile(rapidjson::Document& doc, const std::string& path) {
    std::string text;
    if (!readJsonText(path, text)) {
        doc.SetNull();
        return false;
    }
    return parseJsonDocument<Flags>(doc, text.data(), text.size());
}

inline void readString(const rapidjson::Value& object, const char* name, std::string& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsString()) {
        target.assign(it->value.GetString(), it->value.GetStringLength());
    }
}

inline void readInt(const rapidjson::Value& object, const char* name, int32_t& target) {
    auto it = object.FindMember(name);
    if (it != object.MemberEnd() && it->value.IsInt()) {
        target = it->value.GetInt();
    }
}

// A "size" array: [width, height], each taken when it is an int.
template <typename Int>
void readSize(const rapidjson::Value& value, Int& width, Int& height) {
    if (!value.IsArray()) {
        return;
    }
    if (value.Size() > 0 && value[0].IsInt()) {
        width = value[0].GetInt();
    }
    if (value.Size() > 1 && value[1].IsInt()) {
        height = value[1].GetInt();
    }
}

// Calls fn(element, name) for every element of the "comps" array of a
// configuration text that is an object with a string "name"; other
// elements are skipped. False when the text is no JSON object.
template <typename Fn>
bool forEachNamedComp(const std::string& text, Fn fn) {
    rapidjson::Document doc;
    if (!parseJsonDocument(doc, text) || !doc.IsObject()) {
        return false;
    }
    auto comps = doc.FindMember("comps");
    if (comps == doc.MemberEnd() || !comps->value.IsArray()) {
        return true;
    }
    for (const auto& element : comps->value.GetArray()) {
        if (!element.IsObject()) {
            continue;
        }
        auto name = element.FindMember("name");
        if (name == element.MemberEnd() || !name->value.IsString()) {
            continue;
        }
        fn(element, std::string(name->value.GetString(), name->value.GetStringLength()));
    }
    return true;
}

}  // namespace Core
}  // namespace Orvanta
