/*
 * Loads a GIF through giflib and composites its frames onto a canvas that the caller owns. The
 * constructor reads the file and works out, per frame, the delay and which earlier picture must be
 * brought back after it. drawFrame then plays the frames forward from the one already on the
 * canvas, undoing each frame's disposal before the next is drawn. The preserve buffer keeps one
 * earlier picture between calls, so drawing changes the decoder's state as well as the canvas.
 */
#include "Media/GifDecoder.h"

#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "Base/FileManager.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Core {

namespace {

// The same bound as for the other images.
constexpr unsigned long long kMaxGifFileSize = 256ULL * 1024 * 1024;

// The bytes lie in memory as R, G, B, A on any byte order; pure red reads as 0xFF0000FF on a
// little-endian machine.
uint32_t opaquePixel(const GifColorType& color) {
    const uint8_t bytes[4] = {color.Red, color.Green, color.Blue, 255};
    uint32_t pixel;
    std::memcpy(&pixel, bytes, sizeof(pixel));
    return pixel;
}

// True for frames whose pixels do not stay on the canvas, so drawFrame can pass over them unless
// they are the one asked for.
bool isDisposedAfterShowing(int disposalMode) {
    return disposalMode == DISPOSE_BACKGROUND || disposalMode == DISPOSE_PREVIOUS;
}

bool contains(const GifImageDesc& outer, const GifImageDesc& inner) {
    return outer.Left <= inner.Left && outer.Top <= inner.Top &&
           outer.Left + outer.Width >= inner.Left + inner.Width &&
           outer.Top + outer.Height >= inner.Top + inner.Height;
}

// A frame's rectangle clipped to the canvas; empty when nothing is left.
struct ClippedRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// The right and bottom edges are cut: on a canvas 100 wide, Left 90 and Width 30 leave 10 columns.
// An origin outside the canvas gives an empty rectangle, so the first source pixel always belongs
// at left, top.
ClippedRect clip(const GifImageDesc& desc, int screenWidth, int screenHeight) {
    ClippedRect rect;
    if (desc.Left < 0 || desc.Top < 0 || desc.Left >= screenWidth || desc.Top >= screenHeight) {
        return rect;
    }
    rect.left = desc.Left;
    rect.top = desc.Top;
    rect.width = std::min(desc.Width, screenWidth - desc.Left);
    rect.height = std::min(desc.Height, screenHeight - desc.Top);
    return rect;
}

}  // namespace

