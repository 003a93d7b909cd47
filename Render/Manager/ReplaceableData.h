// The parsed content of one replace entry, and one replaceable slot of a
// dynamic template with the layers that an entry feeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class RenderAVLayer;
class RenderComp;

struct ReplaceAssetData {
    std::string dKey;        // "d_key": ui key of the layers replaced
    std::string dKeyPrefix;  // "d_key_prefix": replaces a leading "dimg"
    int32_t type = 0;        // 1 media file, 2 text drawn to an image, 3 power text
    std::string text;
    std::string fill;  // hex colour
    std::string stroke;
    std::string fontFile;
    std::string file;
};

struct ReplaceableData {
    // At least one layer was found for the entry.
    bool enabled = false;
    // Not owned; comps[i] is the composition layers[i] was found in.
    std::vector<RenderAVLayer*> layers;
    std::vector<RenderComp*> comps;
    // The entry as compact JSON text.
    std::string entryJson;
    std::string mainFile;
    ReplaceAssetData asset;
    // Text images drawn for the record.
    std::vector<std::string> images;
};

}  // namespace Core
}  // namespace Orvanta
