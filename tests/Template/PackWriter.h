// Test-only writers of scrambled and AES packs, with the same fixed choices
// as the readers.
#pragma once

#include <cstdint>
#include <string>

namespace PackWriter {

struct ScrambleOptions {
    uint8_t modulus = 7;
    bool direction = true;
    uint8_t seed = 0x3C;
    int32_t entryCount = 1;
    std::string name = "config.json";
    // The size written into the record; negative means the data's size.
    long long recordedSize = -1;
};

// Header, one scrambled record and the scrambled payload.
std::string scrambledPack(const std::string& data, const ScrambleOptions& options = ScrambleOptions());

// AES-128-ECB of the data with PKCS#5 padding.
std::string aesEcbEncrypt(const std::string& plain, const unsigned char key[16]);

// Header with the stored key bytes, then the ciphertext of the data.
std::string aesPack(const std::string& data, const unsigned char key[16], uint8_t shift, bool direction);
// The same header before a ciphertext given as is.
std::string aesPackOfCipherText(const std::string& cipherText, const unsigned char key[16], uint8_t shift,
                                bool direction);

}  // namespace PackWriter
