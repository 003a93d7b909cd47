// The hash a thumbnail is cached under, derived from a name.
#pragma once

#include <cstdint>
#include <string>

namespace Orvanta {
namespace Audio {

// h = h * 101 + byte (signed) over the bytes, wrapping in 64 bits; 0 for
// an empty text.
int64_t HashCode(const std::string& text);

}  // namespace Audio
}  // namespace Orvanta
