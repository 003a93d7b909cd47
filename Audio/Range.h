// A pair of values: start (the minimum) and end (the maximum).
#pragma once

namespace Orvanta {
namespace Audio {

template <typename Type>
struct Range {
    Type start{};
    Type end{};
};

}  // namespace Audio
}  // namespace Orvanta
