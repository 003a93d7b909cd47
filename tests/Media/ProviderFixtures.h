// Fixtures of the frame provider tests: short videos made with the ffmpeg
// command on first use, ffmpeg's own decode of them, and reading a texture
// back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ProviderTest {

// A fixture file by name, made once per test process:
//   "a.mp4"   160x120, 10 fps, 2 s     "b.mp4"   160x120, 25 fps, 3 s
//   "c.mp4"   160x120, 15 fps, 4 s     "odd.mp4" 150x90, 25 fps, 1 s
//   "r90.mp4" a.mp4 with a 90 degree rotation
//   "tone.wav" 1.5 s stereo PCM at 44100 Hz   "tone.m4a" 1 s AAC mono at 48000 Hz
const std::string& fixture(const std::string& name);

// Every video frame of a file as ffmpeg decodes it to RGBA (rows top
// first, the reader's scaler flags), with the frames' times.
struct DecodedFrames {
    int width = 0;
    int height = 0;
    std::vector<double> times;
    std::string pixels;

    size_t frameBytes() const { return static_cast<size_t>(width) * height * 4; }
    std::vector<uint8_t> frame(size_t index) const;
    // The frame showing t seconds: the last one starting at or before t.
    size_t showing(double t) const;
};
const DecodedFrames& decoded(const std::string& name);

// Reads a width x height RGBA texture back through a framebuffer on the
// current context; rows in texture order (first row uploaded first).
std::vector<uint8_t> readTexture(unsigned int texture, int width, int height);

// Largest difference of two byte buffers; 256 when their sizes differ or
// they are empty.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

}  // namespace ProviderTest
