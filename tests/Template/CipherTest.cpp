/*
 * Checks the AES-128 functions against published example vectors, the openssl program and the ECB
 * encryptor of PackWriter. The ECB, CBC and CTR functions work in place, so the tests hand them a
 * mutable copy of the text and compare that buffer afterwards as hex. CBC and CTR carry their
 * running state in ctx.Iv, so a context must be given its vector again before it starts on another
 * message. The padded decrypt returns a buffer of its own, which decryptPadded copies into strings
 * and frees.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "PackWriter.h"
#include "TemplateTestUtil.h"
#include "Template/aes.h"
#include "support/TestUtil.h"

using TemplateTest::bytes;
using TemplateTest::fromHex;
using TemplateTest::randomBytes;
using TemplateTest::toHex;

namespace {

const std::string kSpKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
// The four plain blocks of the SP 800-38A examples.
const std::string kSpPlain = fromHex(
    "6bc1bee22e409f96e93d7e117393172a"
    "ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef"
    "f69f2445df4f9b17ad2b417be66c3710");

// Takes data by value, so the blocks are deciphered in a copy. Padding is not removed, and a tail
// shorter than 16 bytes comes back as it was: with 40 bytes the loop runs at 0 and 16 and leaves
// the last 8.
std::string ecbDecryptBlocks(const std::string& key, std::string data) {
    AES_ctx ctx;
    AES_init_ctx(&ctx, bytes(key));
    for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        AES_ECB_decrypt(&ctx, reinterpret_cast<uint8_t*>(&data[i]));
    }
    return data;
}

// Runs openssl enc on a file and returns the output file's bytes.
std::string openssl(const std::vector<std::string>& args, const std::string& input,
                    const TestUtil::TempDir& dir) {
    // The two file names are fixed, so a later call with the same dir overwrites the files of the
    // one before. That works because the output is read back before returning.
    std::string in = dir.file("in.bin");
    std::string out = dir.file("out.bin");
    EXPECT_TRUE(TestUtil::writeFile(in, input));
    std::vector<std::string> argv = {"openssl", "enc"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.insert(argv.end(), {"-in", in, "-out", out});
    auto result = TestUtil::runCommand(argv, 30);
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value. After a failure the code goes on and returns whatever the output file
    // yields.
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return TestUtil::readFile(out);
}

// With ok false both strings stay empty. whole is as long as the cipher text, so tests can also
// look at the bytes behind the reported plain text.
struct Decrypted {
    bool ok = false;
    std::string plain;  // the reported plain bytes
    std::string whole;  // the whole returned buffer
};

Decrypted decryptPadded(const std::string& cipherText, const std::string& key) {
    Decrypted result;
    // A marker that can't be mistaken for a real count, as the inputs here are at most 112 bytes
    // long.
    uint64_t count = 12345;
    uint8_t* buffer =
        AES_ECB_PKCS5Padding_Decrypt_Ex(bytes(cipherText), cipherText.size(), bytes(key), &count);
    if (!buffer) {
        EXPECT_EQ(count, 12345u) << "no count is written on rejection";
        return result;
    }
    result.ok = true;
    result.plain.assign(reinterpret_cast<char*>(buffer), count);
    // Reads as many bytes as the cipher text has, so the returned buffer must be at least that
    // long, even for a length that is no multiple of 16.
    result.whole.assign(reinterpret_cast<char*>(buffer), cipherText.size());
    // The buffer belongs to the caller and is released with free, not delete; both strings above
    // already hold copies.
    free(buffer);
    return result;
}

}  // namespace

TEST(AES, KeyExpansionMatchesFips197) {
    AES_ctx ctx;
    AES_init_ctx(&ctx, bytes(kSpKey));
    // The round keys lie end to end, 16 bytes each: offset 0 is the key itself, 16 the first
    // derived key and 160 the tenth and last.
    std::string roundKeys(reinterpret_cast<char*>(ctx.RoundKey), AES_keyExpSize);
    EXPECT_EQ(toHex(roundKeys.substr(0, 16)), "2b7e151628aed2a6abf7158809cf4f3c");
    EXPECT_EQ(toHex(roundKeys.substr(16, 16)), "a0fafe1788542cb123a339392a6c7605");
    EXPECT_EQ(toHex(roundKeys.substr(160, 16)), "d014f9a8c9ee2589e13f0cc8b6630ca6");
}

TEST(AES, InverseCipherMatchesFips197Example) {
    std::string key = fromHex("000102030405060708090a0b0c0d0e0f");
    std::string plain = ecbDecryptBlocks(key, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"));
    EXPECT_EQ(toHex(plain), "00112233445566778899aabbccddeeff");
}

TEST(AES, EcbDecryptMatchesSp80038a) {
    std::string cipherText = fromHex(
        "3ad77bb40d7a3660a89ecaf32466ef97"
        "f5d3d58503b9699de785895a96fdbaaf"
        "43b1cd7f598ece23881b00e3ed030688"
        "7b0c785e27e8ad3f8223207104725dd4");
    EXPECT_EQ(toHex(ecbDecryptBlocks(kSpKey, cipherText)), toHex(kSpPlain));
}

TEST(AES, CbcMatchesSp80038aAndKeepsLastBlockAsVector) {
    std::string iv = fromHex("000102030405060708090a0b0c0d0e0f");
    std::string expected =
        "7649abac8119b246cee98e9b12e9197d"
        "5086cb9b507219ee95db113a917678b2"
        "73bed6b8e3c1743b7116e69e22229516"
        "3ff1caa1681fac09120eca307586e1a7";
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, bytes(kSpKey), bytes(iv));
    std::string buffer = kSpPlain;
    AES_CBC_encrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
    EXPECT_EQ(toHex(buffer), expected);
    // expected is hex text, two characters a byte, so position 96 is byte 48, the start of the
    // fourth and last cipher block.
    EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(ctx.Iv), 16)), expected.substr(96));

    // Encryption left the last cipher block in ctx.Iv. Without this reset the first block would
    // decrypt wrongly, while the other three would still come out right.
    AES_ctx_set_iv(&ctx, bytes(iv));
    AES_CBC_decrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
    EXPECT_EQ(toHex(buffer), toHex(kSpPlain));
    // The vector left after decrypting is again the last cipher block, not the plain one, although
    // the buffer was overwritten in place.
    EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(ctx.Iv), 16)), expected.substr(96));
}

TEST(AES, CtrMatchesSp80038aInOneCallAndInChunks) {
    std::string counter = fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    std::string expected =
        "874d6191b620e3261bef6864990db6ce"
        "9806f66b7970fdff8617187bb9fffdff"
        "5ae4df3edbd5d35e5b4f09020db03eab"
        "1e031dda2fbe03d1792170a0f3009cee";
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, bytes(kSpKey), bytes(counter));
    std::string buffer = kSpPlain;
    AES_CTR_xcrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
    EXPECT_EQ(toHex(buffer), expected);

    // Block-sized calls continue the counter.
    AES_ctx_set_iv(&ctx, bytes(counter));
    buffer = kSpPlain;
    // Four calls of one whole block each; the result matches the single call only if ctx.Iv moves
    // on by one for each block.
    for (size_t i = 0; i < buffer.size(); i += 16) {
        AES_CTR_xcrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[i]), 16);
    }
    EXPECT_EQ(toHex(buffer), expected);
}

TEST(AES, CtrCounterCarriesAcrossBytes) {
    // Counter ...00ff ff ff: the increment carries into the higher bytes.
    std::string counter = fromHex("000000000000000000000000ffffffff");
    std::string key = fromHex("000102030405060708090a0b0c0d0e0f");
    TestUtil::TempDir dir;
    std::mt19937 rng(7);
    std::string plain = randomBytes(rng, 40);
    std::string reference = openssl({"-aes-128-ctr", "-K", toHex(key), "-iv", toHex(counter)}, plain, dir);
    AES_ctx ctx;
    AES_init_ctx_iv(&ctx, bytes(key), bytes(counter));
    std::string buffer = plain;
    AES_CTR_xcrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
    EXPECT_EQ(toHex(buffer), toHex(reference));
    // 40 bytes use three counter values, the last for just 8 bytes. Three steps from ffffffff give
    // 100000000, 100000001 and 100000002, so a partial block costs a full step.
    EXPECT_EQ(toHex(std::string(reinterpret_cast<char*>(ctx.Iv), 16)), "00000000000000000000000100000002");
}

TEST(AES, PaddedDecryptOfOpensslCipherTexts) {
    TestUtil::TempDir dir;
    std::mt19937 rng(20240501);
    for (size_t length = 0; length <= 100; ++length) {
        std::string key = randomBytes(rng, 16);
        std::string plain = randomBytes(rng, length);
        std::string cipherText = openssl({"-aes-128-ecb", "-K", toHex(key)}, plain, dir);
        // Padding adds 1 to 16 bytes: 15 plain bytes give 16, but 16 give 32, and an empty text
        // gives one block of padding.
        ASSERT_EQ(cipherText.size(), (length / 16 + 1) * 16) << length;
        Decrypted result = decryptPadded(cipherText, key);
        ASSERT_TRUE(result.ok) << length;
        EXPECT_EQ(toHex(result.plain), toHex(plain)) << length;
        // The padding bytes are cleared.
        EXPECT_EQ(result.whole.substr(length), std::string(cipherText.size() - length, '\0')) << length;
    }
}

TEST(AES, CbcAndCtrAgreeWithOpensslOnRandomInputs) {
    TestUtil::TempDir dir;
    std::mt19937 rng(99);
    for (int round = 0; round < 12; ++round) {
        std::string key = randomBytes(rng, 16);
        std::string iv = randomBytes(rng, 16);
        size_t blocks = 1 + rng() % 6;
        std::string plain = randomBytes(rng, blocks * 16);
        // AES_CBC_encrypt_buffer adds no padding, so openssl must not either, and the plain text
        // has to be whole blocks.
        std::string cbc = openssl({"-aes-128-cbc", "-nopad", "-K", toHex(key), "-iv", toHex(iv)}, plain, dir);
        AES_ctx ctx;
        AES_init_ctx_iv(&ctx, bytes(key), bytes(iv));
        std::string buffer = plain;
        AES_CBC_encrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
        EXPECT_EQ(toHex(buffer), toHex(cbc));
        AES_ctx_set_iv(&ctx, bytes(iv));
        AES_CBC_decrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
        EXPECT_EQ(toHex(buffer), toHex(plain));

        // CTR needs no padding, so lengths from 1 to 90 bytes are tried. The key schedule in ctx
        // is kept and just the vector is set again.
        std::string odd = randomBytes(rng, 1 + rng() % 90);
        std::string ctr = openssl({"-aes-128-ctr", "-K", toHex(key), "-iv", toHex(iv)}, odd, dir);
        AES_ctx_set_iv(&ctx, bytes(iv));
        buffer = odd;
        AES_CTR_xcrypt_buffer(&ctx, reinterpret_cast<uint8_t*>(&buffer[0]), buffer.size());
        EXPECT_EQ(toHex(buffer), toHex(ctr));
    }
}

TEST(AES, PaddedDecryptEdgeCases) {
    std::mt19937 rng(5);
    std::string key = randomBytes(rng, 16);

    // 20 plain bytes: 32 bytes with a padding count of 12.
    std::string plain20 = randomBytes(rng, 20);
    Decrypted twenty = decryptPadded(PackWriter::aesEcbEncrypt(plain20, bytes(key)), key);
    ASSERT_TRUE(twenty.ok);
    EXPECT_EQ(twenty.plain, plain20);

    // 16 plain bytes carry a whole block of padding.
    std::string plain16 = randomBytes(rng, 16);
    std::string cipher16 = PackWriter::aesEcbEncrypt(plain16, bytes(key));
    ASSERT_EQ(cipher16.size(), 32u);
    Decrypted sixteen = decryptPadded(cipher16, key);
    ASSERT_TRUE(sixteen.ok);
    EXPECT_EQ(sixteen.plain, plain16);

    // Empty input: rejected, count untouched.
    EXPECT_FALSE(decryptPadded("", key).ok);
    uint8_t dummy = 0;
    // A null count pointer must be accepted on the rejection path too.
    EXPECT_EQ(AES_ECB_PKCS5Padding_Decrypt_Ex(&dummy, 0, bytes(key), nullptr), nullptr);

    // 21 bytes: the first block is deciphered, the tail stays and its last
    // byte (3) is the padding count.
    std::string block = randomBytes(rng, 16);
    // The encryptor appends a padding block; the first 16 bytes are the cipher text of block
    // alone.
    std::string encryptedBlock = PackWriter::aesEcbEncrypt(block, bytes(key)).substr(0, 16);
    std::string tail = std::string("\x11\x22\x33\x44", 4) + "\x03";
    Decrypted odd = decryptPadded(encryptedBlock + tail, key);
    ASSERT_TRUE(odd.ok);
    // 16 + 5 bytes less the count of 3 leave 18: the deciphered block and the tail bytes 11 and
    // 22. Bytes 18 to 20 are cleared.
    EXPECT_EQ(odd.plain, block + tail.substr(0, 2));
    EXPECT_EQ(odd.whole.substr(18), std::string(3, '\0'));

    // A padding count above the length is rejected; 0 removes nothing.
    std::string countByte = block;
    // As the last plain byte this reads as a count of 255, more than the 16 bytes present.
    countByte[15] = static_cast<char>(0xff);
    std::string rawFF = PackWriter::aesEcbEncrypt(countByte, bytes(key)).substr(0, 16);
    EXPECT_FALSE(decryptPadded(rawFF, key).ok);
    countByte[15] = 0;
    std::string raw0 = PackWriter::aesEcbEncrypt(countByte, bytes(key)).substr(0, 16);
    Decrypted zero = decryptPadded(raw0, key);
    ASSERT_TRUE(zero.ok);
    // With a count of 0 the result is all 16 bytes, the zero byte included.
    EXPECT_EQ(zero.plain, countByte);

    // Without the count pointer the buffer is still returned.
    uint8_t* buffer = AES_ECB_PKCS5Padding_Decrypt(bytes(cipher16), cipher16.size(), bytes(key));
    ASSERT_NE(buffer, nullptr);
    // Compares just the first 16 of 32 bytes; without a count the caller has to know the plain
    // length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 16), plain16);
    free(buffer);
}
