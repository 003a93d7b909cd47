/*
 * Owns one zeroed block of pixels from its allocation until it is freed or handed over. create
 * frees the old block before it checks the new size, so a failed call leaves the image empty.
 * After releasePixels the block belongs to the caller, who must release it with free().
 */
#include "Text/RasterImage.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

constexpr size_t kHugePage = 2u << 20;

// Zeroed pixels that free() releases. Large images (a big glyph atlas) ask
// for huge pages: glyphs touch every row, and with 4 KiB pages the faults
// and TLB misses of first touching them cost more than drawing.
uint32_t* allocateZeroed(size_t bytes) {
    // The limit is 4 MiB: a 1024 x 1024 image reaches it exactly and takes the huge-page path.
    if (bytes < 2 * kHugePage) {
        return static_cast<uint32_t*>(calloc(bytes, 1));
    }
    void* block = nullptr;
    if (posix_memalign(&block, kHugePage, bytes) != 0) {
        return nullptr;
    }
    // Comes before memset, whose writes are the first touch that brings the pages in. It is only a
    // hint, so its result can be ignored: ordinary pages hold the pixels as well.
    madvise(block, bytes, MADV_HUGEPAGE);
    memset(block, 0, bytes);
    return static_cast<uint32_t*>(block);
}

}  // namespace

RasterImage::~RasterImage() {
    reset();
}

void RasterImage::reset() {
    free(mPixels);
    mPixels = nullptr;
    mWidth = 0;
    mHeight = 0;
}

bool RasterImage::create(int width, int height) {
    reset();
    if (width <= 0 || height <= 0) {
        return false;
    }
    if (width > kMaxSide || height > kMaxSide) {
        DNLogError("TextBuilder: Image of %dx%d is over %d pixels a side", width, height, kMaxSide);
        return false;
    }
    mPixels = allocateZeroed(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    if (!mPixels) {
        DNLogError("TextBuilder: Failed to allocate an image of %dx%d", width, height);
        return false;
    }
    mWidth = width;
    mHeight = height;
    return true;
}

void RasterImage::convertToStraight() {
    const size_t count = static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t p = mPixels[i];
        const uint32_t a = p >> 24;
        if (a == 255) {
            continue;
        }
        if (a == 0) {
            mPixels[i] = 0;
            continue;
        }
        // Adding a / 2 rounds to nearest: c = 64 at a = 128 gives (16320 + 64) / 128 = 128. A
        // colour byte above alpha would pass 255, such as 510 for c = 200 at a = 100, and spill
        // into the next byte without the cap.
        auto straight = [a](uint32_t c) {
            uint32_t v = (c * 255 + a / 2) / a;
            return v > 255 ? 255u : v;
        };
        mPixels[i] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) | (straight((p >> 8) & 0xFF) << 8) |
                     straight(p & 0xFF);
    }
}

uint32_t* RasterImage::releasePixels() {
    uint32_t* pixels = mPixels;
    mPixels = nullptr;
    mWidth = 0;
    mHeight = 0;
    return pixels;
}

}  // namespace Core
}  // namespace Orvanta
