// Shared by the package effect tests: an edit track fixture with a blue
// full-frame track in a group, pixel checks against straight-alpha "over",
// and the engine's logged errors.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EditTestTracks.h"
#include "support/PackageFixtures.h"

namespace EditFixtures {

struct Colour {
    double r, g, b, a;
};

inline Colour of(Rgba c, double opacity = 1) {
    return {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0 * opacity};
}

// top "over" bottom, straight alpha.
inline Colour over(Colour top, Colour bottom) {
    const double a = top.a + bottom.a * (1 - top.a);
    if (a <= 0) {
        return {0, 0, 0, 0};
    }
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

// The first pixel more than tolerance (of 255) away from want(x, y), else "".
std::string firstOther(const std::vector<uint8_t>& pixels, int width,
                       const std::function<Colour(int, int)>& want, int tolerance = 2);
inline std::string firstOther(const std::vector<uint8_t>& pixels, int width, Colour want, int tolerance = 2) {
    return firstOther(
        pixels, width, [want](int, int) { return want; }, tolerance);
}

using TestUtil::errorsIn;

class PackageEffectTest : public EditTrackTest {
protected:
    // A kSize track of the colour shown from 0 for 10 s in a group of the
    // root composite.
    TestRenderTrack* groupedTrack(Rgba colour);
    // The root composite's picture after one edit draw.
    std::vector<uint8_t> drawn();

    TestUtil::TempDir mDir;
};

}  // namespace EditFixtures
