// A pair of 32-bit integers (first, second).
#pragma once

namespace Orvanta {
namespace Core {

class Range {
public:
    int first;
    int second;

    // (0, 2147483647) when full, else (0, 0).
    explicit Range(bool full);
    explicit Range(int firstValue) : first(firstValue), second(0) {}
    Range(int firstValue, int secondValue) : first(firstValue), second(secondValue) {}
    Range(const Range& o) = default;
    Range& operator=(const Range& o) = default;
};

}  // namespace Core
}  // namespace Orvanta
