// Values given one a frame from a first frame on: the first value up to
// that frame, then one a frame, and the last one past the end. Used by the
// effects whose data files hold one such list per setting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class GLShader;

// The entry of the frame; null for an empty list.
template <class T>
const T* frameSeriesEntry(const std::vector<T>& values, uint32_t start, long frame) {
    if (values.empty()) {
        return nullptr;
    }
    if (frame <= static_cast<long>(start)) {
        return &values.front();
    }
    const unsigned long offset = static_cast<unsigned long>(frame - static_cast<long>(start));
    return offset < values.size() ? &values[offset] : &values.back();
}

// A program of two stages with "position" bound to 0 and "input_uv" to 1;
// no GL call until its first use.
GLShader* newPositionUvShader(const std::string& vertex, const std::string& fragment);

}  // namespace Core
}  // namespace Orvanta
