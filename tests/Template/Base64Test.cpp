#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "TemplateTestUtil.h"
#include "Template/base64.h"
#include "support/TestUtil.h"

using TemplateTest::randomBytes;

namespace {

struct Decoded {
    unsigned int result;
    std::string bytes;  // the output buffer, whole
};

// Decodes into a buffer of exactly 3 * (L / 4) + 1 bytes (plus none), so
// the sanitizer sees any write past it; the buffer starts filled with 0xAA.
Decoded decode(const std::string& text) {
    size_t size = 3 * (text.size() / 4) + 1;
    std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
    memset(out.get(), 0xAA, size);
    Decoded d;
    d.result = base64_decode(text.data(), static_cast<unsigned int>(text.size()), out.get());
    d.bytes.assign(reinterpret_cast<char*>(out.get()), size);
    return d;
}

}  // namespace

TEST(Base64, Rfc4648Vectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& c : cases) {
        Decoded d = decode(c.second);
        EXPECT_EQ(d.result, c.first.size()) << c.second;
        EXPECT_EQ(d.bytes.substr(0, d.result), c.first) << c.second;
        EXPECT_EQ(d.bytes[d.result], '\0') << c.second;
    }
}

TEST(Base64, AgreesWithCoreutilsOnRandomBytes) {
    TestUtil::TempDir dir;
    std::mt19937 rng(4648);
    for (size_t length = 0; length <= 120; ++length) {
        std::string data = randomBytes(rng, length == 120 ? 5000 : length);
        std::string path = dir.file("data.bin");
        ASSERT_TRUE(TestUtil::writeFile(path, data));
        auto result = TestUtil::runCommand({"base64", "-w", "0", path}, 30);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        Decoded d = decode(result.out);
        ASSERT_EQ(d.result, data.size()) << result.out;
        EXPECT_EQ(d.bytes.substr(0, d.result), data);
        EXPECT_EQ(d.bytes[d.result], '\0');
    }
}

TEST(Base64, EdgeCases) {
    // Groups with padding.
    EXPECT_EQ(decode("QQ==").result, 1u);
    EXPECT_EQ(decode("QUI=").result, 2u);
    EXPECT_EQ(decode("QUJD").result, 3u);

    // The first "=" ends the text; what follows is not looked at.
    Decoded early = decode("QQ=!!!!!");
    EXPECT_EQ(early.result, 1u);
    EXPECT_EQ(early.bytes.substr(0, 2), std::string("A\0", 2));

    // A length that is not a multiple of 4 leaves the output untouched.
    Decoded three = decode("QUJ");
    EXPECT_EQ(three.result, 0u);
    EXPECT_EQ(static_cast<unsigned char>(three.bytes[0]), 0xAA);

    // A line break or another character outside the alphabet gives 0.
    EXPECT_EQ(decode("QU\nJ").result, 0u);
    EXPECT_EQ(decode("QUJ-").result, 0u);
    EXPECT_EQ(decode("QUJ_").result, 0u);
    EXPECT_EQ(decode(std::string("QU\xC3\xA9", 4)).result, 0u);
    // Bytes already written stay; no terminating NUL is added.
    Decoded bad = decode("QUJDRE*=");
    EXPECT_EQ(bad.result, 0u);
    EXPECT_EQ(bad.bytes.substr(0, 4), "ABCD");
    EXPECT_EQ(static_cast<unsigned char>(bad.bytes[4]), 0xAA);

    // Empty text and a leading "=": a NUL as the first byte.
    unsigned char one = 0xAA;
    EXPECT_EQ(base64_decode("", 0, &one), 0u);
    EXPECT_EQ(one, 0);
    Decoded leading = decode("=QUJ");
    EXPECT_EQ(leading.result, 0u);
    EXPECT_EQ(leading.bytes[0], '\0');

    // Leftover bits are dropped even when they are not zero: "QR==" and
    // "QQ==" both give "A".
    Decoded nonZero = decode("QR==");
    EXPECT_EQ(nonZero.result, 1u);
    EXPECT_EQ(nonZero.bytes[0], 'A');
}
