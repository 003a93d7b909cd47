// Media inputs of the edit tests, made once per process with the ffmpeg
// command into one temporary folder, and ffprobe read-outs of them.
#pragma once

#include <string>
#include <vector>

#include "support/TestUtil.h"

namespace EditFixtures {

const TestUtil::TempDir& dir();

// testsrc, 64 x 48, 25 fps, 2 s, H.264 in MP4, no sound.
const std::string& clip();
// The clip's stream copied with a "rotate" tag.
const std::string& rotatedClip(int degrees);
// An animated GIF, 32 x 24, 10 frames of 0.1 s, under a ".png" name.
const std::string& gifNamedPng();
// A 40 x 30 PNG.
const std::string& stillPng();
// A 40 x 30 JPEG whose EXIF orientation (6) turns it a quarter.
const std::string& turnedJpeg();
// ffmpeg's sine (440 Hz, amplitude 1/8) on both channels of a 16-bit
// stereo WAV at 44100 Hz, 1 s.
const std::string& toneWav();
// The sine at 440 Hz for 0.5 s, then at 880 Hz for 0.5 s, same format.
const std::string& twoToneWav();

// testsrc2, 64 x 48, 30 fps, 4 s, H.264 in MP4, with the 440 Hz sine
// (amplitude 1/8) as stereo AAC at 44100 Hz.
const std::string& soundClip();
// testsrc2 for 2 s with the sine at 440 Hz for 1 s, then at 880 Hz.
const std::string& twoToneClip();
// The same picture without sound, 2 s.
const std::string& muteClip();
// A 64 x 48 PNG: left half red, right half blue, a green square at
// (16, 8) of 16 x 16.
const std::string& patternPng();

// A 100 x 50 PNG: top half red, bottom half blue, a white 20 x 10 block
// at (10, 5).
const std::string& redTopPng();

// One value that ffprobe prints for the entries of the selected stream
// ("v:0", "a:0") or of the format (empty selector); "" when missing.
std::string ffprobe(const std::string& path, const std::string& stream, const std::string& entries);
// Every value printed, one per line (streams first, then the format).
std::vector<std::string> ffprobeAll(const std::string& path, const std::string& stream, const std::string& entries);

}  // namespace EditFixtures
