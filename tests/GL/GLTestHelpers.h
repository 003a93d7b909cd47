// Helpers of the GL tests: a textured full-screen quad, fixtures made with
// the ffmpeg command, independent decoding and pixel comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GL/GLShader.h"

namespace GLTest {

// Vertex shader with "position" and "texcoord" attributes and a "flip"
// uniform that turns v around when -1.
extern const char* const kQuadVertex;
// Samples "tex" at the interpolated coordinate, times "scale" (1 unless set).
extern const char* const kTextureFragment;

// Draws a full-screen quad with the shader (used by the call).
void drawQuad(Orvanta::Core::GLShader& shader);
// Draws the texture over the bound destination with a sampling shader.
void drawTexture(Orvanta::Core::GLShader& shader, unsigned int texture, bool flip, float scale = 1.0f);
// Draws the texture into a new width x height RGBA destination and reads it
// back (rows bottom up).
std::vector<uint8_t> sampleTexture(unsigned int texture, int width, int height, bool flip = false,
                                   float scale = 1.0f);

// Runs fn in a forked child on a thread of its own with a current 64 x 64
// context; returns the child's standard output. Fails the test when the
// child does not exit with 0.
std::string inChildWithContext(const std::function<int()>& fn);

// Writes an image with the ffmpeg command from a lavfi source and filters.
void makeImage(const std::string& path, const std::string& source, const std::string& filters);
// Decodes an image or a video to RGBA bytes (top row first) with ffmpeg.
std::vector<uint8_t> decodeRGBA(const std::string& path, const std::vector<std::string>& inputArgs = {});

// Reverses the row order of width x height pixels of bpp bytes.
std::vector<uint8_t> flipRows(const std::vector<uint8_t>& pixels, int width, int height, int bpp);
// Largest difference of two byte buffers of the same size; 256 for sizes
// that differ.
int maxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// PSNR over the RGB channels of two RGBA pictures.
double psnrRgb(const uint8_t* a, const uint8_t* b, int width, int height);

// Binary16 bits of a float that binary16 holds exactly.
uint16_t toHalf(float value);

// Number of times a text occurs in another.
int countOf(const std::string& text, const std::string& part);

}  // namespace GLTest
