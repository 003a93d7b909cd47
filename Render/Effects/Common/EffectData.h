// Reading of the "data" key of effect blocks: one inline record for every
// frame or a data file of the template with one record per frame, keyed
// data files, and the number conversions every effect uses. Nothing here
// touches GL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

class Config;
class EffectLoadLog;

class EffectData {
public:
    // Where the settings of a keyed "data" value came from.
    enum KeyedSource {
        kKeyedNone = 0,
        // An inline array of settings in the effect's fixed order.
        kKeyedInline = 1,
        // A data file whose root object holds one member per setting.
        kKeyedFile = 2,
    };

    // Any JSON number kind, as a float or a double; false (out unchanged)
    // for other values.
    static bool toFloat(const rapidjson::Value& value, float& out);
    static bool toDouble(const rapidjson::Value& value, double& out);
    // Truncated toward zero, saturated at the 32-bit limits; NaN gives 0.
    static int32_t saturateInt(double value);
    // A JSON number as a saturated integer; false for other values.
    static bool toInt(const rapidjson::Value& value, int32_t& out);
    // The first count elements of an array of at least count numbers;
    // false (out unchanged) for anything else.
    static bool toFloats(const rapidjson::Value& value, size_t count, float* out);

    // The index of the record of a frame: the frame while it is below
    // count, else the last record (a negative frame counts as beyond the
    // end). count must not be 0.
    static size_t recordIndex(long frame, size_t count);

    // Parses the data file of the template named by name (through the
    // packed-file codec). False, noted in the log, for a null
    // configuration, a name that leaves the template, a missing file or
    // text that is not one JSON document.
    static bool readDocument(const std::string& name, Config* config, rapidjson::Document& document,
                             EffectLoadLog& log);

    // The records of block["data"], in frame order. An inline value is one
    // record; a string names a data file whose root array holds one record
    // per element. take returns false for a value of the wrong form, which
    // is skipped and noted. A missing "data" reads nothing and notes
    // nothing. Returns the number of records taken.
    static size_t readRecords(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                              const std::function<bool(const rapidjson::Value&)>& take);

    // The records of the data file name: its root must be an array, each
    // element is handed to take, and the elements it refuses are noted
    // once. Returns the number taken.
    static size_t readFileRecords(const std::string& name, Config* config, EffectLoadLog& log,
                                  const std::function<bool(const rapidjson::Value&)>& take);

    // block["data"] when it is an object; null otherwise, noted unless
    // "data" is missing.
    static const rapidjson::Value* dataObject(const rapidjson::Value& block, EffectLoadLog& log);

    // readRecords for effects with one number a frame: appends each number
    // as a float to out.
    static size_t readNumbers(const rapidjson::Value& block, Config* config, EffectLoadLog& log,
                              std::vector<float>& out);

    // Keyed data: block["data"] as an inline array (settings pointed to by
    // inlineValues) or a data file whose root object is parsed into
    // document. Anything else is noted and gives kKeyedNone.
    static KeyedSource readKeyed(const rapidjson::Value& block, Config* config, rapidjson::Document& document,
                                 const rapidjson::Value*& inlineValues, EffectLoadLog& log);
};

}  // namespace Core
}  // namespace Orvanta
