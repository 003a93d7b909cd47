// Type bits of a template configuration.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

using TemplateType = uint32_t;

enum TemplateTypeBit : uint32_t {
    // A folder configuration before "type" is read.
    kTemplateTypeNormal = 0x1,
    // Sources, segments, entrance and exit.
    kTemplateTypeDynamic = 0x2,
    kTemplateTypeFilter = 0x4,
    // Empty configuration of an edit, a cut render or an image render.
    kTemplateTypeEdit = 0x8,
    // Empty configuration of a render from a size and frame rate, or a clip.
    kTemplateTypeContext = 0x20,
    kTemplateTypeSticker = 0x80,
    kTemplateTypeCamera = 0x100,
    // Added at loading to templates older than 2.0.0 that hold a text asset.
    kTemplateTypeLegacyText = 0x200,
};

}  // namespace Core
}  // namespace Orvanta
