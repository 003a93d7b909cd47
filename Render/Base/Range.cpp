#include "Base/Range.h"

#include <climits>

namespace Orvanta {
namespace Core {

Range::Range(bool full) : first(0), second(full ? INT_MAX : 0) {}

}  // namespace Core
}  // namespace Orvanta
