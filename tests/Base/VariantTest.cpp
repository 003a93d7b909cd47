/*
 * Pins down how Variant reports its type, compares, converts and hands back its values. One table
 * with a row for each kind of value drives the type checks: each row is tested against the
 * predicates and values of all the others. Equality has its own table of pairs, with rows just
 * inside and just outside the tolerances. The remaining tests cover number conversion with its
 * limits, reads through a getter of another type, and copies that must stay independent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Base/Variant.h"

using namespace Orvanta::Core;

namespace {

// One kind of value with the answers expected from it: code for type(), number for isNumber() and
// integer for isInteger(). test is the predicate that belongs to this kind.
struct TypeCase {
    const char* name;
    Variant value;
    uint32_t code;
    std::function<bool(const Variant&)> test;
    bool number;
    bool integer;
};

// Codes are 0 for null and distinct powers of two for the rest; a C string and a std::string share
// 128. Literal suffixes pick the constructor: -3 is int, 3u uint, -3L int64 and 3UL uint64. A bool
// counts as a number but not as an integer.
std::vector<TypeCase> typeCases() {
    return {
        {"null", Variant(), 0, [](const Variant& v) { return v.isNull(); }, false, false},
        {"bool", Variant(true), 1, [](const Variant& v) { return v.isBool(); }, true, false},
        {"float", Variant(1.5f), 2, [](const Variant& v) { return v.isFloat(); }, true, false},
        {"double", Variant(1.5), 4, [](const Variant& v) { return v.isDouble(); }, true, false},
        {"int", Variant(-3), 8, [](const Variant& v) { return v.isInt(); }, true, true},
        {"uint", Variant(3u), 16, [](const Variant& v) { return v.isUInt(); }, true, true},
        {"int64", Variant(-3L), 32, [](const Variant& v) { return v.isInt64(); }, true, true},
        {"uint64", Variant(3UL), 64, [](const Variant& v) { return v.isUInt64(); }, true, true},
        {"c string", Variant("text"), 128, [](const Variant& v) { return v.isString(); }, false, false},
        {"string", Variant(std::string("text")), 128, [](const Variant& v) { return v.isString(); }, false,
         false},
        {"vec2", Variant(Vec2(1, 2)), 256, [](const Variant& v) { return v.isVec2(); }, false, false},
        {"vec3", Variant(Vec3(1, 2, 3)), 512, [](const Variant& v) { return v.isVec3(); }, false, false},
        {"vec4", Variant(Vec4(1, 2, 3, 4)), 1024, [](const Variant& v) { return v.isVec4(); }, false, false},
        {"quaternion", Variant(Quaternion(0, 0, 0.6f, 0.8f)), 2048,
         [](const Variant& v) { return v.isQuaternion(); }, false, false},
        {"color", Variant(Color(0.1f, 0.2f, 0.3f, 0.4f)), 4096, [](const Variant& v) { return v.isColor(); },
         false, false},
        {"affine", Variant(Affine(1, 2, 3, 4, 5, 6)), 8192, [](const Variant& v) { return v.isAffine(); }, false,
         false},
    };
}

}  // namespace

TEST(VariantTest, TypeCodes) {
    std::vector<TypeCase> cases = typeCases();
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.type(), c.code);
        EXPECT_EQ(c.value.isNumber(), c.number);
        EXPECT_EQ(c.value.isInteger(), c.integer);
        // Exactly the matching test is true.
        for (const TypeCase& other : cases) {
            // Compares codes, not rows, because both string rows must satisfy isString.
            EXPECT_EQ(other.test(c.value), other.code == c.code) << other.name;
        }
        // Equality needs the same code.
        for (const TypeCase& other : cases) {
            // Rows with the same code are left out here; equality within one type is covered by
            // its own table.
            if (other.code != c.code) {
                EXPECT_FALSE(c.value == other.value) << other.name;
                EXPECT_TRUE(c.value != other.value) << other.name;
            }
        }
    }
    // Numbers of different types are not converted before comparing, so 1 and 1.0 differ.
    EXPECT_FALSE(Variant(1) == Variant(1.0));
    EXPECT_FALSE(Variant(1) == Variant(1u));
    EXPECT_FALSE(Variant(1L) == Variant(1UL));
}

// Each row is checked through both == and !=, so the two operators cannot drift apart. Two null
// variants are expected to be unequal.
TEST(VariantTest, Equality) {
    struct EqCase {
        const char* name;
        Variant a;
        Variant b;
        bool equal;
    };
    // Floats 5e-7 apart are equal and 2e-6 apart are not; doubles accept 4e-16 but reject 1e-12.
    // Quaternions get no such slack: 1e-9 in one component is enough to differ. Strings compare
    // over their full length, so a difference behind an embedded zero byte counts. The two colours
    // with a negative component are equal although their components differ.
    const EqCase cases[] = {
        {"null", Variant(), Variant(), false},
        {"bool", Variant(true), Variant(true), true},
        {"bool differs", Variant(true), Variant(false), false},
        {"int", Variant(1), Variant(1), true},
        {"int differs", Variant(1), Variant(2), false},
        {"float close", Variant(0.1f), Variant(0.1000005f), true},
        {"float far", Variant(0.1f), Variant(0.100002f), false},
        {"double", Variant(0.1), Variant(0.1), true},
        {"double close", Variant(1.0), Variant(1.0 + 4e-16), true},
        {"double far", Variant(1.0), Variant(1.0 + 1e-12), false},
        {"uint", Variant(3000000000u), Variant(3000000000u), true},
        {"int64", Variant(-5000000000L), Variant(-5000000000L), true},
        {"int64 differs", Variant(-5000000000L), Variant(-5000000001L), false},
        {"uint64", Variant(18000000000000000000UL), Variant(18000000000000000000UL), true},
        {"string", Variant("abc"), Variant(std::string("abc")), true},
        {"string prefix", Variant("abc"), Variant("abcd"), false},
        {"string nul", Variant(std::string("a\0b", 3)), Variant(std::string("a\0c", 3)), false},
        {"vec2", Variant(Vec2(1, 2)), Variant(Vec2(1.0000005f, 2)), true},
        {"vec2 far", Variant(Vec2(1, 2)), Variant(Vec2(1.00001f, 2)), false},
        {"vec3", Variant(Vec3(1, 2, 3)), Variant(Vec3(1, 2, 3)), true},
        {"vec4 far", Variant(Vec4(1, 2, 3, 4)), Variant(Vec4(1, 2, 3, 4.1f)), false},
        {"quaternion", Variant(Quaternion(0, 0, 0, 1)), Variant(Quaternion()), true},
        {"quaternion exact", Variant(Quaternion(0, 0, 0, 1)), Variant(Quaternion(0, 0, 1e-9f, 1)), false},
        {"color", Variant(Color(0.5f, 0.5f, 0.5f, 1)), Variant(Color(0.5f, 0.5f, 0.5f, 1)), true},
        {"nil colours", Variant(Color(-1, 0, 0, 1)), Variant(Color(0, 0, 0, -0.5f)), true},
        {"affine", Variant(Affine(1, 2, 3, 4, 5, 6)), Variant(Affine(1, 2, 3, 4, 5, 6.0000001f)), true},
        {"affine far", Variant(Affine(1, 2, 3, 4, 5, 6)), Variant(Affine(1, 2, 3, 4, 5, 6.001f)), false},
    };
    for (const EqCase& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // Two nulls must therefore give true for !=.
        EXPECT_EQ(c.a != c.b, !c.equal) << c.name;
    }
}

// Covers reads of a number through a getter of another number type: fractions are cut off toward
// zero, integers keep their low bits, and floating-point values beyond the target range stop at
// its limit.
TEST(VariantTest, NumericConversions) {
    // The fraction is dropped before the test for zero: 0.5 and -0.9 become 0 and read false,
    // while -1.0 reads true.
    EXPECT_FALSE(Variant(0.5f).getBool());
    EXPECT_FALSE(Variant(-0.9).getBool());
    EXPECT_TRUE(Variant(-1.0).getBool());
    EXPECT_TRUE(Variant(2).getBool());
    EXPECT_EQ(Variant(-2.7).getInt(), -2);
    EXPECT_EQ(Variant(2.7f).getInt(), 2);
    // The sign is extended to 64 bits first, so -1 becomes 2^64 - 1.
    EXPECT_EQ(Variant(-1).getUInt64(), 18446744073709551615ULL);
    EXPECT_EQ(Variant(true).getDouble(), 1.0);
    EXPECT_EQ(Variant(false).getFloat(), 0.0f);
    // The 32 bits are reinterpreted: 3000000000 - 4294967296 = -1294967296. The 64-bit read on the
    // next line has room for the value itself.
    EXPECT_EQ(Variant(3000000000u).getInt(), -1294967296);
    EXPECT_EQ(Variant(3000000000u).getInt64(), 3000000000LL);
    EXPECT_EQ(Variant(-1).getInt64(), -1);
    EXPECT_EQ(Variant(-1).getUInt(), 4294967295u);
    // Narrowing keeps the low 32 bits, so the leading 1 of 0x123456789 is lost.
    EXPECT_EQ(Variant(0x123456789L).getInt(), 0x23456789);
    EXPECT_EQ(Variant(0x1FFFFFFFFUL).getUInt(), 0xFFFFFFFFu);
    EXPECT_EQ(Variant(-5000000000L).getUInt64(), static_cast<uint64_t>(-5000000000LL));
    EXPECT_EQ(Variant(18446744073709551615UL).getInt64(), -1);
    // Floating-point to unsigned 32 bits goes through 64 bits.
    EXPECT_EQ(Variant(5000000000.0).getUInt(), static_cast<uint32_t>(5000000000LL));
    // -2.5 is cut to -2, and its low 32 bits read as 4294967294. The row above keeps 5000000000 -
    // 4294967296 = 705032704.
    EXPECT_EQ(Variant(-2.5f).getUInt(), 4294967294u);
    EXPECT_EQ(Variant(1e10f).getInt64(), 10000000000LL);
    // 1e19 lies above INT64_MAX but fits in 64 unsigned bits, so a detour through int64 would give
    // the wrong result.
    EXPECT_EQ(Variant(1e19).getUInt64(), 10000000000000000000ULL);
    EXPECT_FLOAT_EQ(Variant(0.1).getFloat(), 0.1f);
    // The expected value is the widened float, which is not the double 0.1.
    EXPECT_DOUBLE_EQ(Variant(0.1f).getDouble(), static_cast<double>(0.1f));
    EXPECT_EQ(Variant(7).getFloat(), 7.0f);
    EXPECT_EQ(Variant(7u).getDouble(), 7.0);
    EXPECT_EQ(Variant(-7L).getDouble(), -7.0);
    EXPECT_EQ(Variant(7UL).getFloat(), 7.0f);
    EXPECT_EQ(Variant(7UL).getBool(), true);

    // Values that do not fit saturate instead of overflowing; NaN reads 0.
    EXPECT_EQ(Variant(1e20f).getInt(), INT32_MAX);
    EXPECT_EQ(Variant(-1e20).getInt(), INT32_MIN);
    EXPECT_EQ(Variant(1e30).getInt64(), INT64_MAX);
    EXPECT_EQ(Variant(1e30f).getUInt64(), UINT64_MAX);
    // NaN has no order, so range checks alone do not catch it.
    EXPECT_EQ(Variant(std::nan("")).getInt(), 0);
    EXPECT_EQ(Variant(std::nanf("")).getUInt64(), 0u);
}

TEST(VariantTest, NonNumbersAndStrings) {
    // Text is not parsed as a number: "5" reads 0. In the other direction, a number has no text
    // and gives an empty string.
    EXPECT_EQ(Variant(std::string("5")).getInt(), 0);
    EXPECT_EQ(Variant(std::string("5")).getDouble(), 0.0);
    EXPECT_TRUE(Variant(5).getString().empty());
    EXPECT_EQ(Variant().getInt(), 0);
    EXPECT_FALSE(Variant().getBool());

    // Other types read the first bytes of their value.
    EXPECT_EQ(Variant(Vec2(1.5f, 2)).getFloat(), 1.5f);
    int32_t bits = 0;
    float one = 1.0f;
    static_assert(sizeof(bits) == sizeof(one), "32 bits");
    // Builds the bit pattern of 1.0f as an integer, which is what getInt must find at the start of
    // a Vec3 whose x is 1.
    std::memcpy(&bits, &one, sizeof(bits));
    EXPECT_EQ(Variant(Vec3(1, 0, 0)).getInt(), bits);
    EXPECT_FALSE(Variant(Vec2(1, 2)).isNumber());

    EXPECT_TRUE(Variant(false).isNumber());
    EXPECT_FALSE(Variant(false).isInteger());

    Variant s("hello");
    EXPECT_EQ(s.getString(), "hello");
    Variant copy(s);
    Variant assigned;
    assigned = s;
    // Reassigned only after both copies exist; a copy that shared the text would now read
    // "changed".
    s = Variant("changed");
    EXPECT_EQ(copy.getString(), "hello");
    EXPECT_EQ(assigned.getString(), "hello");
    EXPECT_TRUE(copy.isString());

    // The typed pointer selects the C string constructor. A null one gives a variant of string
    // type with empty text, not a null variant.
    const char* none = nullptr;
    Variant empty(none);
    EXPECT_TRUE(empty.isString());
    EXPECT_TRUE(empty.getString().empty());
}

// Each value must come back through the getter of its own type exactly as it was stored.
TEST(VariantTest, ValueGetters) {
    Variant v2(Vec2(1, 2));
    EXPECT_EQ(v2.getVec2(), Vec2(1, 2));
    Variant v3(Vec3(1, 2, 3));
    EXPECT_EQ(v3.getVec3(), Vec3(1, 2, 3));
    Variant v4(Vec4(1, 2, 3, 4));
    EXPECT_EQ(v4.getVec4(), Vec4(1, 2, 3, 4));
    Variant q(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    EXPECT_EQ(q.getQuaternion(), Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    Variant c(Color(0.1f, 0.2f, 0.3f, 0.4f));
    Color cc = c.getColor();
    EXPECT_EQ(cc.r(), 0.1f);
    EXPECT_EQ(cc.a(), 0.4f);
    Variant a(Affine(1, 2, 3, 4, 5, 6));
    Affine t = a.getAffine();
    // Six different numbers, so that two swapped fields would show.
    EXPECT_EQ(t.a, 1);
    EXPECT_EQ(t.b, 2);
    EXPECT_EQ(t.c, 3);
    EXPECT_EQ(t.d, 4);
    EXPECT_EQ(t.tx, 5);
    EXPECT_EQ(t.ty, 6);

    Variant copy(a);
    EXPECT_TRUE(copy == a);
    // Assigning over a variant of another type must replace the type code together with the value,
    // here a six-number affine by a three-number vector.
    copy = v3;
    EXPECT_TRUE(copy.isVec3());
    EXPECT_EQ(copy.getVec3(), Vec3(1, 2, 3));
    // The storage is zero behind a smaller value.
    EXPECT_EQ(Variant(Vec2(0, 0)).getInt64(), 0);
}
