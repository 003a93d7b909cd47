// One resolved entry of the dynamic sub texts or sub images of a render.
#pragma once

#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

struct SubAssetInfo {
    // The media file whose segment holds the placeholder; empty for the
    // root composition.
    std::string imagePath;
    std::string keyPrefix;
    // Image files for the layers, in text or image order.
    std::vector<std::string> images;
    int index = 0;
};

}  // namespace Core
}  // namespace Orvanta
