// Still-image fixtures written by hand.
#pragma once

#include <cstdint>
#include <string>

namespace TestUtil {

// The JPEG bytes with an EXIF segment of the given orientation inserted
// after the JFIF header.
std::string jpegWithOrientation(const std::string& jpeg, uint16_t orientation);

}  // namespace TestUtil
