// Reads GL textures back into memory; installed as the hardware writer's
// texture read-back when the library loads.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Core {

// Reads width x height RGBA bytes (rows tightly packed, in GL order: the
// bottom row first) of a 2D texture through a temporary read framebuffer.
// The read framebuffer binding and the pack alignment are restored. False
// for another target, an incomplete framebuffer or a GL error.
bool GLReadTextureRGBA(uint32_t texture, uint32_t target, uint32_t width, uint32_t height, uint8_t* rgba);

// Whether glReadPixels of the current context can hand rows out top row
// first (GL_ANGLE_pack_reverse_row_order).
bool GLReadsRowsInReverse();

}  // namespace Core
}  // namespace Orvanta
