/*
 * Converts JSON values to numbers and walks the "data" value of an effect block, given inline or
 * as a template file. readRecords separates the two cases and passes a file name to
 * readFileRecords, which parses through readDocument and hands each element to the caller's take
 * function. readKeyed and dataObject leave the interpretation to the caller and give access to the
 * JSON itself. Wrong forms are noted in the EffectLoadLog and reported by the return value; no
 * state is kept between calls.
 */
#include "Effects/Common/EffectData.h"

#include <cmath>
#include <limits>
#include <memory>

#include "Effects/Common/EffectLoadLog.h"
#include "Template/Config.h"
#include "Template/FileCodec.h"
#include "Template/JsonRead.h"

namespace Orvanta {
namespace Core {

bool EffectData::toDouble(const rapidjson::Value& value, double& out) {
    if (!value.IsNumber()) {
        return false;
    }
    out = value.GetDouble();
    return true;
}

bool EffectData::toFloat(const rapidjson::Value& value, float& out) {
    double number = 0;
    if (!toDouble(value, number)) {
        return false;
    }
    out = static_cast<float>(number);
    return true;
}

int32_t EffectData::saturateInt(double value) {
    // NaN compares false with both limits below and would reach the cast, which is undefined for
    // it.
    if (std::isnan(value)) {
        return 0;
    }
    // The limits are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. So 3e9 gives 2147483647, -3e9 gives -2147483648 and -2.7 gives -2.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

bool EffectData::toInt(const rapidjson::Value& value, int32_t& out) {
    // Whole numbers in range take this direct path; 3000000000 and 2.5 fail IsInt and go through
    // the double, giving 2147483647 and 2.
    if (value.IsInt()) {
        out = value.GetInt();
        return true;
    }
    double number = 0;
    if (!toDouble(value, number)) {
        return false;
    }
    out = saturateInt(number);
    return true;
}

bool EffectData::toFloats(const rapidjson::Value& value, size_t count, float* out) {
    if (!value.IsArray() || value.Size() < count) {
        return false;
    }
    // A first pass checks the types and a second one writes, so a bad third element cannot leave
    // out half filled. Elements past count are neither checked nor read.
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        if (!value[i].IsNumber()) {
            return false;
        }
    }
    for (rapidjson::SizeType i = 0; i < count; ++i) {
        out[i] = static_cast<float>(value[i].GetDouble());
    }
    return true;
}

size_t EffectData::recordIndex(long frame, size_t count) {
    // The unsigned cast turns -1 into the largest value, so one comparison catches negative frames
    // and frames past the end. With count 3, frame 1 gives 1, while 7 and -1 give 2. A count of 0
    // would make count - 1 wrap around.
    const auto index = static_cast<unsigned long>(frame);
    return index < count ? static_cast<size_t>(index) : count - 1;
}

bool EffectData::readDocument(const std::string& name, Config* config, rapidjson::Document& document,
                              EffectLoadLog& log) {
    if (!config) {
        log.note("data file \"" + name + "\" named without a template");
        return false;
    }
    // A name that leaves the template folder is refused (and logged) here.
    std::unique_ptr<FileCodec> codec(config->loadDataFile(name));
    if (!codec) {
        log.note("data file \"" + name + "\" is missing");
        return false;
    }
    if (!parseJsonDocument(document, codec->output(), codec->outputLength())) {
        log.note("data file \"" + name + "\" is not JSON");
        return false;
    }
    return true;
}

size_t EffectData::readRecords(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                               const std::function<bool(const rapidjson::Value&)>& take) {
    if (!block.IsObject()) {
        log.note("effect block is not an object");
        return 0;
    }
    auto data = block.FindMember("data");
    if (data == block.MemberEnd()) {
        return 0;
    }
    // An inline array is not split into its elements: [1, 2] reaches take once, as a whole, and
    // counts as one record.
    if (!data->value.IsString()) {
        if (take(data->value)) {
            return 1;
        }
        log.note("inline data has the wrong form");
        return 0;
    }
    return readFileRecords(data->value.GetString(), config, log, take);
}

size_t EffectData::readFileRecords(const std::string& name, Config* config, EffectLoadLog& log,
                                   const std::function<bool(const rapidjson::Value&)>& take) {
    // The parsed document lives only until this method returns, so take must copy whatever it
    // wants to keep from an element.
    rapidjson::Document document;
    if (!readDocument(name, config, document, log)) {
        return 0;
    }
    if (!document.IsArray()) {
        log.note("data file \"" + name + "\" holds no array");
        return 0;
    }
    size_t taken = 0;
    int skipped = 0;
    // A refused element leaves no gap, so later records move up one place: a file holding [1, "x",
    // 3] read by readNumbers gives 1 and 3, and 3 has index 1.
    for (const rapidjson::Value& element : document.GetArray()) {
        if (take(element)) {
            ++taken;
        } else {
            ++skipped;
        }
    }
    if (skipped > 0) {
        log.note(std::to_string(skipped) + " record(s) of data file \"" + name + "\" have the wrong form");
    }
    return taken;
}

const rapidjson::Value* EffectData::dataObject(const rapidjson::Value& block, EffectLoadLog& log) {
    if (!block.IsObject()) {
        log.note("effect block is not an object");
        return nullptr;
    }
    auto data = block.FindMember("data");
    if (data == block.MemberEnd()) {
        return nullptr;
    }
    if (!data->value.IsObject()) {
        log.note("\"data\" is not an object");
        return nullptr;
    }
    // Points into block, so it is valid only while block lives and is not changed.
    return &data->value;
}

size_t EffectData::readNumbers(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                               std::vector<float>& out) {
    return readRecords(block, config, log, [&out](const rapidjson::Value& value) {
        float number = 0;
        if (!toFloat(value, number)) {
            return false;
        }
        out.push_back(number);
        return true;
    });
}

EffectData::KeyedSource EffectData::readKeyed(const rapidjson::Value& block, Config* config,
                                              rapidjson::Document& document,
                                              const rapidjson::Value*& inlineValues, EffectLoadLog& log) {
    // Cleared first, so the caller finds it null for every result but kKeyedInline.
    inlineValues = nullptr;
    if (!block.IsObject()) {
        log.note("effect block is not an object");
        return kKeyedNone;
    }
    auto data = block.FindMember("data");
    if (data == block.MemberEnd()) {
        return kKeyedNone;
    }
    if (data->value.IsArray()) {
        inlineValues = &data->value;
        return kKeyedInline;
    }
    if (!data->value.IsString()) {
        log.note("data is neither an array nor a file name");
        return kKeyedNone;
    }
    const std::string name = data->value.GetString();
    // The caller owns document, which lets the file's members outlive this call; name is local and
    // does not.
    if (!readDocument(name, config, document, log)) {
        return kKeyedNone;
    }
    if (!document.IsObject()) {
        log.note("data file \"" + name + "\" holds no object");
        return kKeyedNone;
    }
    return kKeyedFile;
}

}  // namespace Core
}  // namespace Orvanta
