// Where a picture flash and a sound click lie on a media file's timeline,
// read with ffprobe and ffmpeg with each stream's timestamps applied.
#pragma once

#include <string>

namespace AVSync {

// A stereo 16-bit WAV of silence with a click of ten samples at 0.9 from
// clickSeconds on.
void makeClick(const std::string& path, double seconds, double clickSeconds, int sampleRate = 44100);
// A grey-scale clip, black with white frames from flashSeconds for
// flashLength seconds (libx264, no sound).
void makeFlash(const std::string& path, int width, int height, int fps, double seconds, double flashSeconds,
               double flashLength);

// Presentation time of the first video frame whose mean luma is above
// half; -1 when none is.
double flashTime(const std::string& path);
// Presentation time of the loudest sample of the first audio stream
// (mixed to mono); -1 without sound.
double clickTime(const std::string& path);

}  // namespace AVSync