GifDecoder::GifDecoder(const char* path, bool decodeAll) {
    int error = 0;
    // A FIFO or device would block the open or feed the decoder for ever.
    if (path && FileManager::exist(path) && !FileManager::isRegularFileWithin(path, kMaxGifFileSize)) {
        DNLogError("Gif %s is no regular file of at most %llu bytes, not read", path, kMaxGifFileSize);
        DNLogError("Gif load failed");
        return;
    }
    mGif = path ? DGifOpenFileName(path, &error) : nullptr;
    if (!mGif) {
        DNLogError("Gif load failed");
        return;
    }
    // The canvas sizes every buffer made for it.
    if (mGif->SWidth < 1 || mGif->SHeight < 1 || mGif->SWidth > kMaxCanvasSide ||
        mGif->SHeight > kMaxCanvasSide) {
        DGifCloseFile(mGif, &error);
        mGif = nullptr;
        DNLogError("Gif load failed");
        return;
    }
    // Only the screen size is available in this mode; imageCount stays 0 and drawFrame draws
    // nothing.
    if (!decodeAll) {
        return;
    }
    if (DGifSlurp(mGif) != GIF_OK) {
        DGifCloseFile(mGif, &error);
        mGif = nullptr;
        DNLogError("Gif slurp failed");
        return;
    }

    const int count = std::max(mGif->ImageCount, 0);
    mDelays.assign(count, 0);
    mPreserveFlags.assign(count, false);
    mRestoreFrom.assign(count, -1);
    // Latest frame so far whose pixels stay on the canvas. For disposal modes keep, previous,
    // previous, both later frames restore from frame 0, so mRestoreFrom becomes -1, 0, 0 and frame
    // 0 is marked for saving.
    int lastKept = -1;
    for (int i = 0; i < count; ++i) {
        const SavedImage& image = mGif->SavedImages[i];
        // The loop count sits in the block right after the application block, hence the look at
        // pairs. If several pairs match, the last one wins.
        for (int k = 0; k + 1 < image.ExtensionBlockCount; ++k) {
            const ExtensionBlock& app = image.ExtensionBlocks[k];
            const ExtensionBlock& data = image.ExtensionBlocks[k + 1];
            if (app.Function == APPLICATION_EXT_FUNC_CODE && app.ByteCount == 11 && app.Bytes &&
                std::memcmp(app.Bytes, "NETSCAPE2.0", 11) == 0 && data.Function == CONTINUE_EXT_FUNC_CODE &&
                data.ByteCount == 3 && data.Bytes && data.Bytes[0] == 1) {
                // Low byte first: bytes 44 and 1 give 44 + 256 = 300.
                mLoopCount = data.Bytes[1] + data.Bytes[2] * 256;
            }
        }
        GraphicsControlBlock gcb;
        controlBlock(i, &gcb);
        // GIF delays count hundredths of a second; 7 becomes 70 ms.
        mDelays[i] = gcb.DelayTime * 10;
        if (gcb.DisposalMode == DISPOSE_PREVIOUS && lastKept >= 0) {
            mPreserveFlags[lastKept] = true;
            mRestoreFrom[i] = lastKept;
        }
        if (!isDisposedAfterShowing(gcb.DisposalMode)) {
            lastKept = i;
        }
    }

    // The palette's background colour is used only when the first frame has no transparent colour;
    // otherwise mBackgroundColor keeps its initial value.
    if (count > 0 && mGif->SColorMap && mGif->SColorMap->Colors) {
        GraphicsControlBlock first;
        controlBlock(0, &first);
        if (first.TransparentColor == NO_TRANSPARENT_COLOR && mGif->SBackGroundColor >= 0 &&
            mGif->SBackGroundColor < mGif->SColorMap->ColorCount) {
            mBackgroundColor = opaquePixel(mGif->SColorMap->Colors[mGif->SBackGroundColor]);
        }
    }
}

GifDecoder::~GifDecoder() {
    if (mGif) {
        int error = 0;
        DGifCloseFile(mGif, &error);
        mGif = nullptr;
    }
}

int GifDecoder::screenWidth() const {
    return mGif ? mGif->SWidth : 0;
}

int GifDecoder::screenHeight() const {
    return mGif ? mGif->SHeight : 0;
}

// Counted from mDelays, which is filled only after a successful slurp, so a frame below this count
// has an entry in SavedImages.
int GifDecoder::imageCount() const {
    return static_cast<int>(mDelays.size());
}

// Starts from neutral values, so a frame out of range or without a control block reads as no
// disposal, no delay and no transparency, and callers need no check.
void GifDecoder::controlBlock(int frame, GraphicsControlBlock* gcb) const {
    gcb->DisposalMode = DISPOSAL_UNSPECIFIED;
    gcb->UserInputFlag = false;
    gcb->DelayTime = 0;
    gcb->TransparentColor = NO_TRANSPARENT_COLOR;
    if (mGif && frame >= 0 && frame < imageCount()) {
        if (DGifSavedExtensionToGCB(mGif, frame, gcb) != GIF_OK) {
            // A malformed block leaves partial values behind; use none.
            gcb->DisposalMode = DISPOSAL_UNSPECIFIED;
            gcb->DelayTime = 0;
            gcb->TransparentColor = NO_TRANSPARENT_COLOR;
        }
    }
}

