// Helpers of the effect tests: the warnings a piece of loading logs, the
// ffmpeg test picture, CPU references of the Gaussian blur and a small
// effect on the indexed-parameter base registered as "TEST_General".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Effects/Common/GeneralEffectBase.h"
#include "support/GLTestFixture.h"
#include "support/ImageUtil.h"

namespace EffectsTest {

// Runs body in a child process and returns the warning lines it logged.
std::vector<std::string> warningsOf(const std::function<void()>& body);
// The same for the error lines.
std::vector<std::string> errorsOf(const std::function<void()>& body);

// The example templates' folder of the source tree.
std::string examplesDir();

// The first frame of ffmpeg's testsrc2 at the size, RGBA, top row first.
std::vector<uint8_t> testPicture(int width, int height);

// over laid on under with straight colours (source-over), rounded to bytes.
TestUtil::Rgba straightOver(const TestUtil::Rgba& under, const TestUtil::Rgba& over);

// Normalised weights w[0..radius] of a Gaussian of sigma, in double.
std::vector<double> gaussianWeights(double sigma, int radius);
// The blur of the effect on the CPU: both passes over alpha-weighted
// colour, the vertical one stored in 8 bits as the intermediate texture
// is, one division at the end; edges clamped.
std::vector<uint8_t> referenceBlur(const std::vector<uint8_t>& rgba, int width, int height, double sigma,
                                   int radius);

// The edge-preserving blur of the bilateral effects at one pixel: the
// (2k + 1)^2 neighbours (edges clamped) weighted by the Gaussian of sigma 10
// of the offsets and 0.39894 exp(-0.5 |d|^2 / 0.01) / 0.1 of the colour
// difference, scaled by the inverse of its peak; the mean rgb.
std::array<double, 3> bilateralPixel(const TestUtil::FloatImage& image, int x, int y, int k);

// Binds parameters 1 and 2 and reads them as a float and a colour.
class TestGeneralEffect : public Orvanta::Core::GeneralEffectBase {
public:
    explicit TestGeneralEffect(Orvanta::Core::RenderLayer* layer) : GeneralEffectBase(layer, "TEST_General") {}
    TestGeneralEffect(const TestGeneralEffect& other) : GeneralEffectBase(other) { TestGeneralEffect::loadParams(); }

    Orvanta::Core::GeneralEffectParam1* first = nullptr;
    Orvanta::Core::GeneralEffectParam1* second = nullptr;

protected:
    void loadParams() override {
        first = bindParam(1);
        second = bindParam(2);
    }
};

}  // namespace EffectsTest
