// Helpers of the colour effect tests: a colour chart with alpha, CPU
// references applied per pixel with alpha kept, and the exported symbols
// of the library.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ColorTest {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

using Rgb = std::array<double, 3>;

// Red across, green down, blue mixed, alpha varying; 0 and 255 present in
// every colour channel.
std::vector<uint8_t> chart(int width = kWidth, int height = kHeight);
// Each pixel's colour (0..1) through f, clamped and rounded; alpha kept.
std::vector<uint8_t> mapColors(const std::vector<uint8_t>& rgba, const std::function<Rgb(const Rgb&)>& f);
// Whether every fourth byte of the two buffers agrees.
bool sameAlpha(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
// The YIQ hue turn of the hue effects: the I-Q angle less radians.
Rgb rotateHue(const Rgb& c, double radians);
// mix(grey, c, s) with the luminance weights (0.2125, 0.7154, 0.0721).
Rgb saturate(const Rgb& c, double s);
// Demangled names of the library's exported, defined dynamic symbols.
std::set<std::string> exportedSymbols();

}  // namespace ColorTest
