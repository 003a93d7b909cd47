// Decides where the image of a replacement text goes: given the asset's
// configuration document, it returns the image path and whether the image
// is already drawn there (the engine then draws nothing).
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <rapidjson/fwd.h>

namespace Orvanta {
namespace Core {

using TextImageCallback = std::function<std::pair<std::string, bool>(const rapidjson::Value&)>;

}  // namespace Core
}  // namespace Orvanta
