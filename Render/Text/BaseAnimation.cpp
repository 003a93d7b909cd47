#include "Text/BaseAnimation.h"

namespace Orvanta {
namespace Core {

BaseAnimation::~BaseAnimation() = default;

}  // namespace Core
}  // namespace Orvanta
