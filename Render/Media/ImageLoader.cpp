/*
 * Identifies, measures and decodes still images through FreeImage, and saves pixels as PNG.
 * Reading starts by settling the format, for files in formatOfFile and for memory from the content
 * alone, and the size is checked before any pixels are handed out. Both load overloads end in
 * decodeLoaded and copyAs32Bits, whose malloc buffer is independent of the FreeImage bitmap, so
 * bitmaps and memory streams are released before returning. The loader's constructor and
 * destructor start and stop FreeImage, so a loader must be alive during these calls.
 */
#include "Media/ImageLoader.h"

#include <FreeImage.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Base/FileManager.h"
#include "Log/corelog.h"
#include "Template/TemplateLimits.h"

namespace Orvanta {
namespace Core {

namespace {

// Set by instance() and cleared by the destructor, so a deleted loader is not handed out again.
ImageLoader* sInstance = nullptr;

const int kJpegFormat = FIF_JPEG;
const int kJp2Format = FIF_JP2;
const int kEXIFOrientationTag = 274;

// Image type codes indexed by FreeImage format + 1 (formats -1 to 31).
constexpr int kImageTypes[33] = {
    0,                       // unknown
    3,                       // BMP
    6,                       // ICO
    1,                       // JPEG
    6, 6, 6, 6, 6, 6, 6, 6,  // JNG .. PCX
    6, 6,                    // PGM, PGMRAW
    5,                       // PNG
    6, 6, 6, 6, 6, 6, 6,     // PPM .. PSD
    6, 6, 6,                 // CUT, XBM, XPM
    6,                       // DDS
    4,                       // GIF
    6, 6, 6, 6, 6,           // HDR .. J2K
    2,                       // JP2
};
// The table goes by position, so a missing or extra entry shifts the later ones; this pins six
// known formats. FIF_PNG is 13, hence entry 14.
static_assert(kImageTypes[FIF_JPEG + 1] == 1 && kImageTypes[FIF_BMP + 1] == 3 &&
                  kImageTypes[FIF_PNG + 1] == 5 && kImageTypes[FIF_GIF + 1] == 4 &&
                  kImageTypes[FIF_J2K + 1] == 6 && kImageTypes[FIF_JP2 + 1] == 2,
              "image type table out of step with FreeImage's formats");

// Largest image file read.
constexpr unsigned long long kMaxImageFileSize = 256ULL * 1024 * 1024;

FREE_IMAGE_FORMAT formatOfFile(const std::string& path) {
    // The C calls would stop at the NUL and read another file.
    if (path.find('\0') != std::string::npos) {
        DNLogError("image(%s...) path holds a NUL character, not read", path.c_str());
        return FIF_UNKNOWN;
    }
    // A FIFO or a device would be read without end.
    if (FileManager::exist(path) && !FileManager::isRegularFileWithin(path, kMaxImageFileSize)) {
        DNLogError("image(%s) is no regular file of at most %llu bytes, not read", path.c_str(), kMaxImageFileSize);
        return FIF_UNKNOWN;
    }
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileType(path.c_str(), 0);
    if (fif == FIF_UNKNOWN) {
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    }
    return fif;
}

bool rotatesByQuarterTurn(FIBITMAP* dib) {
    if (FreeImage_GetMetadataCount(FIMD_EXIF_MAIN, dib) == 0) {
        return false;
    }
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_EXIF_MAIN, dib, "Orientation", &tag) || !tag) {
        return false;
    }
    // The type and count must show at least one 16-bit value before two bytes are copied out of
    // the tag.
    if (FreeImage_GetTagID(tag) != kEXIFOrientationTag || FreeImage_GetTagType(tag) != FIDT_SHORT ||
        FreeImage_GetTagCount(tag) < 1 || !FreeImage_GetTagValue(tag)) {
        return false;
    }
    WORD orientation = 0;
    memcpy(&orientation, FreeImage_GetTagValue(tag), sizeof(orientation));
    // EXIF values 5 to 8 exchange width and height, 1 to 4 keep them: 6 gives true, 3 gives false.
    return orientation >= 5 && orientation <= 8;
}

bool sideFits(unsigned side) {
    // Compared as unsigned, so a side beyond INT_MAX is refused instead of turning negative, and
    // the sides that pass can be cast to int later.
    return side <= static_cast<unsigned>(TemplateLimits::kMaxSide);
}

// Whether an image (its header alone or decoded) is at most
// TemplateLimits::kMaxSide pixels per side; logged when it is not.
bool sizeFits(FIBITMAP* dib, const char* name) {
    const unsigned width = FreeImage_GetWidth(dib);
    const unsigned height = FreeImage_GetHeight(dib);
    if (sideFits(width) && sideFits(height)) {
        return true;
    }
    DNLogError("image(%s) of %ux%u pixels is larger than %d per side, not decoded", name, width, height,
               TemplateLimits::kMaxSide);
    return false;
}

// Reads the header of a format that can be read without its pixels and
// checks its size; true for formats that cannot (checked once decoded).
bool headerFits(FREE_IMAGE_FORMAT fif, const std::function<FIBITMAP*()>& loadHeader, const char* name) {
    if (!FreeImage_FIFSupportsNoPixels(fif)) {
        return true;
    }
    FIBITMAP* header = loadHeader();
    // An unreadable header counts as not fitting, so the caller stops before the full decode.
    if (!header) {
        return false;
    }
    const bool fits = sizeFits(header, name);
    FreeImage_Unload(header);
    return fits;
}

// Copies a decoded image as 32-bit pixels, converting other layouts first.
// Null when the image cannot be converted or the buffer not allocated.
unsigned char* copyAs32Bits(FIBITMAP* dib) {
    FIBITMAP* source = dib;
    FIBITMAP* converted = nullptr;
    FREE_IMAGE_COLOR_TYPE colorType = FreeImage_GetColorType(dib);
    // 32 bits per pixel may also mean CMYK, so the colour type has to match too before rows are
    // copied as they are.
    bool direct = FreeImage_GetImageType(dib) == FIT_BITMAP && FreeImage_GetBPP(dib) == 32 &&
                  (colorType == FIC_RGB || colorType == FIC_RGBALPHA);
    if (!direct) {
        converted = FreeImage_ConvertTo32Bits(dib);
        if (!converted) {
            return nullptr;
        }
        source = converted;
    }
    size_t width = FreeImage_GetWidth(source);
    size_t height = FreeImage_GetHeight(source);
    size_t rowBytes = width * 4;
    unsigned char* pixels = nullptr;
    // The divisions catch overflow: rowBytes / 4 differs from width if width * 4 wrapped, and the
    // last test keeps rowBytes * height within size_t. The zero tests come first because rowBytes
    // is a divisor. 100 x 50 pixels need 400 * 50 = 20000 bytes.
    if (width > 0 && height > 0 && rowBytes / 4 == width && SIZE_MAX / rowBytes >= height) {
        pixels = static_cast<unsigned char*>(malloc(rowBytes * height));
    }
    if (pixels) {
        // FreeImage counts scan lines from the bottom, so the packed copy starts with the bottom
        // row.
        for (size_t y = 0; y < height; ++y) {
            memcpy(pixels + y * rowBytes, FreeImage_GetScanLine(source, static_cast<int>(y)), rowBytes);
        }
    }
    if (converted) {
        FreeImage_Unload(converted);
    }
    return pixels;
}

// What the two decoding forms share once the image is loaded: null with
// sizeZero set for an empty image, else the 32-bit copy.
unsigned char* decodeLoaded(FIBITMAP* dib, int& width, int& height, ColorFormat& format, bool& flag,
                            bool& sizeZero) {
    // Cleared first so that callers can tell an empty image from a failed copy when they log. The
    // size, format and flag are written only after the copy succeeded.
    sizeZero = false;
    unsigned w = FreeImage_GetWidth(dib);
    unsigned h = FreeImage_GetHeight(dib);
    if (w == 0 || h == 0) {
        sizeZero = true;
        return nullptr;
    }
    unsigned char* pixels = copyAs32Bits(dib);
    if (!pixels) {
        return nullptr;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    format = kColorFormatRGBA;
    flag = true;
    return pixels;
}

}  // namespace

ImageLoader::ImageLoader() {
    // Pairs with FreeImage_DeInitialise in the destructor; FALSE does not limit FreeImage to its
    // built-in plugins.
    FreeImage_Initialise(FALSE);
}

ImageLoader::~ImageLoader() {
    FreeImage_DeInitialise();
    if (sInstance == this) {
        sInstance = nullptr;
    }
}

ImageLoader* ImageLoader::instance() {
    if (!sInstance) {
        sInstance = new ImageLoader();
    }
    return sInstance;
}

int ImageLoader::getImageType(const std::string& path) {
    int fif = formatOfFile(path);
    // Formats past the table are still images, so they get the catch-all 6. The + 1 below moves
    // unknown (-1) to entry 0 and JPEG (2) to entry 3, which holds 1.
    if (fif > 31) {
        return 6;
    }
    if (fif < -1) {
        return 0;
    }
    return kImageTypes[fif + 1];
}

bool ImageLoader::getImageInfo(const std::string& path, int& width, int& height) {
    FREE_IMAGE_FORMAT fif = formatOfFile(path);
    if (fif == FIF_UNKNOWN) {
        return false;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        dib = FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS);
    }
    // Comes before the null check so that an oversized image logs its size only, not a load
    // failure as well.
    if (dib && !sizeFits(dib, path.c_str())) {
        FreeImage_Unload(dib);
        return false;
    }
    if (!dib) {
        DNLogError("image(%s) load failed!", path.c_str());
        return false;
    }
    width = static_cast<int>(FreeImage_GetWidth(dib));
    height = static_cast<int>(FreeImage_GetHeight(dib));
    // A 4000 x 3000 JPEG with orientation 6 is reported as 3000 x 4000, the size load returns
    // after rotating it.
    if ((fif == kJpegFormat || fif == kJp2Format) && rotatesByQuarterTurn(dib)) {
        int w = width;
        width = height;
        height = w;
    }
    FreeImage_Unload(dib);
    return true;
}

