// The audio engine's own id counter, distinct from the core one.
#pragma once

#include <atomic>
#include <cstdint>

namespace Orvanta {
namespace Audio {

class Unique {
public:
    // Starts at 1; taken with an atomic post-increment.
    static std::atomic<uint64_t> kUniqueCounter;
};

}  // namespace Audio
}  // namespace Orvanta
