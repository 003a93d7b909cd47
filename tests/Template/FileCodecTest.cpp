/*
 * Tests how the file codec recognises and decodes plain files, scrambled packs and AES packs. The
 * tests build a pack in memory, write it to the fixture's temporary directory, and then pass its
 * path to the version probe, the decoder or both. Decoding takes the version from the caller and
 * does not depend on the probe, so the two are checked separately, also on damaged input. Success,
 * the whole output and the reported payload length are compared separately because the last two
 * can differ.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "PackWriter.h"
#include "TemplateTestUtil.h"
#include "Template/Decoder.h"
#include "Template/FileAES.h"
#include "Template/FileCodec.h"
#include "support/TestUtil.h"

using TemplateTest::bytes;
using TemplateTest::randomBytes;

namespace {

// The test framework creates a new fixture for each test, so files and random sequences do not
// carry over between tests.
class FileCodecTest : public ::testing::Test {
protected:
    // Reusing a name within a test replaces the earlier file. The check is non-fatal because a
    // fatal assertion cannot be used in a function that returns a value.
    std::string write(const std::string& name, const std::string& data) {
        std::string path = mDir.file(name);
        EXPECT_TRUE(TestUtil::writeFile(path, data));
        return path;
    }

    struct Result {
        bool ok;
        std::string output;  // the whole output
        // Payload length as reported by the codec; it can be smaller than output.size() when bytes
        // follow the payload.
        size_t length;
    };

    // Uses a new codec per call, so no earlier result can leak in. It also checks that a
    // terminating zero follows the data, on failed decodes too.
    static Result decode(FileCodecVersion version, const std::string& path) {
        FileCodec codec(version);
        bool ok = codec.decodePack(path);
        EXPECT_EQ(codec.output()[codec.outputData().size()], '\0');
        return {ok, codec.outputData(), codec.outputLength()};
    }

    TestUtil::TempDir mDir;
    // The fixed seed makes failures repeatable; adding or reordering draws changes the data used
    // later in the same test.
    std::mt19937 mRng{104};
};

}  // namespace

TEST_F(FileCodecTest, PlainFileComesBackByteForByte) {
    // The explicit length 12 keeps the embedded zero: 7 bytes of JSON, the zero and 4 bytes of
    // "tail". Decoding must therefore not stop at the first zero.
    std::string data = std::string("{\"a\":1}\0tail", 12) + randomBytes(mRng, 300);
    std::string path = write("config.json", data);
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPlain);
    Result r = decode(kFileCodecPlain, path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, data);
    EXPECT_EQ(r.length, data.size());
}

TEST_F(FileCodecTest, ScrambledPacksRoundTrip) {
    struct Case {
        uint8_t modulus;
        bool direction;
        uint8_t seed;
    };
    // Direction 0 ignores the modulus, also a modulus of 0.
    const Case cases[] = {{7, true, 0x3C},  {1, true, 0x00},  {255, true, 0x5B},
                          {3, false, 0x91}, {0, false, 0x12}, {2, true, 0xFF}};
    for (const Case& c : cases) {
        // Sizes run from 1 to 500, so the payload is never empty.
        std::string data = randomBytes(mRng, 1 + mRng() % 500);
        PackWriter::ScrambleOptions options;
        options.modulus = c.modulus;
        options.direction = c.direction;
        options.seed = c.seed;
        std::string pack = PackWriter::scrambledPack(data, options);
        // Must be fatal, since substr(76) below throws if the pack is shorter than that.
        ASSERT_EQ(pack.size(), 76 + data.size());
        // Without this, a writer that stored the data unchanged could hide a decoder that does
        // nothing.
        EXPECT_NE(pack.substr(76), data);
        std::string path = write("pack.bin", pack);
        EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPack);
        Result r = decode(kFileCodecPack, path);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.length, data.size());
        // The cast prints the modulus as a number instead of a character.
        EXPECT_EQ(r.output, data) << int(c.modulus) << " " << c.direction;
    }
}

TEST_F(FileCodecTest, ScrambledPackHeaderFaults) {
    std::string data = "{\"type\":1}";
    std::string good = PackWriter::scrambledPack(data);

    // Direction set with modulus 0 cannot be restored.
    PackWriter::ScrambleOptions zeroModulus;
    zeroModulus.modulus = 0;
    zeroModulus.direction = true;
    std::string path = write("p0.bin", PackWriter::scrambledPack(data, zeroModulus));
    // The probe still accepts this header; only decoding rejects the combination.
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPack);
    Result r = decode(kFileCodecPack, path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.length, 0u);

    // Entry count 0 or negative: not a pack.
    for (int32_t count : {0, -3}) {
        PackWriter::ScrambleOptions options;
        options.entryCount = count;
        path = write("count.bin", PackWriter::scrambledPack(data, options));
        EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPlain);
        // Forcing the pack version shows that the decoder rejects the count itself, whatever the
        // probe said.
        EXPECT_FALSE(decode(kFileCodecPack, path).ok);
    }

    // Wrong magic, short header, header without a whole record.
    std::string wrongMagic = good;
    wrongMagic[5] = 'X';
    path = write("magic.bin", wrongMagic);
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPlain);
    EXPECT_FALSE(decode(kFileCodecPack, path).ok);

    path = write("short.bin", good.substr(0, 15));
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPlain);
    EXPECT_FALSE(decode(kFileCodecPack, path).ok);

    // One byte less than the 76 that precede the payload: enough for the probe to report a pack,
    // too little to decode.
    path = write("record.bin", good.substr(0, 75));
    EXPECT_EQ(FileCodec::getFileCodecVersion(path), kFileCodecPack);
    r = decode(kFileCodecPack, path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.output.empty());

    // Missing file: version 0 succeeds with nothing, the packs fail.
    std::string missing = mDir.file("missing.bin");
    EXPECT_EQ(FileCodec::getFileCodecVersion(missing), kFileCodecPlain);
    r = decode(kFileCodecPlain, missing);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.length, 0u);
    EXPECT_FALSE(decode(kFileCodecPack, missing).ok);
    EXPECT_FALSE(decode(kFileCodecAES, missing).ok);
}

TEST_F(FileCodecTest, ScrambledPackPayloadLengths) {
    std::string data = randomBytes(mRng, 64);

    // Several entries: the first record's size, payload right after it.
    PackWriter::ScrambleOptions several;
    several.entryCount = 3;
    several.recordedSize = 40;
    Result r = decode(kFileCodecPack, write("several.bin", PackWriter::scrambledPack(data, several)));
    EXPECT_TRUE(r.ok);
    // The length follows the recorded 40, not the 64 bytes stored. Only those 40 bytes are
    // compared, so the rest of the output is left open.
    EXPECT_EQ(r.length, 40u);
    EXPECT_EQ(r.output.substr(0, 40), data.substr(0, 40));

    // Trailing bytes stay in the output as stored.
    std::string trailing = "TRAILING";
    r = decode(kFileCodecPack, write("trail.bin", PackWriter::scrambledPack(data) + trailing));
    EXPECT_TRUE(r.ok);
    // Here length and output differ: 64 payload bytes are reported, but the output holds 72 with
    // the 8 trailing ones.
    EXPECT_EQ(r.length, data.size());
    EXPECT_EQ(r.output, data + trailing);

    // A payload shorter than recorded: only the bytes present.
    PackWriter::ScrambleOptions longer;
    longer.recordedSize = 1000;
    r = decode(kFileCodecPack, write("short.bin", PackWriter::scrambledPack(data, longer)));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.length, data.size());
    EXPECT_EQ(r.output, data);
}

TEST_F(FileCodecTest, AesPackDecodesOnlyThroughVersion2) {
    for (bool direction : {true, false}) {
        for (int round = 0; round < 8; ++round) {
            // Lengths run from 0 to 199, so empty data and partial cipher blocks can occur.
            std::string data = randomBytes(mRng, mRng() % 200);
            std::string key = randomBytes(mRng, 16);
            // The shift is between 1 and 255, never 0.
            uint8_t shift = static_cast<uint8_t>(1 + mRng() % 255);
            std::string path = write("aes.bin", PackWriter::aesPack(data, bytes(key), shift, direction));
            FileCodecVersion probed = FileCodec::getFileCodecVersion(path);
            // The probe does not report this version, so callers must request it explicitly. The
            // test leaves open which other version it returns.
            EXPECT_NE(probed, kFileCodecAES);
            Result r = decode(kFileCodecAES, path);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.length, data.size());
            EXPECT_EQ(r.output, data);
        }
    }
}

// Takes the cipher text from an independent implementation, so a mistake shared by the pack writer
// and the decoder would still show. The 19 bytes of JSON are padded by 13 to two cipher blocks,
// and the decoder must strip that padding.
TEST_F(FileCodecTest, AesPackAgreesWithOpensslCipherText) {
    std::string data = "{\"fps\":25,\"type\":1}";
    std::string key = randomBytes(mRng, 16);
    std::string plainPath = write("plain.json", data);
    std::string cipherPath = mDir.file("cipher.bin");
    auto result = TestUtil::runCommand({"openssl", "enc", "-aes-128-ecb", "-K", TemplateTest::toHex(key),
                                        "-in", plainPath, "-out", cipherPath},
                                       30);
    // Stops here if the tool failed, as there would be no valid cipher text to read.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string path = write(
        "aes.bin", PackWriter::aesPackOfCipherText(TestUtil::readFile(cipherPath), bytes(key), 0x42, true));
    Result r = decode(kFileCodecAES, path);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.output, data);
}

TEST_F(FileCodecTest, AesPackFaults) {
    std::string key = randomBytes(mRng, 16);
    std::string pack = PackWriter::aesPack("hello", bytes(key), 9, true);

    // Header only, short header, wrong magic.
    for (const std::string& bad :
         {pack.substr(0, 28), pack.substr(0, 20), std::string("QKATB") + pack.substr(5)}) {
        Result r = decode(kFileCodecAES, write("bad.bin", bad));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.output.empty());
        EXPECT_EQ(r.length, 0u);
    }

    // A deciphered padding count above the length is rejected.
    std::string block(16, 'x');
    block[15] = static_cast<char>(200);
    // ECB enciphers blocks independently, so the first 16 bytes alone decipher to the crafted
    // block. Its last byte then serves as the padding count, and 200 exceeds the 16 bytes
    // available.
    std::string raw = PackWriter::aesEcbEncrypt(block, bytes(key)).substr(0, 16);
    EXPECT_FALSE(
        decode(kFileCodecAES, write("pad.bin", PackWriter::aesPackOfCipherText(raw, bytes(key), 9, true)))
            .ok);
}

TEST_F(FileCodecTest, UnknownVersionAndRepeatedDecodes) {
    std::string path = write("config.json", "{\"a\":true}");
    Result r = decode(static_cast<FileCodecVersion>(7), path);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.length, 0u);

    // The second decode replaces the first, also when it fails.
    FileCodec codec(kFileCodecPack);
    std::string pack = write("p.bin", PackWriter::scrambledPack("first result"));
    EXPECT_TRUE(codec.decodePack(pack));
    EXPECT_EQ(codec.outputData(), "first result");
    std::string other = write("q.bin", PackWriter::scrambledPack("second"));
    EXPECT_TRUE(codec.decodePack(other));
    // Reading as a C string shows that the terminator moved: nothing of the longer "first result"
    // may remain after "second".
    EXPECT_EQ(std::string(codec.output()), "second");
    EXPECT_EQ(codec.outputLength(), 6u);
    // This path holds plain JSON, so decoding it as a pack fails and must also clear the previous
    // result.
    EXPECT_FALSE(codec.decodePack(path));
    EXPECT_EQ(codec.outputLength(), 0u);
    EXPECT_TRUE(codec.outputData().empty());
}
