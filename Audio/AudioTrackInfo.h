// The value description of one audio track of the mix. Times are seconds
// on the mix timeline unless noted.
#pragma once

#include <string>

#include "Audio/AudioSequenceReader.h"

namespace Orvanta {
namespace Audio {

struct AudioTrackInfo {
    std::string id;        // empty: generate one
    std::string path;      // file played when no sequence is given
    float start = 0;       // when the first sample of the clip range would sound
    float inPoint = 0;     // audible from here; never before start
    float outPoint = 0;    // stops here; <= 0: no out point
    float clipStart = -1;  // used range of the file; < 0: file start
    float clipEnd = -1;    // <= 0: file end
    float volume = 1;      // linear gain
    float fadeIn = 0;      // linear fade-in from the in point
    float fadeOut = 0;     // linear fade-out ending at the track's end
    float speed = 1;
    float pitch = 1;
    bool loop = false;   // loop the clip range
    float duration = 0;  // whole source as opened
    bool enabled = true;
    AudioSequenceData sequence;  // when valid, played instead of path
};

}  // namespace Audio
}  // namespace Orvanta
