// Helpers of the media tests: synthetic frames, ffprobe queries, decoding
// with the ffmpeg command and picture comparison.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace MediaTest {

// An RGBA frame: a gradient background with a 16 x 16 marker that moves
// with the index. With transparentBand the left quarter has alpha 0.
std::vector<uint8_t> makeFrame(int width, int height, int index, bool transparentBand = false);

// Marker position of a frame index (top-left corner).
void markerPosition(int width, int height, int index, int* x, int* y);

// Runs a command (no shell) and fails the current test when it does not
// exit with 0; returns its standard output.
std::string run(const std::vector<std::string>& argv, double timeoutSeconds = 120);

// ffprobe of one stream ("v:0", "a:0") or the format ("") as key=value.
std::map<std::string, std::string> probeStream(const std::string& path, const std::string& stream,
                                               bool countFrames = false);
std::map<std::string, std::string> probeFormat(const std::string& path);
// Number of streams of a type ("video", "audio") in the file.
int streamCount(const std::string& path, const std::string& type);
// key_frame flags of the video frames in order.
std::vector<int> keyFrames(const std::string& path);

// Decodes all video frames to RGBA bytes; decoderArgs go before -i.
std::vector<uint8_t> decodeRgba(const std::string& path, const std::vector<std::string>& decoderArgs = {});
// Decodes the audio to interleaved float samples at its own rate.
std::vector<float> decodeF32(const std::string& path, int channels);

// PSNR over the RGB channels of one frame.
double psnrRgb(const uint8_t* a, const uint8_t* b, int width, int height);

// Top-level MP4/MOV boxes in file order.
std::vector<std::string> topLevelBoxes(const std::string& path);

// Writes a sine tone with the ffmpeg command.
void makeTone(const std::string& path, double seconds, const std::vector<std::string>& codecArgs,
              int frequency = 440);
// Writes a test video (H.264 in MP4) with the ffmpeg command.
void makeVideo(const std::string& path, double seconds, int fps = 10);

double toDouble(const std::string& text);

}  // namespace MediaTest
