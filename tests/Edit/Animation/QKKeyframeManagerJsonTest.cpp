/*
 * Checks the JSON form of a keyframe manager in both directions: the text written, the rules for
 * reading incomplete or malformed input, and a round trip. Keys are added in mixed time order and
 * come out sorted by time, each value being JSON text inside a string. Loading replaces the keys a
 * manager holds, and wrong members fall back to defaults or drop the key without failing the load.
 * save() gives the text that the tests compare.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Edit/Animation/QKKeyframeManagerImpl.h"
#include "Edit/KeyframeFixtures.h"
#include "QKUtilTools.h"

using namespace QKEdit;
using KeyframeFixtures::save;
using KeyframeFixtures::sPath;

namespace {

// Reports the text on a parse error but still returns the document, so the callers check
// IsObject() before they look up members.
rapidjson::Document parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

}  // namespace

TEST(QKKeyframeManagerJson, EmptyManagerWritesAnEmptyMap) {
    QKKeyframeManagerImpl m(nullptr);
    // The "map" member is written even with no keys, as an empty array.
    EXPECT_EQ(save(m), R"({"map":[]})");
}

TEST(QKKeyframeManagerJson, KeysInTimeOrderWithTheirMembersInOrder) {
    QKKeyframeManagerImpl m(nullptr);
    // Added latest first, so the ascending order in the output comes from the manager. The
    // overload that takes a path stores interpolator 32.
    m.addKeyframe(2500, QKDNVariant(QKDNVec2(1.5f, -2)), sPath());
    m.addKeyframe(-40, QKDNVariant(0.25f), QKDNInterpolatorBackEaseIn);
    m.addKeyframe(1000, QKDNVariant(true), QKDNInterpolatorHold);

    const std::string text = save(m);
    const std::string first = R"({"map":[{"time":-40,"type":26,"value":"{\"type\":2,\"value\":0.25}"},)";
    // Compares only the start as text, which pins the member order and the escaping of the first
    // key; the others are checked through the parsed document.
    EXPECT_EQ(text.compare(0, first.size(), first), 0) << text;
    rapidjson::Document doc = parse(text);
    ASSERT_TRUE(doc.IsObject());
    ASSERT_EQ(doc.MemberCount(), 1u);
    const rapidjson::Value& map = doc["map"];
    ASSERT_TRUE(map.IsArray());
    ASSERT_EQ(map.Size(), 3u);
    const long times[] = {-40, 1000, 2500};
    const int types[] = {26, 0, 32};
    for (rapidjson::SizeType i = 0; i < map.Size(); i++) {
        std::vector<std::string> names;
        for (const auto& member : map[i].GetObject()) {
            names.push_back(member.name.GetString());
        }
        std::vector<std::string> expected = {"time", "type", "value"};
        // Only a key with interpolator 32 has a "path", and it comes last.
        if (types[i] == 32) {
            expected.push_back("path");
        }
        EXPECT_EQ(names, expected) << i;
        EXPECT_EQ(map[i]["time"].GetInt64(), times[i]);
        EXPECT_EQ(map[i]["type"].GetInt(), types[i]);
        // "value" is the variant's own JSON text.
        ASSERT_TRUE(map[i]["value"].IsString());
        rapidjson::Document value = parse(map[i]["value"].GetString());
        ASSERT_TRUE(value.IsObject());
        EXPECT_TRUE(value.HasMember("type"));
        EXPECT_TRUE(value.HasMember("value"));
    }
    rapidjson::StringBuffer pathBuffer;
    QKJsonWriter pathWriter(pathBuffer);
    QKUtilTools::QKSegmentPathToJson(sPath(), pathWriter);
    rapidjson::StringBuffer written;
    QKJsonWriter writtenWriter(written);
    // Both paths go through the same kind of writer, so equal text means equal points and number
    // format, without spelling the path out here.
    map[2]["path"].Accept(writtenWriter);
    EXPECT_EQ(std::string(written.GetString()), std::string(pathBuffer.GetString()));
    EXPECT_EQ(std::string(map[1]["value"].GetString()), R"({"type":1,"value":true})");
}

// A key without a usable time lands at 0, and one without a usable type, or with a type outside
// the range, becomes Linear, which is 1. Type 32 needs a path object, and without one the key is
// dropped while those after it are still read. A missing or non-string value gives a null value
// but keeps the key.
TEST(QKKeyframeManagerJson, ReadingRules) {
    struct Case {
        const char* name;
        const char* json;
        // time:type:value per key, in order
        std::vector<std::string> keys;
    };
    // In the raw strings the backslashes belong to the JSON: once decoded, the value is itself a
    // JSON text such as {"type":2,"value":3.0}.
    const std::vector<Case> cases = {
        {"no time lands at 0", R"({"map":[{"type":2,"value":"{\"type\":2,\"value\":3.0}"}]})", {"0:2:3"}},
        {"time not an integer", R"({"map":[{"time":1.5,"type":2,"value":"{\"type\":2,\"value\":3.0}"}]})",
         {"0:2:3"}},
        {"no type is Linear", R"({"map":[{"time":7,"value":"{\"type\":2,\"value\":3.0}"}]})", {"7:1:3"}},
        {"type not an integer", R"({"map":[{"time":7,"type":"2","value":"{\"type\":2,\"value\":3.0}"}]})",
         {"7:1:3"}},
        {"type above 32 is Linear", R"({"map":[{"time":7,"type":40,"value":"{\"type\":2,\"value\":3.0}"}]})",
         {"7:1:3"}},
        {"negative type is Linear", R"({"map":[{"time":7,"type":-3,"value":"{\"type\":2,\"value\":3.0}"}]})",
         {"7:1:3"}},
        {"32 without a path is dropped",
         R"({"map":[{"time":5,"type":32,"value":"{\"type\":2,\"value\":1.0}"},{"time":9,"type":3}]})",
         {"9:3:null"}},
        {"32 with a path that is not an object",
         R"({"map":[{"time":5,"type":32,"value":"{\"type\":2,\"value\":1.0}","path":[1,2]}]})", {}},
        {"32 with a path",
         R"({"map":[{"time":5,"type":32,"value":"{\"type\":2,\"value\":1.0}","path":{"close":false,"points":[[0.0,0.0],[1.0,1.0]]}}]})",
         {"5:32:1"}},
        {"the later of two equal times wins",
         R"({"map":[{"time":5,"type":2,"value":"{\"type\":2,\"value\":1.0}"},{"time":5,"type":4,"value":"{\"type\":2,\"value\":2.0}"}]})",
         {"5:4:2"}},
        {"value not a string is null", R"({"map":[{"time":5,"type":2,"value":3.0}]})", {"5:2:null"}},
        {"elements that are not objects are skipped", R"({"map":[3,{"time":1}]})", {"1:1:null"}},
        {"empty map", R"({"map":[]})", {}},
        {"map not an array", R"({"map":{"time":1}})", {}},
        {"no map", R"({"keys":[]})", {}},
        {"not an object", R"([{"time":1}])", {}},
    };
    for (const Case& c : cases) {
        QKKeyframeManagerImpl m(nullptr);
        // This key must be gone after the load. It makes the cases that expect no keys meaningful:
        // even a document with no usable map clears the manager.
        m.addKeyframe(123, QKDNVariant(1.0f), QKDNInterpolatorLinear);
        rapidjson::Document doc = parse(c.json);
        m.loadFromJson(doc);
        std::vector<std::string> got;
        for (const auto& key : m.keyframes()) {
            // getInt() turns 3.0 into 3, which keeps the expected strings short; a null value is
            // written as a word so that it can't be mistaken for 0.
            std::string v = key.second.value.isNull() ? "null" : std::to_string(key.second.value.getInt());
            got.push_back(std::to_string(key.first) + ":" + std::to_string(key.second.interpolator) + ":" + v);
        }
        EXPECT_EQ(got, c.keys) << c.name;
    }
}

TEST(QKKeyframeManagerJson, RoundTripGivesTheSameText) {
    QKKeyframeManagerImpl m(nullptr);
    m.addKeyframe(0, QKDNVariant(0.5f), QKDNInterpolatorLinear);
    m.addKeyframe(40, QKDNVariant(QKDNVec2(3, -4.25f)), QKDNInterpolatorElasticInOut);
    m.addKeyframe(90, QKDNVariant(QKDNVec2(1, 1)), sPath());
    // 1 << 40 doesn't fit in 32 bits, so the time has to stay 64 bits wide through writing and
    // reading.
    m.addKeyframe(1LL << 40, QKDNVariant(true), QKDNInterpolatorHold);
    m.addKeyframe(-7, QKDNVariant(QKDNColor{0.25f, 0.5f, 0.75f, 1}), QKDNInterpolatorBounceInOut);
    m.addKeyframe(120, QKDNVariant("text"), QKDNInterpolatorSineIn);
    const std::string text = save(m);

    rapidjson::Document doc = parse(text);
    QKKeyframeManagerImpl loaded(nullptr, doc);
    // Equal text after loading covers times, order, interpolators, values and the path at once.
    // The copy below is made from the loaded manager and has to give the same text.
    EXPECT_EQ(save(loaded), text);
    EXPECT_EQ(loaded.keyframeSize(), 6u);

    QKKeyframeManagerImpl copied(nullptr, &loaded);
    EXPECT_EQ(save(copied), text);
    // -10 lies before the first key at -7; 20, 60 and 100 fall between the keys at 0, 40, 90 and
    // 120. Interpolated values are compared too, since equal text alone wouldn't show that the
    // loaded path and values work in getValue().
    for (long t : {-10L, 20L, 60L, 100L}) {
        QKDNVariant a = m.getValue(t);
        QKDNVariant b = loaded.getValue(t);
        EXPECT_EQ(a.type(), b.type()) << t;
        EXPECT_EQ(a.toJsonString(), b.toJsonString()) << t;
    }
}
