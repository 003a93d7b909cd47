/*
 * Checks the MD5 class against known digests, against the md5sum program and against itself. The
 * text given to the constructor is the start of the message, init() appends more bytes, and
 * toStr() or getDigest() can be read at any point without closing the message. The random texts
 * come from fixed seeds, so a failure repeats with the same bytes. One test writes its texts to a
 * temporary folder and needs md5sum to be installed.
 */
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TemplateTestUtil.h"
#include "Template/md5.h"
#include "support/TestUtil.h"

using TemplateTest::bytes;
using TemplateTest::randomBytes;

TEST(MD5, Rfc1321TestSuite) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        MD5 md5(c.first);
        EXPECT_EQ(md5.toStr(), c.second) << c.first;
    }
}

TEST(MD5, AgreesWithMd5sumOnRandomTexts) {
    TestUtil::TempDir dir;
    std::mt19937 rng(1321);
    std::vector<size_t> lengths;
    // MD5 works in 64-byte blocks and its padding needs 9 bytes, so the critical lengths are
    // around 55, 56, 64, 119, 120 and 128; 0 to 130 covers them all.
    for (size_t n = 0; n <= 130; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {1000u, 4095u, 4096u, 65537u, 300000u}) {
        lengths.push_back(n);
    }
    std::vector<std::string> texts;
    std::vector<std::string> argv = {"md5sum"};
    for (size_t i = 0; i < lengths.size(); ++i) {
        texts.push_back(randomBytes(rng, lengths[i]));
        std::string path = dir.file("t" + std::to_string(i));
        ASSERT_TRUE(TestUtil::writeFile(path, texts.back()));
        argv.push_back(path);
    }
    auto result = TestUtil::runCommand(argv, 60);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    auto lines = TestUtil::splitLines(result.out);
    ASSERT_EQ(lines.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        MD5 md5(texts[i]);
        // Each output line starts with the 32 hex digits, followed by the file name. Lines come in
        // argument order, which lets index i match texts[i].
        EXPECT_EQ(md5.toStr(), lines[i].substr(0, 32)) << "length " << lengths[i];
    }
}

TEST(MD5, DigestLeavesTheMessageOpenAndRepeats) {
    MD5 md5("ab");
    std::string first = md5.toStr();
    EXPECT_EQ(first, md5.toStr());
    EXPECT_EQ(first, MD5("ab").toStr());
    // After two digests of "ab", adding "c" has to give the digest of "abc", so computing a digest
    // must not alter the running state.
    md5.init(bytes(std::string("c")), 1);
    EXPECT_EQ(md5.toStr(), "900150983cd24fb0d6963f7d28e17f72");

    // Added in chunks across block boundaries.
    std::mt19937 rng(3);
    std::string text = randomBytes(rng, 777);
    MD5 chunks("");
    for (size_t i = 0; i < text.size();) {
        // Chunks are 1 to 100 bytes, capped at what is left, so the loop advances every time.
        size_t n = std::min<size_t>(1 + rng() % 100, text.size() - i);
        chunks.init(bytes(text) + i, n);
        i += n;
    }
    EXPECT_EQ(chunks.toStr(), MD5(text).toStr());
}

TEST(MD5, HexTableAndDigestBytes) {
    EXPECT_EQ(std::string(MD5::HEX_NUMBERS, 16), "0123456789abcdef");
    EXPECT_EQ(MD5::PADDING[0], 0x80);
    for (int i = 1; i < 64; ++i) {
        EXPECT_EQ(MD5::PADDING[i], 0);
    }
    MD5 md5("abc");
    const unsigned char* digest = md5.getDigest();
    // First and last byte of the "abc" digest, 90...72.
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
}
