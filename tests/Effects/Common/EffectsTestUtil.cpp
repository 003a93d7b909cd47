/*
 * Runs test bodies and ffmpeg in child processes and works out expected pixels on the CPU for
 * effect tests to compare with. The two log helpers share one routine, which runs a body in a
 * child, splits its output into messages and keeps those of one level. The blur reference takes
 * its kernel from the Gaussian weights, while the source-over and bilateral references stand
 * alone. A failed child is reported through EXPECT, so the caller still gets a result, possibly
 * empty, and goes on.
 */
#include "EffectsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Composition/RenderEffectManager.h"
#include "support/BlendReference.h"
#include "support/TestUtil.h"

DN_REGISTER_EFFECT(TestGeneralEffectHelper, "TEST_General", EffectsTest::TestGeneralEffect)

namespace EffectsTest {

namespace {

// What the body changes in memory stays in the child; only its captured output comes back. The
// level is matched as a prefix, so a message that merely contains "WARN" further on is dropped.
std::vector<std::string> messagesOf(const char* level, const std::function<void()>& body) {
    TestUtil::ChildResult result = TestUtil::runInChild([&] {
        body();
        // Captured output is usually buffered, so it is flushed before the child ends; otherwise
        // the last messages could be missing from result.out.
        fflush(stdout);
        return 0;
    });
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::vector<std::string> warnings;
    for (const std::string& message : TestUtil::logMessages(result.out)) {
        if (message.rfind(level, 0) == 0) {
            warnings.push_back(message);
        }
    }
    return warnings;
}

}  // namespace

TestUtil::Rgba straightOver(const TestUtil::Rgba& under, const TestUtil::Rgba& over) {
    BlendReference::Rgba b, s;
    for (int k = 0; k < 4; ++k) {
        b[k] = under[k] / 255.0;
        s[k] = over[k] / 255.0;
    }
    const BlendReference::Rgba o = BlendReference::composite(0, b, s);
    TestUtil::Rgba out;
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<int>(std::lround(o[k] * 255));
    }
    return out;
}

std::vector<std::string> warningsOf(const std::function<void()>& body) {
    return messagesOf("WARN", body);
}

std::vector<std::string> errorsOf(const std::function<void()>& body) {
    return messagesOf("ERROR", body);
}

std::string examplesDir() {
    // The test data folder is the source tree's "tests/data".
    std::string root = ORVANTA_TEST_DATA_DIR;
    // Cuts the 11 characters of "/tests/data" off the end: "/src/tests/data" becomes "/src". The
    // path has to end in exactly that text, without a trailing slash.
    root.resize(root.size() - std::strlen("/tests/data"));
    return root + "/examples/templates";
}

std::vector<uint8_t> testPicture(int width, int height) {
    // Raw RGBA on standard output has no header, so the captured bytes are the pixels themselves,
    // 4096 of them for 32 x 32.
    TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
         "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) + ":rate=1", "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgba", "-"},
        60);
    EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
    std::vector<uint8_t> pixels(result.out.begin(), result.out.end());
    EXPECT_EQ(pixels.size(), static_cast<size_t>(width) * height * 4);
    return pixels;
}

std::vector<double> gaussianWeights(double sigma, int radius) {
    std::vector<double> weights(static_cast<size_t>(radius) + 1);
    double sum = 0;
    for (int i = 0; i <= radius; ++i) {
        weights[static_cast<size_t>(i)] = std::exp(-double(i) * i / (2 * sigma * sigma));
        // Only one half of the symmetric kernel is stored, so a weight off the centre counts
        // twice. Raw weights 1 and 0.5 sum to 2 and become 0.5 and 0.25, and 0.5 + 2 * 0.25 is 1
        // again.
        sum += i == 0 ? weights[0] : 2 * weights[static_cast<size_t>(i)];
    }
    for (double& w : weights) {
        w /= sum;
    }
    return weights;
}

std::vector<uint8_t> referenceBlur(const std::vector<uint8_t>& rgba, int width, int height, double sigma,
                                   int radius) {
    const std::vector<double> kernel = gaussianWeights(sigma, radius);
    TestUtil::FloatImage source = TestUtil::FloatImage::fromBytes(rgba, width, height).premultiplied();
    // The intermediate texture holds 8 bits a channel.
    std::vector<uint8_t> stored = source.convolved(kernel, false).toBytes();
    TestUtil::FloatImage middle = TestUtil::FloatImage::fromBytes(stored, width, height);
    // The stored bytes are still premultiplied, so they are not premultiplied again here; alpha is
    // divided out once, after the second pass.
    return middle.convolved(kernel, true).unpremultiplied().toBytes();
}

std::array<double, 3> bilateralPixel(const TestUtil::FloatImage& image, int x, int y, int k) {
    auto density = [](double v, double sigma) { return 0.39894 * std::exp(-0.5 * v * v / (sigma * sigma)) / sigma; };
    const double bZ = 1 / density(0, 0.1);
    double sum[3] = {0, 0, 0}, z = 0;
    for (int i = -k; i <= k; ++i) {
        for (int j = -k; j <= k; ++j) {
            double d2 = 0;
            for (int c = 0; c < 3; ++c) {
                const double d = image.clamped(x + i, y + j, c) - image.at(x, y, c);
                d2 += d * d;
            }
            // Multiplying by bZ cancels the 0.39894 / 0.1, which leaves a colour weight of 1 for
            // equal colours and about 0.61 for a squared difference of 0.01. The centre pixel has
            // no difference and so a positive weight, which keeps z above zero for the division.
            const double f = 0.39894 * std::exp(-0.5 * d2 / 0.01) / 0.1 * bZ * density(i, 10) * density(j, 10);
            z += f;
            for (int c = 0; c < 3; ++c) {
                sum[c] += f * image.clamped(x + i, y + j, c);
            }
        }
    }
    return {sum[0] / z, sum[1] / z, sum[2] / z};
}

}  // namespace EffectsTest
