// Helpers for the tests of the animated text properties.
#pragma once

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

#include "Base/Vec2.h"

namespace AnimationTestUtil {

// The parsed text; a text that does not parse fails the test.
inline rapidjson::Document parse(const std::string& text) {
    rapidjson::Document doc;
    doc.Parse(text.c_str(), text.size());
    EXPECT_FALSE(doc.HasParseError()) << text;
    return doc;
}

// A property made from a JSON text; the property keeps nothing of it.
template <typename Property>
Property make(const std::string& text) {
    return Property(parse(text));
}

// A frame to prepare, whole unless fractional is set, and the value read then.
template <typename T>
struct Step {
    double frame;
    bool fractional;
    T expected;
};

inline void expectValue(float got, float want, const std::string& what) {
    EXPECT_FLOAT_EQ(got, want) << what;
}

inline void expectValue(const Orvanta::Core::Vec2& got, const Orvanta::Core::Vec2& want,
                        const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
}

template <typename Property>
using ValueOf = decltype(std::declval<Property&>().readValue());

// Prepares each step's frame in turn and checks the value read.
template <typename Property>
void expectSteps(Property& p, const std::vector<Step<ValueOf<Property>>>& steps, const std::string& what) {
    for (const auto& s : steps) {
        if (s.fractional) {
            p.prepareForFloatFrame(s.frame);
        } else {
            p.prepareForFrame(static_cast<long>(s.frame));
        }
        expectValue(p.readValue(), s.expected,
                    what + " frame " + std::to_string(s.frame) + (s.fractional ? " (fractional)" : ""));
    }
}

}  // namespace AnimationTestUtil
