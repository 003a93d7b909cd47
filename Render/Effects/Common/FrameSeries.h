// Values given one a frame from a first frame on: the first value up to
// that frame, then one a frame, and the last one past the end. Used by the
// effects whose data files hold one such list per setting.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "Base/Vec2i.h"
#include "Effects/Common/EffectLoadLog.h"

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

// {"index": i, "value": [...]} into a list and its first frame; elements
// that take refuses are skipped and noted.
template <class T, class Take>
void readFrameSeries(const rapidjson::Value& member, const std::string& key, std::vector<T>& list,
                     uint32_t& start, EffectLoadLog& log, Take take) {
    list.clear();
    auto index = member.FindMember("index");
    if (index != member.MemberEnd()) {
        if (index->value.IsInt64() && index->value.GetInt64() >= 0) {
            start = static_cast<uint32_t>(std::min<int64_t>(index->value.GetInt64(), UINT32_MAX));
        } else {
            log.note(key + ": index is not a frame number");
        }
    }
    auto value = member.FindMember("value");
    if (value == member.MemberEnd() || !value->value.IsArray() || value->value.Empty()) {
        return;
    }
    for (const rapidjson::Value& element : value->value.GetArray()) {
        T out;
        if (take(element, out)) {
            list.push_back(out);
        } else {
            log.note(key + ": element of the wrong type skipped");
        }
    }
}

// A program of two stages with "position" bound to 0 and "input_uv" to 1;
// no GL call until its first use.
GLShader* newPositionUvShader(const std::string& vertex, const std::string& fragment);

// Copies the bound viewport (x, y, width, height written to viewport) into
// texture, bound on the texture unit (GL_TEXTURE0 + unit) and made again
// when size differs; GL_TEXTURE0 is active afterwards.
void copyViewport(unsigned int& texture, Vec2i& size, int unit, int viewport[4]);

}  // namespace Core
}  // namespace Orvanta
