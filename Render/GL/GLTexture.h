// A GL texture name with its flip flag, passed by value.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

struct GLTexture {
    // GL texture name; 0 for none.
    uint32_t id = 0;
    // Rows are upside down relative to the GL convention: samplers turn v
    // around (a flip uniform of -1.0 instead of 1.0).
    bool flip = false;
};

}  // namespace Core
}  // namespace Orvanta
