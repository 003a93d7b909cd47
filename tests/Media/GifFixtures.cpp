/*
 * Writes GIF files byte by byte from a GifSpec, so tests can have frames off the canvas, indices
 * past the map or missing control blocks. buildGif puts out the screen fields and global palette,
 * an optional loop block, the frames in order and the trailer. Values are not checked: a caller
 * who replaces a frame's indices must keep their number at width times height.
 */
#include "GifFixtures.h"

#include <algorithm>

namespace GifTest {

namespace {

void put16(std::string& out, int value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void putPalette(std::string& out, const std::vector<Rgb>& palette) {
    for (const Rgb& c : palette) {
        out.push_back(static_cast<char>(c.r));
        out.push_back(static_cast<char>(c.g));
        out.push_back(static_cast<char>(c.b));
    }
}

// Palette sizes are powers of two from 2 to 256; returns the size field.
int paletteBits(size_t size) {
    int bits = 0;
    // A field of n means 2 << n colours: 4 colours give 1, 256 give 7.
    while ((2u << bits) < size) {
        ++bits;
    }
    return bits;
}

// Minimum code size 4: every index below 16 is a literal; a clear code
// every 8 literals keeps the code width at 5 bits in any decoder.
std::string lzw(const std::vector<uint8_t>& indices) {
    // Codes from 18 up are entries a decoder adds while reading. Eight literals after a clear add
    // 7, up to 24, so none reaches 32, where codes would grow to 6 bits.
    const int clear = 16, end = 17, width = 5;
    std::vector<int> codes;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 8 == 0) {
            codes.push_back(clear);
        }
        codes.push_back(indices[i] & 0x0F);
    }
    codes.push_back(end);
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (int code : codes) {
        // Codes are packed from the low bit up: clear and then literal 1 give 16 | 1 << 5 = 48 as
        // the first byte, with 2 bits carried over.
        buffer |= static_cast<uint32_t>(code) << bits;
        bits += width;
        while (bits >= 8) {
            bytes.push_back(static_cast<char>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0) {
        bytes.push_back(static_cast<char>(buffer & 0xFF));
    }
    std::string out(1, '\x04');
    // Data goes out in blocks of at most 255 bytes, each after its length: 300 bytes make 255 and
    // 45.
    for (size_t at = 0; at < bytes.size(); at += 255) {
        size_t n = std::min<size_t>(255, bytes.size() - at);
        out.push_back(static_cast<char>(n));
        out.append(bytes, at, n);
    }
    out.push_back('\0');
    return out;
}

}  // namespace

std::string buildGif(const GifSpec& spec) {
    std::string out = "GIF89a";
    put16(out, spec.width);
    put16(out, spec.height);
    if (spec.globalPalette.empty()) {
        out.push_back('\x70');
    } else {
        out.push_back(static_cast<char>(0xF0 | paletteBits(spec.globalPalette.size())));
    }
    out.push_back(static_cast<char>(spec.background));
    out.push_back('\0');
    putPalette(out, spec.globalPalette);
    if (spec.loop >= 0) {
        out += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        put16(out, spec.loop);
        out.push_back('\0');
    }
    for (const GifFrame& f : spec.frames) {
        if (f.controlBlock) {
            out += std::string("\x21\xF9\x04", 3);
            // Disposal starts at bit 2 and the transparency flag is bit 0: disposal 2 with a
            // transparent index gives 9.
            out.push_back(static_cast<char>((f.disposal << 2) | (f.transparent >= 0 ? 1 : 0)));
            put16(out, f.delayCs);
            out.push_back(static_cast<char>(f.transparent >= 0 ? f.transparent : 0));
            out.push_back('\0');
        }
        out.push_back('\x2C');
        put16(out, f.left);
        put16(out, f.top);
        put16(out, f.width);
        put16(out, f.height);
        out.push_back(
            static_cast<char>(f.localPalette.empty() ? 0 : 0x80 | paletteBits(f.localPalette.size())));
        putPalette(out, f.localPalette);
        out += lzw(f.indices);
    }
    out.push_back('\x3B');
    return out;
}

GifFrame frame(int left, int top, int width, int height, uint8_t fill, int disposal) {
    GifFrame f;
    f.left = left;
    f.top = top;
    f.width = width;
    f.height = height;
    f.indices.assign(static_cast<size_t>(width) * height, fill);
    f.disposal = disposal;
    return f;
}

}  // namespace GifTest
