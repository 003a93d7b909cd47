// The optional error out-parameter of editing calls, left untouched when
// null: 0 success; -1 refused (a sub-composite of an unusable size, a track
// object that cannot be built, the mixer refusing a track, an effect list
// refusing an effect); -201 an invalid resource or effect; -202 a resource
// of the wrong type; -301 a filter, video effect or generic effect on a text
// track; -500 an audio track in an edit without audio manager.
#pragma once

#include <cstdint>

namespace QKEdit {

typedef int32_t QKDN_ERROR_CODE;

}  // namespace QKEdit
