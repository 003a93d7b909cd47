/*
 * Checks the variant's kinds, their JSON text, interpolation and copying. The table from kindCases
 * drives the round trip: each value is written, compared with literal text and read into a variant
 * that already holds something, so ignored input shows as an unchanged target. Reading is not an
 * exact inverse of writing, since several numeric kinds come back as another one, and the table
 * therefore stores the code expected afterwards. Numbers that are not finite are tested in a child
 * process whose output is searched for warnings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "QKDNVariant.h"
#include "QKUtilTools.h"
#include "support/TestUtil.h"

using namespace QKEdit;

namespace {

// Bit patterns make the comparison strict: 0 and -0 differ here although == calls them equal.
uint32_t bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Components of the variant's vector, colour or affine kind.
std::vector<float> components(const QKDNVariant& v) {
    if (v.isVec2()) {
        return {v.getVec2().x, v.getVec2().y};
    }
    if (v.isVec3()) {
        return {v.getVec3().x, v.getVec3().y, v.getVec3().z};
    }
    if (v.isVec4()) {
        return {v.getVec4().x, v.getVec4().y, v.getVec4().z, v.getVec4().w};
    }
    if (v.isColor()) {
        return {v.getColor().r, v.getColor().g, v.getColor().b, v.getColor().a};
    }
    if (v.isAffine()) {
        const QKDNAffine t = v.getAffine();
        return {t.a, t.b, t.c, t.d, t.tx, t.ty};
    }
    // Null, bool, numbers and strings give an empty list, so the kind must be checked before two
    // lists are compared; otherwise two unrelated scalars would match.
    return {};
}

// One kind with a sample, its code, its predicate, the exact text and the code after reading.
// Codes other than 0 are single bits, which lets the reading test combine them, as in 768 = 256 +
// 512.
struct KindCase {
    const char* name;
    QKDNVariant value;
    int code;
    std::function<bool(const QKDNVariant&)> test;
    const char* json;
    int readBackCode;  // -1: the target is left as it was
};

// Reading back maps the four integer kinds to 32, and both float and double to 2. The largest
// unsigned 64-bit value is written as -1, the signed view of the same bits.
std::vector<KindCase> kindCases() {
    return {
        {"null", QKDNVariant(), 0, [](const QKDNVariant& v) { return v.isNull(); }, R"({"type":0,"value":null})",
         -1},
        {"bool", QKDNVariant(true), 1, [](const QKDNVariant& v) { return v.isBool(); },
         R"({"type":1,"value":true})", 1},
        {"float", QKDNVariant(0.1f), 2, [](const QKDNVariant& v) { return v.isFloat(); },
         R"({"type":2,"value":0.10000000149011612})", 2},
        {"double", QKDNVariant(0.3), 4, [](const QKDNVariant& v) { return v.isDouble(); },
         R"({"type":4,"value":0.3})", 2},
        {"int", QKDNVariant(-5), 8, [](const QKDNVariant& v) { return v.isInt(); }, R"({"type":8,"value":-5})",
         32},
        {"unsigned int", QKDNVariant(4000000000u), 16, [](const QKDNVariant& v) { return v.isUInt(); },
         R"({"type":16,"value":4000000000})", 32},
        {"64-bit int", QKDNVariant(-9000000000000000000L), 32, [](const QKDNVariant& v) { return v.isInt64(); },
         R"({"type":32,"value":-9000000000000000000})", 32},
        {"unsigned 64-bit int", QKDNVariant(18446744073709551615UL), 64,
         [](const QKDNVariant& v) { return v.isUInt64(); }, R"({"type":64,"value":-1})", 32},
        {"string", QKDNVariant("a\"b\\c"), 128, [](const QKDNVariant& v) { return v.isString(); },
         R"({"type":128,"value":"a\"b\\c"})", 128},
        {"vector 2", QKDNVariant(QKDNVec2(0.5f, 2)), 256, [](const QKDNVariant& v) { return v.isVec2(); },
         R"({"type":256,"value":[0.5,2.0]})", 256},
        {"vector 3", QKDNVariant(QKDNVec3(0.1f, -2, 1e10f)), 512, [](const QKDNVariant& v) { return v.isVec3(); },
         R"({"type":512,"value":[0.10000000149011612,-2.0,10000000000.0]})", 512},
        {"vector 4", QKDNVariant(QKDNVec4(1, 2, 3, 0.3f)), 1024, [](const QKDNVariant& v) { return v.isVec4(); },
         // RapidJSON's Grisu2 gives 17 digits here (the shortest text ends in
         // ...896); both read back to the same double.
         R"({"type":1024,"value":[1.0,2.0,3.0,0.30000001192092898]})", 1024},
        {"colour", QKDNVariant(QKDNColor(1, 0.5f, 0.25f, 0.75f)), 4096,
         [](const QKDNVariant& v) { return v.isColor(); }, R"({"type":4096,"value":[1.0,0.5,0.25,0.75]})", 4096},
        {"affine", QKDNVariant(QKDNAffine(1, 2, 3, 4, 5, 6)), 8192,
         [](const QKDNVariant& v) { return v.isAffine(); }, R"({"type":8192,"value":[1.0,2.0,3.0,4.0,5.0,6.0]})",
         8192},
    };
}

}  // namespace

TEST(QKVariant, EveryKindWritesAndReadsBack) {
    std::vector<std::string> written;
    for (const KindCase& k : kindCases()) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.value.type(), k.code);
        EXPECT_TRUE(k.test(k.value));
        // Bool counts as a number but not as an integer; null counts as neither.
        EXPECT_EQ(k.value.isNumber(), k.code >= 1 && k.code <= 64);
        EXPECT_EQ(k.value.isInteger(), k.code >= 8 && k.code <= 64);
        const std::string text = k.value.toJsonString();
        EXPECT_EQ(text, k.json);
        written.push_back(text);

        // Holding the int 7 beforehand makes it visible whether a null text is stored or ignored.
        QKDNVariant back(7);
        back.setFromJsonString(text);
        if (k.readBackCode < 0) {
            EXPECT_EQ(back.type(), 8);
            EXPECT_EQ(back.getInt(), 7);
            // A fresh variant is null already, so ignoring the text still gives the right result.
            QKDNVariant fresh;
            fresh.setFromJsonString(text);
            EXPECT_TRUE(fresh.isNull());
            continue;
        }
        ASSERT_EQ(back.type(), k.readBackCode);
        if (k.value.isInteger()) {
            // Comparing as unsigned 64-bit lets negative and large unsigned values share one
            // check: the maximum is read back as -1, whose bits equal the original.
            EXPECT_EQ(back.getUInt64(), static_cast<uint64_t>(k.value.getInt64()));
        } else if (k.value.isFloat() || k.value.isDouble()) {
            // A double is narrowed first, because the value read back is a float: 0.3 is compared
            // as 0.3f.
            EXPECT_EQ(bits(back.getFloat()), bits(static_cast<float>(k.value.getDouble())));
        } else if (k.value.isBool()) {
            EXPECT_EQ(back.getBool(), k.value.getBool());
        } else if (k.value.isString()) {
            EXPECT_EQ(back.getString(), k.value.getString());
        } else {
            const std::vector<float> a = components(k.value), b = components(back);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(bits(a[i]), bits(b[i])) << i;
            }
            EXPECT_TRUE(back == k.value);
        }
    }
    // The unsigned 64-bit pattern survives as a signed value.
    QKDNVariant big;
    big.setFromJsonString(QKDNVariant(18446744073709551615UL).toJsonString());
    EXPECT_EQ(big.getUInt64(), 18446744073709551615UL);
    EXPECT_EQ(bits(0.1f), bits([] {
                  QKDNVariant v;
                  v.setFromJsonString(QKDNVariant(0.1f).toJsonString());
                  return v.getFloat();
              }()));

    // Confirms the digits expected for vector 4: they parse to exactly the widened 0.3f.
    EXPECT_EQ(std::strtod("0.30000001192092898", nullptr), static_cast<double>(0.3f));

    const std::vector<std::string> jq = TestUtil::jqCompact(written);
    ASSERT_EQ(jq.size(), written.size());
}

// The text must be one whole JSON object; a leading byte order mark and outer white space are
// allowed, other trailing text is not. "type" must be an integer, so "2" and 2.0 are refused.
TEST(QKVariant, ReadingRules) {
    // For numbers the value decides the kind, not the type: 2 becomes code 32, 2.5 becomes a
    // float, and 18446744073709551615 becomes a float because it exceeds the signed 64-bit range.
    // Type 1 with the value 3 also gives a float.
    struct Row {
        const char* text;
        int code;  // -1: unchanged
        // For arrays the type acts as a set of bits, and in these rows the lowest one wins: 768
        // reads as 256, 9216 as 1024, 12288 as 4096. Surplus numbers are cut and too few leave the
        // variant unchanged. An element that is not a number spoils the array even past the needed
        // length.
        std::vector<float> values;
    } rows[] = {
        {R"({"type":1,"value":false})", 1, {0}},
        {"\xEF\xBB\xBF{\"type\":1,\"value\":true}", 1, {1}},
        {" {\"value\":2,\"type\":8} \n", 32, {2}},
        {R"({"type":8,"value":2.5})", 2, {2.5f}},
        {R"({"type":1,"value":3})", 2, {3}},
        {R"({"type":16,"value":18446744073709551615})", 2, {1.8446744e19f}},
        {R"({"type":8,"value":true})", -1, {}},
        {R"({"type":128,"value":"x"})", 128, {}},
        {R"({"type":256,"value":[1,2,3]})", 256, {1, 2}},
        {R"({"type":256,"value":[1]})", -1, {}},
        {R"({"type":768,"value":[1]})", -1, {}},
        {R"({"type":768,"value":[1,2,3]})", 256, {1, 2}},
        {R"({"type":512,"value":[1,2,3,4]})", 512, {1, 2, 3}},
        {R"({"type":1024,"value":[1,2,3,4,5,6]})", 1024, {1, 2, 3, 4}},
        {R"({"type":1024,"value":[1,2,3]})", -1, {}},
        {R"({"type":9216,"value":[1,2,3,4,5,6]})", 1024, {1, 2, 3, 4}},
        {R"({"type":9216,"value":[1,2,3]})", -1, {}},
        {R"({"type":12288,"value":[1,2,3,4]})", 4096, {1, 2, 3, 4}},
        {R"({"type":12288,"value":[1,2,3,4,5,6]})", 4096, {1, 2, 3, 4}},
        {R"({"type":4096,"value":[1,2,3]})", -1, {}},
        {R"({"type":8192,"value":[1,0,0,1,10,20]})", 8192, {1, 0, 0, 1, 10, 20}},
        {R"({"type":8192,"value":[1,0,0,1,10]})", -1, {}},
        {R"({"type":8192,"value":[1,0,0,1,10,20,"x"]})", -1, {}},
        {R"({"type":256,"value":[1,null]})", -1, {}},
        {R"({"type":2,"value":"x"})", -1, {}},
        {R"({"type":"2","value":1})", -1, {}},
        {R"({"type":2.0,"value":1})", -1, {}},
        {R"({"type":2})", -1, {}},
        {R"({"value":1})", -1, {}},
        {R"({"type":0,"value":null})", -1, {}},
        {R"({"type":128,"value":5})", -1, {}},
        {R"({"type":256,"value":{"x":1}})", -1, {}},
        {R"([{"type":2,"value":1}])", -1, {}},
        {R"({"type":2,"value":1} x)", -1, {}},
        {R"({"type":2,"value":1}{})", -1, {}},
        {"not json", -1, {}},
        {"", -1, {}},
        {"\xEF\xBB\xBF", -1, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        // "before" differs from the "x" of the string row, so storing and ignoring cannot be
        // confused.
        QKDNVariant v("before");
        v.setFromJsonString(r.text);
        if (r.code < 0) {
            EXPECT_TRUE(v.isString());
            EXPECT_EQ(v.getString(), "before");
            continue;
        }
        ASSERT_EQ(v.type(), r.code);
        if (v.isString()) {
            EXPECT_EQ(v.getString(), "x");
        } else if (v.isNumber()) {
            EXPECT_EQ(v.getFloat(), r.values[0]);
        } else {
            EXPECT_EQ(components(v), r.values);
        }
    }
    QKDNVariant affine;
    affine.setFromJsonString(R"({"type":8192,"value":[1,0,0,1,10,20]})");
    // The six numbers run a, b, c, d, tx, ty, so the translation comes last.
    EXPECT_EQ(affine.getAffine().tx, 10);
    EXPECT_EQ(affine.getAffine().ty, 20);
}

TEST(QKVariant, Lerp) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Numbers give from + (to - from) * t as a float, even for mixed kinds: true to 5 at 0.5 is 1
    // + 4 * 0.5 = 3. t is not clamped, so 1 to 3 at 2 gives 5. Code 0 is null, expected for a
    // number with a vector, for NaN, and even for two colours or two strings.
    struct Row {
        const char* name;
        QKDNVariant from, to;
        float t;
        int code;
        std::vector<float> values;
    } rows[] = {
        {"ints", QKDNVariant(0), QKDNVariant(10), 0.25f, 2, {2.5f}},
        {"bool and 64-bit", QKDNVariant(true), QKDNVariant(5L), 0.5f, 2, {3}},
        {"float and double", QKDNVariant(1.0f), QKDNVariant(3.0), 2, 2, {5}},
        {"unsigned", QKDNVariant(4u), QKDNVariant(8UL), 0.75f, 2, {7}},
        {"vectors", QKDNVariant(QKDNVec2(0, 10)), QKDNVariant(QKDNVec2(4, 20)), 0.5f, 256, {2, 15}},
        {"colours", QKDNVariant(QKDNColor(0, 0, 0, 1)), QKDNVariant(QKDNColor(1, 1, 1, 1)), 0.5f, 0, {}},
        {"vectors 3", QKDNVariant(QKDNVec3(0, 0, 0)), QKDNVariant(QKDNVec3(1, 1, 1)), 0.5f, 0, {}},
        {"affines", QKDNVariant(QKDNAffine()), QKDNVariant(QKDNAffine()), 0.5f, 0, {}},
        {"strings", QKDNVariant("a"), QKDNVariant("b"), 0.5f, 0, {}},
        {"number and vector", QKDNVariant(1), QKDNVariant(QKDNVec2(1, 1)), 0.5f, 0, {}},
        {"null", QKDNVariant(), QKDNVariant(1), 0.5f, 0, {}},
        {"nan", QKDNVariant(nan), QKDNVariant(1.0f), 0.5f, 0, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QKDNVariant v = QKUtilTools::Lerp(r.from, r.to, r.t);
        ASSERT_EQ(v.type(), r.code);
        if (v.isFloat()) {
            EXPECT_EQ(v.getFloat(), r.values[0]);
        } else if (v.isVec2()) {
            EXPECT_EQ(components(v), r.values);
        }
    }
}

TEST(QKVariant, CopiesAreIndependent) {
    QKDNVariant a(QKDNVec2(1, 2));
    QKDNVariant b(a);
    EXPECT_TRUE(b == a);
    // Turns b from a vector into a string, so shared storage would change a as well.
    b.setFromJsonString(R"({"type":128,"value":"x"})");
    EXPECT_TRUE(a.isVec2());
    EXPECT_EQ(a.getVec2().y, 2);

    QKDNVariant c("text");
    // Assigns over a held string; c must drop it and keep the vector even after a is replaced.
    c = a;
    EXPECT_TRUE(c.isVec2());
    a = QKDNVariant(3);
    EXPECT_TRUE(c.isVec2());
    EXPECT_TRUE(a.isInt());

    QKDNVariant& self = c;
    // An assignment that released its own content before copying would lose the vector here.
    c = self;
    EXPECT_TRUE(c.isVec2());
    EXPECT_EQ(c.getVec2().x, 1);
    EXPECT_TRUE(c != a);
    // Two null variants are unequal, as in the engine.
    EXPECT_TRUE(QKDNVariant() != QKDNVariant());
}

TEST(QKVariant, NotFiniteNumbersAreWrittenAsZero) {
    auto result = TestUtil::runInChild([] {
        printf("%s\n", QKDNVariant(std::numeric_limits<double>::infinity()).toJsonString().c_str());
        printf("%s\n", QKDNVariant(QKDNVec2(std::nanf(""), 1)).toJsonString().c_str());
        // Flushing here gets the text out however the child ends.
        fflush(stdout);
        return 0;
    });
    ASSERT_TRUE(result.exited);
    std::vector<std::string> values;
    size_t warnings = 0;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        // JSON lines start with a brace, so sorting lines by content works wherever the warnings
        // fall between them.
        if (!line.empty() && line[0] == '{') {
            values.push_back(line);
        }
        warnings += line.find("[WARNING]") != std::string::npos && line.find("not finite") != std::string::npos;
    }
    // Only the bad number becomes 0.0; the kind and the finite 1 are kept.
    EXPECT_EQ(values, (std::vector<std::string>{R"({"type":4,"value":0.0})", R"({"type":256,"value":[0.0,1.0]})"}));
    // One warning per replaced number: one for the double and one for the vector's x.
    EXPECT_EQ(warnings, 2u) << result.out;
    TestUtil::jqCompact(values);
}