// The stride counts pixels, not bytes, and whatever lies beyond the canvas width in a row is left
// alone.
void GifDecoder::fillCanvas(uint32_t* pixels, int stride, uint32_t color) const {
    const int width = mGif->SWidth;
    for (int y = 0; y < mGif->SHeight; ++y) {
        std::fill_n(pixels + static_cast<size_t>(y) * stride, width, color);
    }
}

// Clears to transparent zero, not to mBackgroundColor, which only the fill before frame 0 uses.
void GifDecoder::clearRect(int frame, uint32_t* pixels, int stride) const {
    ClippedRect rect = clip(mGif->SavedImages[frame].ImageDesc, mGif->SWidth, mGif->SHeight);
    if (rect.empty()) {
        return;
    }
    for (int y = 0; y < rect.height; ++y) {
        std::fill_n(pixels + static_cast<size_t>(rect.top + y) * stride + rect.left, rect.width, 0u);
    }
}

void GifDecoder::drawImage(int frame, int transparentIndex, uint32_t* pixels, int stride) const {
    const SavedImage& image = mGif->SavedImages[frame];
    // A frame's own palette takes precedence over the global one; with neither, the canvas stays
    // as it was.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : mGif->SColorMap;
    if (!map || !map->Colors || !image.RasterBits) {
        return;
    }
    ClippedRect rect = clip(image.ImageDesc, mGif->SWidth, mGif->SHeight);
    if (rect.empty()) {
        return;
    }
    // Source rows advance by the unclipped width: an image 30 wide, cut to 10 columns, still steps
    // 30 bytes per row.
    const size_t rowLength = static_cast<size_t>(image.ImageDesc.Width);
    for (int y = 0; y < rect.height; ++y) {
        const GifByteType* source = image.RasterBits + static_cast<size_t>(y) * rowLength;
        uint32_t* target = pixels + static_cast<size_t>(rect.top + y) * stride + rect.left;
        for (int x = 0; x < rect.width; ++x) {
            int index = source[x];
            // Transparent pixels and indices past the palette let the canvas show through.
            // NO_TRANSPARENT_COLOR is -1, which no pixel byte can equal.
            if (index != transparentIndex && index < map->ColorCount) {
                target[x] = opaquePixel(map->Colors[index]);
            }
        }
    }
}

int GifDecoder::drawFrame(int frame, uint32_t* pixels, int previous) {
    return drawFrame(frame, pixels, mGif ? mGif->SWidth : 0, previous);
}

