// The engine's entry to still images (FreeImage): image types, sizes turned
// by their EXIF orientation, decoding to 32-bit pixels and PNG saving.
// Keeps no state between calls, so any thread may call it.
#pragma once

#include <string>

#include "Common.h"
#include "Media/ColorFormat.h"

namespace Orvanta {
namespace Core {

class ImageLoader {
public:
    // The process-wide loader, created on the first call.
    static ImageLoader* instance();
    virtual ~ImageLoader();
    DN_DISALLOW_COPY(ImageLoader);

    // 0 not an image, 1 JPEG, 2 JPEG 2000 (JP2), 3 BMP, 4 GIF, 5 PNG,
    // 6 any other image format. The content decides first, then the name.
    int getImageType(const std::string& path);

    // The image's size without decoding its pixels; width and height are
    // swapped for JPEGs whose EXIF orientation turns them by 90 degrees.
    // An image larger than TemplateLimits::kMaxSide per side fails (logged),
    // here and in load, where the header is checked before decoding.
    bool getImageInfo(const std::string& path, int& width, int& height);
    bool getImageInfo(const char* data, unsigned long size, int& width, int& height);

    // Decodes to width x height x 4 bytes from malloc (free them with free):
    // bottom row first, bytes blue, green, red, alpha. Sets format to
    // kColorFormatRGBA and flag to true. Null on failure.
    unsigned char* load(const std::string& path, int& width, int& height, ColorFormat& format, bool& flag);
    unsigned char* load(unsigned char* data, unsigned int size, int& width, int& height, ColorFormat& format,
                        bool& flag);

    // Copies width x height x 4 bytes; bytesPerPixel is not used.
    void convertPixel(unsigned char* dst, unsigned char* src, int width, int height, int bytesPerPixel);

    // Writes RGBA pixels, first row on top, rows pitch bytes apart, as PNG.
    bool saveToPng(unsigned char* rgba, int width, int height, int pitch, const std::string& path);

private:
    ImageLoader();
};

}  // namespace Core
}  // namespace Orvanta
