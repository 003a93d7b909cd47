// Opens a GIF with giflib, reads every frame and composites the full canvas
// of any frame from the frames before it: disposal modes (with a preserve
// buffer for restore-to-previous), transparency, the background colour and
// the "NETSCAPE2.0" loop count.
//
// Canvases are arrays of 32-bit pixels whose bytes in memory are red,
// green, blue, alpha; a drawn pixel has alpha 255, a cleared one is 0.
// Strides are in pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "Common.h"
#include "Template/TemplateLimits.h"

struct GifFileType;
struct GraphicsControlBlock;

namespace Orvanta {
namespace Core {

class GifDecoder {
public:
    // Canvases larger than this on either side are refused.
    static constexpr int kMaxCanvasSide = TemplateLimits::kMaxSide;

    // With decodeAll false only the header (the screen size) is read.
    GifDecoder(const char* path, bool decodeAll);
    virtual ~GifDecoder();
    DN_DISALLOW_COPY(GifDecoder);

    // pixels holds the canvas of frame `previous` (-1: nothing useful);
    // afterwards it holds the canvas of `frame`. Returns the delay in ms of
    // the frame before `frame` (of the last frame for frame 0). The buffer
    // holds screen-height rows of `stride` pixels, stride >= screen width.
    int drawFrame(int frame, uint32_t* pixels, int stride, int previous);
    // The same with rows packed (stride = screen width).
    int drawFrame(int frame, uint32_t* pixels, int previous);

    void savePreserveBuffer(uint32_t* pixels, int stride, int frame);
    void restorePreserveBuffer(uint32_t* pixels, int stride);

    // Open handle, null when the file could not be read.
    GifFileType* gif() const { return mGif; }
    int screenWidth() const;
    int screenHeight() const;
    // Number of frames read (0 for a header-only decoder).
    int imageCount() const;
    int loopCount() const { return mLoopCount; }
    uint32_t backgroundColor() const { return mBackgroundColor; }
    // Frame delays in milliseconds.
    const std::vector<int32_t>& delays() const { return mDelays; }
    const std::vector<bool>& preserveFlags() const { return mPreserveFlags; }
    const std::vector<int32_t>& restoreFrom() const { return mRestoreFrom; }
    int preservedFrame() const { return mPreservedFrame; }

private:
    void controlBlock(int frame, GraphicsControlBlock* gcb) const;
    void fillCanvas(uint32_t* pixels, int stride, uint32_t color) const;
    void clearRect(int frame, uint32_t* pixels, int stride) const;
    void drawImage(int frame, int transparentIndex, uint32_t* pixels, int stride) const;

    GifFileType* mGif = nullptr;
    int mLoopCount = 0;
    uint32_t mBackgroundColor = 0;
    std::vector<int32_t> mDelays;
    std::vector<bool> mPreserveFlags;
    std::vector<int32_t> mRestoreFrom;
    int mPreservedFrame = -1;
    bool mPreserveAllocated = false;
    std::vector<uint32_t> mPreserveBuffer;
};

}  // namespace Core
}  // namespace Orvanta
