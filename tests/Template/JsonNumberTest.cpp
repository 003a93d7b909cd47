// Numbers read through the bounded parse with full precision: every form
// gives what the C library's strtod / strtoll give for the same text, zero
// significands with large exponents and numbers far outside the doubles
// included (undefined in RapidJSON 1.1's own full-precision conversion;
// the sanitizer build checks it).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Template/JsonRead.h"

using namespace Orvanta::Core;

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

bool parseFull(rapidjson::Document& doc, const std::string& text) {
    return parseJsonDocument<rapidjson::kParseFullPrecisionFlag>(doc, text.data(), text.size());
}

}  // namespace

TEST(JsonNumbers, FullPrecisionNumbersMatchTheCLibrary) {
    const char* const doubles[] = {
        "0.0",
        "-0.0",
        "0e39",
        "-0e39",
        "0.000e300",
        "-0.000E+311",
        "0E-400",
        "0.0e-5",
        "0.1000000000000000055511",
        "1e308",
        "1.7976931348623157e308",
        "2.2250738585072014e-308",
        "4.9406564584124654e-324",
        "1e-400",
        "18446744073709551616",
        "123456789012345678901234567890e-10",
        "0.00000000000000000000000000000000000000000000000001e39",
        "-3.14159265358979323846264338327950288",
        "5e-1",
    };
    // Far outside the doubles, with many digits (the fuzzer's forms).
    const std::string far[] = {
        "-" + std::string(97, '5') + "0e300",
        std::string(120, '9') + ".5e250",
        "10e308",
        "0." + std::string(400, '0') + "1e-10",
        "-0." + std::string(300, '0') + "123e-20",
        "0." + std::string(300, '0') + "5",
        "0." + std::string(320, '0') + "4940656458412465441765687928682213723651e-3",
        "-1e-325",
    };
    std::vector<std::string> texts(std::begin(doubles), std::end(doubles));
    texts.insert(texts.end(), std::begin(far), std::end(far));
    for (const std::string& number : texts) {
        const char* text = number.c_str();
        SCOPED_TRACE(number.substr(0, 40));
        rapidjson::Document doc;
        ASSERT_TRUE(parseFull(doc, std::string("[") + text + "]"));
        ASSERT_TRUE(doc.IsArray());
        ASSERT_TRUE(doc[0].IsDouble());
        EXPECT_TRUE(sameBits(doc[0].GetDouble(), std::strtod(text, nullptr)))
            << doc[0].GetDouble() << " against " << std::strtod(text, nullptr);
    }
    // Integer forms stay integers of the kind the reader always chose.
    const char* const integers[] = {"0", "-0", "7", "-2147483648", "4294967295", "-9223372036854775808",
                                    "18446744073709551615"};
    for (const char* text : integers) {
        SCOPED_TRACE(text);
        rapidjson::Document full;
        rapidjson::Document plain;
        ASSERT_TRUE(parseFull(full, std::string("{\"n\":") + text + "}"));
        ASSERT_TRUE(parseJsonDocument(plain, std::string("{\"n\":") + text + "}"));
        EXPECT_TRUE(full == plain);
        EXPECT_FALSE(full["n"].IsDouble());
        if (text[0] == '-') {
            ASSERT_TRUE(full["n"].IsInt64());
            EXPECT_EQ(full["n"].GetInt64(), std::strtoll(text, nullptr, 10));
        } else {
            ASSERT_TRUE(full["n"].IsUint64());
            EXPECT_EQ(full["n"].GetUint64(), std::strtoull(text, nullptr, 10));
        }
    }
}

TEST(JsonNumbers, MalformedAndOutOfRangeNumbersAreStillRefused) {
    const std::string texts[] = {
        // The reader takes exponents up to 308 plus the fraction digits.
        "[1e309]", "[-1e400]", "[0.000e400]", "[0e309]", "[0.]", "[.5]", "[01]", "[1e]", "[-]", "[0e39",
        // A fuzzer's document: a zero with a large exponent, then garbage.
        std::string("{\"ht\":0e39\x12" "0\"12,l]25.", 21),
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        rapidjson::Document full;
        EXPECT_FALSE(parseFull(full, text));
        EXPECT_TRUE(full.IsNull());
        rapidjson::Document plain;
        EXPECT_FALSE(parseJsonDocument(plain, text));
    }
    // Whole documents read as before.
    rapidjson::Document doc;
    ASSERT_TRUE(parseFull(doc, "{\"a\":[0e39,{\"b\":-0.0e-1}],\"c\":1.5,\"d\":true,\"e\":\"0e39\"}"));
    EXPECT_TRUE(sameBits(doc["a"][0].GetDouble(), 0.0));
    EXPECT_TRUE(sameBits(doc["a"][1]["b"].GetDouble(), -0.0));
    EXPECT_EQ(doc["c"].GetDouble(), 1.5);
    EXPECT_TRUE(doc["d"].GetBool());
    EXPECT_STREQ(doc["e"].GetString(), "0e39");
}
