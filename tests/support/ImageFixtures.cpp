/*
 * Builds image files in memory as byte strings, without an encoder. The PNG side works from the
 * inside out: the chunk helper frames data with a big-endian length and a CRC, and the signature
 * and three chunks are then joined. The JPEG side builds a little-endian TIFF block, wraps it in a
 * marker segment and splices that into bytes the caller already has.
 */
#include "support/ImageFixtures.h"

namespace TestUtil {

namespace {

uint32_t crc32Of(const std::string& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

std::string bigEndian(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>((value >> 16) & 0xFF),
            static_cast<char>((value >> 8) & 0xFF), static_cast<char>(value & 0xFF)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // The length counts the data alone, while the CRC also covers the type. IEND thus has length 0
    // but still a CRC over its four letters.
    return bigEndian(static_cast<uint32_t>(data.size())) + type + data + bigEndian(crc32Of(type + data));
}

}  // namespace

std::string pngWithSize(uint32_t width, uint32_t height) {
    // 8 bits per channel, RGBA, no interlacing.
    const std::string header = bigEndian(width) + bigEndian(height) + std::string("\x08\x06\0\0\0", 5);
    // A zlib stream of the single byte 0.
    const std::string data("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9);
    return std::string("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", data) +
           pngChunk("IEND", "");
}

std::string jpegWithOrientation(const std::string& jpeg, uint16_t orientation) {
    std::string tiff = std::string("II*\0", 4) + std::string("\x08\0\0\0", 4);
    tiff += std::string("\x01\0", 2);                    // one entry
    tiff += std::string("\x12\x01\x03\0\x01\0\0\0", 8);  // Orientation, SHORT, count 1
    tiff += static_cast<char>(orientation & 0xFF);
    tiff += static_cast<char>(orientation >> 8);
    tiff += std::string("\0\0", 2);
    tiff += std::string("\0\0\0\0", 4);  // no next IFD
    std::string payload = std::string("Exif\0\0", 6) + tiff;
    // The length field counts its own two bytes but not the marker: 6 + 26 bytes of payload give
    // 34.
    size_t length = payload.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    segment += payload;
    size_t at = 2;
    if (jpeg.compare(2, 2, "\xFF\xE0") == 0) {
        // The JFIF length also counts itself, so the segment ends at 2 + 2 + length: a length of
        // 16 puts the insertion at byte 20.
        at = 4 + ((static_cast<uint8_t>(jpeg[4]) << 8) | static_cast<uint8_t>(jpeg[5]));
    }
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

}  // namespace TestUtil
