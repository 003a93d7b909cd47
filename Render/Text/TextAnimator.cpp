/*
 * Constructs and destroys an animator, keeping nothing of the JSON value it receives.
 */
#include "Text/TextAnimator.h"

#include <rapidjson/document.h>

namespace Orvanta {
namespace Core {

TextAnimator::TextAnimator(const rapidjson::Value& description) {
    (void)description;
}

TextAnimator::~TextAnimator() = default;

}  // namespace Core
}  // namespace Orvanta