// previous names the frame the canvas shows now; a negative value means nothing usable and starts
// from frame 0. When previous is at or past frame the loop draws nothing, so a caller that goes
// back or wraps round must pass a negative value.
int GifDecoder::drawFrame(int frame, uint32_t* pixels, int stride, int previous) {
    const int count = imageCount();
    if (!mGif || !pixels || count == 0 || frame < 0 || frame >= count || stride < mGif->SWidth) {
        return 0;
    }
    int start = previous + 1;
    int p = previous;
    if (previous < -1) {
        start = 0;
        p = 0;
    } else if (previous == -1) {
        p = 0;
    }
    for (int i = p; i < frame; ++i) {
        // A frame on the way needs a saved picture other than the one in the buffer, so playing on
        // would restore the wrong one. Starting at 0 saves the right picture in passing.
        if (mRestoreFrom[i] >= 0 && mRestoreFrom[i] != mPreservedFrame) {
            start = 0;
        }
    }
    // A shown restore-to-previous frame with no kept frame before it
    // cannot be undone from the preserve buffer: composite afresh, so the
    // canvas is the same whichever frame was drawn before.
    if (previous >= 0 && previous < frame) {
        GraphicsControlBlock shown;
        controlBlock(previous, &shown);
        if (shown.DisposalMode == DISPOSE_PREVIOUS && mRestoreFrom[previous] < 0) {
            start = 0;
        }
    }

    // Each step undoes frame i - 1, saves the canvas if a later frame needs it, then draws frame
    // i. With modes keep, previous, keep and frame 2 wanted from scratch: 0 is drawn, step 1 saves
    // it and skips its own image, step 2 restores it and draws.
    for (int i = start; i <= frame; ++i) {
        GraphicsControlBlock gcb;
        controlBlock(i, &gcb);
        if (i == 0) {
            fillCanvas(pixels, stride, mBackgroundColor);
            if (isDisposedAfterShowing(gcb.DisposalMode) && frame != 0) {
                continue;
            }
        } else {
            GraphicsControlBlock before;
            controlBlock(i - 1, &before);
            const GifImageDesc& current = mGif->SavedImages[i].ImageDesc;
            const GifImageDesc& last = mGif->SavedImages[i - 1].ImageDesc;
            // An opaque image over the whole of the last rectangle overwrites what the undo would
            // repair, so the undo is skipped.
            bool covered = gcb.TransparentColor == NO_TRANSPARENT_COLOR && contains(current, last);
            if (!covered) {
                if (before.DisposalMode == DISPOSE_PREVIOUS) {
                    restorePreserveBuffer(pixels, stride);
                } else if (before.DisposalMode == DISPOSE_BACKGROUND) {
                    clearRect(i - 1, pixels, stride);
                }
            }
            // A flagged frame is a kept one, so no undo ran above and the canvas still shows it.
            // The save has to come before drawImage changes the canvas.
            if (mPreserveFlags[i - 1]) {
                savePreserveBuffer(pixels, stride, i - 1);
            }
            if (isDisposedAfterShowing(gcb.DisposalMode) && i != frame) {
                continue;
            }
        }
        drawImage(i, gcb.TransparentColor, pixels, stride);
    }

    GraphicsControlBlock shownBefore;
    // The result is the delay in milliseconds of the frame before this one, wrapping at the start:
    // with 5 frames, frame 0 gives (4 + 0) % 5 = 4, the last frame's delay.
    controlBlock((count - 1 + frame) % count, &shownBefore);
    return shownBefore.DelayTime * 10;
}

// mPreservedFrame records whose picture the buffer holds; drawFrame compares it with mRestoreFrom
// to decide whether it can continue. Saving the same frame again is skipped.
void GifDecoder::savePreserveBuffer(uint32_t* pixels, int stride, int frame) {
    if (frame == mPreservedFrame) {
        return;
    }
    mPreservedFrame = frame;
    if (!mGif) {
        mPreserveAllocated = true;
        return;
    }
    const int width = mGif->SWidth;
    const int height = mGif->SHeight;
    if (!mPreserveAllocated) {
        mPreserveBuffer.assign(static_cast<size_t>(width) * height, 0u);
        mPreserveAllocated = true;
    }
    if (!pixels || stride < width || mPreserveBuffer.size() != static_cast<size_t>(width) * height) {
        return;
    }
    // Rows are packed without the caller's stride, so a later restore may go to a canvas with a
    // different stride.
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels + static_cast<size_t>(y) * stride, width,
                    mPreserveBuffer.data() + static_cast<size_t>(y) * width);
    }
}

// Copies the whole canvas, not just the last rectangle. That loses nothing, since the frames
// between the saved one and the one being undone are themselves disposed after showing.
void GifDecoder::restorePreserveBuffer(uint32_t* pixels, int stride) {
    if (!mGif) {
        return;
    }
    if (!mPreserveAllocated) {
        DNLogError("Preserve buffer not allocated! ah!");
        return;
    }
    const int width = mGif->SWidth;
    const int height = mGif->SHeight;
    if (!pixels || stride < width || mPreserveBuffer.size() != static_cast<size_t>(width) * height) {
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::copy_n(mPreserveBuffer.data() + static_cast<size_t>(y) * width, width,
                    pixels + static_cast<size_t>(y) * stride);
    }
}

}  // namespace Core
}  // namespace Orvanta
