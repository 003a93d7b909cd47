// Outside readings of what the image and cut renders write, through the
// ffmpeg and ffprobe commands, and the fixtures they start from. Needs only
// the test support, so the host test that sees the library through its
// exports uses it too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MediaChecks {

struct Probe {
    std::string codec;
    int width = 0;
    int height = 0;
    double duration = 0;  // seconds; 0 when ffprobe gives none
};

// The first stream of the kind ("v" or "a"), as ffprobe reads it.
Probe probe(const std::string& path, const std::string& kind = "v");
// The container's duration in seconds.
double formatDuration(const std::string& path);

// RGBA bytes, rows from the top, of the video frame at the time (or of an
// image, time 0), decoded by ffmpeg at the given size.
std::vector<uint8_t> decodeRGBA(const std::string& path, int width, int height, double seconds = 0);
// Mono float samples at 44.1 kHz from the time on, decoded by ffmpeg.
std::vector<float> decodeAudio(const std::string& path, double fromSeconds, double seconds);

// PSNR in dB over the colour channels of two RGBA buffers of one size.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// A still made by ffmpeg from its test pattern (a frame of testsrc of that
// size, shifted by pattern so two stills differ); the extension decides
// the format.
void makeImage(const std::string& path, int width, int height, int pattern = 0);

// A filter template folder (ending with "/"): one solid of colour (text
// "#AARRGGBB") over a main composition of that size.
std::string writeFilterTemplate(const std::string& folder, int width, int height, const std::string& color);

// 10 s of testsrc at 320x240, 25 fps, H.264, with a chirp whose pitch
// rises with time, AAC at 44.1 kHz: every instant of its sound differs.
void makeCutSource(const std::string& path);

// Where b's start lies in a, in samples, by the best normalised
// correlation over lags 0 .. maxLag.
long bestLag(const std::vector<float>& a, const std::vector<float>& b, long maxLag);

// The first quantisation table of JPEG bytes, in the file's (zigzag) order.
std::vector<int> firstQuantTable(const std::string& bytes);
// The luminance table of the JPEG standard (Annex K.1) scaled for a quality
// as the Independent JPEG Group's library does, in zigzag order.
std::vector<int> ijgLuminanceTable(int quality);

}  // namespace MediaChecks
