// Still-image fixtures written by hand.
#pragma once

#include <cstdint>
#include <string>

namespace TestUtil {

// The JPEG bytes with an EXIF segment of the given orientation inserted
// after the JFIF header.
std::string jpegWithOrientation(const std::string& jpeg, uint16_t orientation);

// A PNG of a few hundred bytes whose header gives width x height RGBA
// pixels; its data holds one byte, so a decoder that trusts the header
// allocates the whole image.
std::string pngWithSize(uint32_t width, uint32_t height);

}  // namespace TestUtil