bool ImageLoader::getImageInfo(const char* data, unsigned long size, int& width, int& height) {
    if (!data || size == 0) {
        return false;
    }
    // FreeImage takes a 32-bit length; without this test 4294967306 bytes would be passed as 10.
    if (size > UINT32_MAX) {
        DNLogError("image data load failed!");
        return false;
    }
    // The stream wraps the caller's bytes without copying them, so they must stay in place until
    // FreeImage_CloseMemory. The const_cast only meets the signature; the stream is just read
    // here.
    FIMEMORY* memory =
        FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(data)), static_cast<DWORD>(size));
    if (!memory) {
        DNLogError("image data load failed!");
        return false;
    }
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    if (fif == FIF_UNKNOWN) {
        FreeImage_CloseMemory(memory);
        return false;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        dib = FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS);
    }
    if (dib && !sizeFits(dib, "data")) {
        FreeImage_Unload(dib);
        FreeImage_CloseMemory(memory);
        return false;
    }
    if (!dib) {
        FreeImage_CloseMemory(memory);
        DNLogError("image data load failed!");
        return false;
    }
    width = static_cast<int>(FreeImage_GetWidth(dib));
    height = static_cast<int>(FreeImage_GetHeight(dib));
    if ((fif == kJpegFormat || fif == kJp2Format) && rotatesByQuarterTurn(dib)) {
        int w = width;
        width = height;
        height = w;
    }
    FreeImage_Unload(dib);
    FreeImage_CloseMemory(memory);
    return true;
}

