/*
 * Backs the package effect tests by comparing a read-back picture pixel by pixel with the colours
 * a test expects, and by setting up and drawing the grouped full-frame track that such a picture
 * shows.
 */
#include "PackageEffectFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>

#include "Manager/RenderManager.h"
#include "QKDNTrackGroup.h"
#include "support/GLTestFixture.h"

namespace EditFixtures {

std::string firstOther(const std::vector<uint8_t>& pixels, int width,
                       const std::function<Colour(int, int)>& want, int tolerance) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const int x = static_cast<int>(i / 4) % width;
        const int y = static_cast<int>(i / 4) / width;
        const Colour c = want(x, y);
        // Expected channels run from 0 to 1 and are scaled without rounding: 0.5 becomes 127.5, so
        // a tolerance of 2 accepts 126 to 129.
        const double w[4] = {c.r * 255, c.g * 255, c.b * 255, c.a * 255};
        for (size_t k = 0; k < 4; ++k) {
            // Where full transparency is wanted the colour cannot be seen, so only alpha is
            // compared.
            if (k < 3 && c.a == 0) {
                continue;
            }
            if (std::fabs(pixels[i + k] - w[k]) > tolerance) {
                return "pixel (" + std::to_string(x) + "," + std::to_string(y) + ") is " +
                       std::to_string(pixels[i]) + "," + std::to_string(pixels[i + 1]) + "," +
                       std::to_string(pixels[i + 2]) + "," + std::to_string(pixels[i + 3]) + ", want " +
                       std::to_string(w[0]) + "," + std::to_string(w[1]) + "," + std::to_string(w[2]) + "," +
                       std::to_string(w[3]);
            }
        }
    }
    // An empty picture must not pass as a match, since the loop above never ran.
    return pixels.empty() ? "no pixels" : "";
}

TestRenderTrack* PackageEffectTest::groupedTrack(Rgba colour) {
    TestRenderTrack* track = addTrack(kSize, kSize, colour);
    track->setDuration(10);
    mInternal->addGroupAtIndex(-1)->addTrack(track, 0);
    return track;
}

std::vector<uint8_t> PackageEffectTest::drawn() {
    mEdit->draw();
    return TestUtil::readTextureRGBA(mInternal->render()->readTexture(), kSize, kSize);
}

}  // namespace EditFixtures
