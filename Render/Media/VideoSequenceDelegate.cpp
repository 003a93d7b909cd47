#include "Media/VideoSequenceDelegate.h"

namespace Orvanta {
namespace Core {

VideoSequenceDelegate::~VideoSequenceDelegate() = default;

}  // namespace Core
}  // namespace Orvanta
