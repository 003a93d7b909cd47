#include "Audio/Unique.h"

namespace Orvanta {
namespace Audio {

std::atomic<uint64_t> Unique::kUniqueCounter{1};

}  // namespace Audio
}  // namespace Orvanta