unsigned char* ImageLoader::load(const std::string& path, int& width, int& height, ColorFormat& format,
                                 bool& flag) {
    FREE_IMAGE_FORMAT fif = formatOfFile(path);
    if (fif == FIF_UNKNOWN) {
        return nullptr;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        // The size comes from the header before any pixel is decoded.
        if (!headerFits(
                fif, [&] { return FreeImage_Load(fif, path.c_str(), FIF_LOAD_NOPIXELS); }, path.c_str())) {
            DNLogError("image(%s) load failed!", path.c_str());
            return nullptr;
        }
        int flags = (fif == kJpegFormat || fif == kJp2Format) ? JPEG_EXIFROTATE : 0;
        dib = FreeImage_Load(fif, path.c_str(), flags);
    }
    // Formats without a header-only mode passed headerFits unmeasured and are checked here.
    // Clearing dib leads into the shared failure path.
    if (dib && !sizeFits(dib, path.c_str())) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (!dib) {
        DNLogError("image(%s) load failed!", path.c_str());
        return nullptr;
    }
    bool sizeZero = false;
    unsigned char* pixels = decodeLoaded(dib, width, height, format, flag, sizeZero);
    FreeImage_Unload(dib);
    if (sizeZero) {
        DNLogError("image(%s) size = 0 !", path.c_str());
    } else if (!pixels) {
        DNLogError("image(%s) load failed!", path.c_str());
    }
    return pixels;
}

