// Helpers for the selector, mixer and animator tests: layout records over a
// content, selector objects written from a few parameters, and the range
// selector's shape formulas in double as a reference.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "Text/TextBuilder.h"

namespace SelectorTestUtil {

using Layout = std::vector<Orvanta::Core::TextBuilder::LayoutData>;

// One record per UTF-8 character of content, "\n" starting a new line
// without a record. The records point into content, which must outlive them.
inline Layout layoutOf(const std::string& content) {
    Layout out;
    int16_t line = 0;
    for (size_t i = 0; i < content.size();) {
        const unsigned char c = static_cast<unsigned char>(content[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        Orvanta::Core::TextBuilder::LayoutData d;
        d.text = content.data() + i;
        d.byteCount = static_cast<uint8_t>(n);
        d.lineIndex = line;
        out.push_back(d);
        i += n;
    }
    return out;
}

// A range selector object ("type" 1).
struct Range {
    double start = 0;
    double end = 100;
    double offset = 0;
    double amount = 100;
    int shape = 1;
    int basis = 1;
    int unit = 1;
    int mode = 1;
    std::string members;  // more members of the selector, each followed by ","
    std::string options;  // more members of "options", each followed by ","

    std::string json() const {
        std::ostringstream s;
        s.precision(17);
        s << "{" << members << R"("type": 1, "start": {"value": [)" << start << R"(]}, "end": {"value": [)"
          << end << R"(]}, "offset": {"value": [)" << offset << R"(]}, "options": {)" << options
          << R"("unit": )" << unit << R"(, "basis": )" << basis << R"(, "shape": )" << shape
          << R"(, "mode": {"value": [)" << mode << R"(]}, "amount": {"value": [)" << amount << "]}}}";
        return s.str();
    }
};

// The weight of a unit centred at c for the shapes 2 to 6, by the shape
// formulas in double, with the smooth shape's constant.
inline double shapeReference(int shape, double c, double lo, double hi, double amount) {
    const bool inside = lo < c && c < hi;
    const double up = inside ? (c - lo) / (hi - lo) * amount : (c >= hi ? amount : 0);
    const double h = (hi - lo) / 2;
    const double x = c - lo;
    switch (shape) {
        case 2:
            return up;
        case 3:
            return amount - up;
        case 4:
            return inside ? (x > h ? 2 * h - x : x) / h * amount : 0;
        case 5:
            return inside ? std::sqrt(h * h - (x - h) * (x - h)) / h * amount : 0;
        case 6: {
            if (!inside) {
                return 0;
            }
            const double g = (c - lo) / (hi - lo);
            const double angle = g < 0.5 ? (2 * g - 1) * 3.2415926 : (g - 0.5) * 2 * 3.2415926;
            return (std::cos(angle) + 1) / 2 * amount;
        }
    }
    return NAN;
}

// y of the CSS cubic-bezier(x1, y1, x2, y2) timing curve at x in [0, 1]:
// the curve parameter found by bisection in double.
inline double cubicBezierReference(double x1, double y1, double x2, double y2, double x) {
    auto at = [](double t, double p1, double p2) {
        const double u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    double t0 = 0;
    double t1 = 1;
    for (int i = 0; i < 200; ++i) {
        const double t = (t0 + t1) / 2;
        if (at(t, x1, x2) < x) {
            t0 = t;
        } else {
            t1 = t;
        }
    }
    return at((t0 + t1) / 2, y1, y2);
}

inline void expectWeights(const std::vector<float>& got, const std::vector<double>& want, double tolerance,
                          const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " weight " << i;
    }
}

}  // namespace SelectorTestUtil
