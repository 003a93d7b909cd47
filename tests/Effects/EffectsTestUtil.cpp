/*
 * Gives the effect tests their shared inputs and references: log messages caught from a child
 * process, a test picture made by ffmpeg, and a Gaussian blur computed on the CPU. Failures of the
 * child or of ffmpeg are reported as non-fatal test failures, after which the helper still returns
 * what it got.
 */
#include "EffectsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Composition/RenderEffectManager.h"
#include "support/TestUtil.h"

DN_REGISTER_EFFECT(TestGeneralEffectHelper, "TEST_General", EffectsTest::TestGeneralEffect)

namespace EffectsTest {

namespace {

std::vector<std::string> messagesOf(const char* level, const std::function<void()>& body) {
    // The body runs in a child so that its whole standard output can be captured; changes it makes
    // to variables stay there.
    TestUtil::ChildResult result = TestUtil::runInChild([&] {
        body();
        // Log text still in the stdio buffer could be lost when the child ends.
        fflush(stdout);
        return 0;
    });
    EXPECT_TRUE(result.exited) << result.err;
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    std::vector<std::string> warnings;
    for (const std::string& message : TestUtil::logMessages(result.out)) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test.
        if (message.rfind(level, 0) == 0) {
            warnings.push_back(message);
        }
    }
    return warnings;
}

}  // namespace

std::vector<std::string> warningsOf(const std::function<void()>& body) {
    return messagesOf("WARN", body);
}

std::vector<std::string> errorsOf(const std::function<void()>& body) {
    return messagesOf("ERROR", body);
}

std::string examplesDir() {
    // The test data folder is the source tree's "tests/data".
    std::string root = ORVANTA_TEST_DATA_DIR;
    // Cuts a fixed number of characters, so the path must end in exactly this suffix, without a
    // trailing slash.
    root.resize(root.size() - std::strlen("/tests/data"));
    return root + "/examples/templates";
}

std::vector<uint8_t> testPicture(int width, int height) {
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
        // Only the centre and one side are stored, so the other weights count twice in the sum.
        // Sigma 1 and radius 1 give 0.452 and 0.274, and 0.452 + 2 * 0.274 = 1.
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
    // Blurring premultiplied colour keeps the hidden colour of transparent pixels out of their
    // neighbours; the division by alpha comes after the second pass.
    TestUtil::FloatImage source = TestUtil::FloatImage::fromBytes(rgba, width, height).premultiplied();
    // The intermediate texture holds 8 bits a channel.
    std::vector<uint8_t> stored = source.convolved(kernel, false).toBytes();
    TestUtil::FloatImage middle = TestUtil::FloatImage::fromBytes(stored, width, height);
    return middle.convolved(kernel, true).unpremultiplied().toBytes();
}

}  // namespace EffectsTest