unsigned char* ImageLoader::load(unsigned char* data, unsigned int size, int& width, int& height,
                                 ColorFormat& format, bool& flag) {
    if (!data || size == 0) {
        return nullptr;
    }
    FIMEMORY* memory = FreeImage_OpenMemory(data, size);
    if (!memory) {
        DNLogError("image load failed!");
        return nullptr;
    }
    FREE_IMAGE_FORMAT fif = FreeImage_GetFileTypeFromMemory(memory, 0);
    if (fif == FIF_UNKNOWN) {
        FreeImage_CloseMemory(memory);
        return nullptr;
    }
    FIBITMAP* dib = nullptr;
    if (FreeImage_FIFSupportsReading(fif)) {
        auto loadHeader = [&] { return FreeImage_LoadFromMemory(fif, memory, FIF_LOAD_NOPIXELS); };
        // Reading the header moves the stream, so it is rewound before the full load; without
        // that, decoding would begin partway through the data. A misfit or a failed seek leaves
        // dib null.
        if (headerFits(fif, loadHeader, "data") && FreeImage_SeekMemory(memory, 0, SEEK_SET)) {
            dib = FreeImage_LoadFromMemory(fif, memory, fif == kJpegFormat ? JPEG_EXIFROTATE : 0);
        }
    }
    if (dib && !sizeFits(dib, "data")) {
        FreeImage_Unload(dib);
        dib = nullptr;
    }
    if (!dib) {
        FreeImage_CloseMemory(memory);
        DNLogError("image load failed!");
        return nullptr;
    }
    bool sizeZero = false;
    unsigned char* pixels = decodeLoaded(dib, width, height, format, flag, sizeZero);
    FreeImage_Unload(dib);
    FreeImage_CloseMemory(memory);
    if (sizeZero) {
        DNLogError("image size = 0 !");
    } else if (!pixels) {
        DNLogError("image load failed!");
    }
    return pixels;
}

void ImageLoader::convertPixel(unsigned char* dst, unsigned char* src, int width, int height,
                               int bytesPerPixel) {
    DN_UNUSED(bytesPerPixel);
    if (!dst || !src || width <= 0 || height <= 0) {
        return;
    }
    // The channel order stays as it is. Rows must be packed, both buffers must hold the full size,
    // and they must not overlap, as memcpy requires.
    memcpy(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
}

bool ImageLoader::saveToPng(unsigned char* rgba, int width, int height, int pitch, const std::string& path) {
    // Dividing the pitch avoids an overflow in width * 4. For width 100, pitch 400 passes, while
    // 396 gives 99 and is refused.
    if (!rgba || width <= 0 || height <= 0 || pitch / 4 < width) {
        DNLogError("image(%s) save failed: %dx%d pixels, pitch %d", path.c_str(), width, height, pitch);
        return false;
    }
    // Builds a separate bitmap, so the swap below leaves the caller's pixels alone. TRUE marks the
    // first row as the top one.
    FIBITMAP* dib =
        FreeImage_ConvertFromRawBits(rgba, width, height, pitch, 32, 0xFF0000, 0x00FF00, 0x0000FF, TRUE);
    if (!dib) {
        return false;
    }
    BYTE* bits = FreeImage_GetBits(dib);
    unsigned imagePitch = FreeImage_GetPitch(dib);
    for (int y = 0; y < height; ++y) {
        BYTE* row = bits + static_cast<size_t>(y) * imagePitch;
        for (int x = 0; x < width; ++x) {
            BYTE* pixel = row + static_cast<size_t>(x) * 4;
            // FreeImage keeps blue first on little-endian platforms while the input has red first:
            // 10, 20, 30, 255 becomes 30, 20, 10, 255. Green and alpha stay.
            BYTE first = pixel[0];
            pixel[0] = pixel[2];
            pixel[2] = first;
        }
    }
    bool saved = FreeImage_Save(FIF_PNG, dib, path.c_str(), PNG_DEFAULT) != FALSE;
    FreeImage_Unload(dib);
    return saved;
}

}  // namespace Core
}  // namespace Orvanta
