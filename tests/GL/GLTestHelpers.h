// Helpers of the GL tests: a textured full-screen quad, fixtures made with
// the ffmpeg command, independent decoding and pixel comparison.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "GL/GLShader.h"
#include "support/ImageUtil.h"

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

// Picture helpers shared with the other test folders.
using TestUtil::decodeRGBA;
using TestUtil::flipRows;
using TestUtil::makeImage;
using TestUtil::maxDifference;
using TestUtil::psnrRgb;

// Binary16 bits of a float that binary16 holds exactly.
uint16_t toHalf(float value);

// Number of times a text occurs in another.
int countOf(const std::string& text, const std::string& part);

}  // namespace GLTest
