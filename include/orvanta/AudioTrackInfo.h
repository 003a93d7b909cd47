// An extra audio track of a template render as the host gives it.
#pragma once

#include <string>

namespace Orvanta {
namespace Public {

struct AudioTrackInfo {
    std::string id;  // generated when empty
    std::string path;
    float start = 0;       // seconds in the output
    float duration = 0;    // 0 leaves the out point unset
    float clipStart = -1;  // seconds in the file; -1 when unset
    float clipEnd = -1;
    bool loop = false;
    float volume = 1.0f;
    float fadeIn = 0;
    float fadeOut = 0;
};

}  // namespace Public
}  // namespace Orvanta
