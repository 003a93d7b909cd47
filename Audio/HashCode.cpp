/*
 * Folds a string into a 64-bit hash, byte by byte; "ab" gives 97 * 101 + 98 = 9895.
 */
#include "Audio/HashCode.h"

namespace Orvanta {
namespace Audio {

int64_t HashCode(const std::string& text) {
    uint64_t hash = 0;
    for (char c : text) {
        hash = hash * 101u + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    }
    return static_cast<int64_t>(hash);
}

}  // namespace Audio
}  // namespace Orvanta
