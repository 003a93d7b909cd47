#include "support/ImageFixtures.h"

namespace TestUtil {

std::string jpegWithOrientation(const std::string& jpeg, uint16_t orientation) {
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
    tiff += std::string("\x01\0", 2);                    // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);  // Orientation, SHORT, count 1
    tiff += static_cast<char>(orientation & 0xFF);
    tiff += static_cast<char>(orientation >> 8);
    tiff += std::string("\0\0", 2);
    tiff += std::string("\0\0\0\0", 4);  // no next IFD
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    size_t at = 2;
    if (jpeg.compare(2, 2, "\xFF\xE0") == 0) {
        at = 4 + ((static_cast<uint8_t>(jpeg[4]) << 8) | static_cast<uint8_t>(jpeg[5]));
    }
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

}  // namespace TestUtil
