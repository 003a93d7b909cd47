#include "Text/BaseSelector.h"

namespace Orvanta {
namespace Core {

BaseSelector::~BaseSelector() = default;

}  // namespace Core
}  // namespace Orvanta
