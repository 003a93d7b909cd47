// Reader of AES packs: magic (6), direction flag (1), stored key bytes (16),
// shift byte (1), version (int32 LE, 2), then the AES-128-ECB ciphertext of
// the PKCS#5-padded file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class FileAES {
public:
    static constexpr size_t kHeaderSize = 28;
    static constexpr size_t kDirectionOffset = 6;
    static constexpr size_t kKeyOffset = 7;
    static constexpr size_t kKeySize = 16;
    static constexpr size_t kShiftOffset = 23;
    static constexpr size_t kVersionOffset = 24;

    // Each key byte is its stored byte moved by the shift byte xor this mask.
    static constexpr uint8_t kKeyMask = 0xC3;

    // On failure out and length are left as they were.
    bool decodePack(const std::string& path, std::string& out, size_t& length);

    static uint8_t keyShiftAmount(uint8_t shift) { return static_cast<uint8_t>(shift ^ kKeyMask); }
    // Stored bytes move up with the direction flag set, down without it.
    static void deriveKey(const unsigned char stored[kKeySize], uint8_t shift, bool direction,
                          unsigned char key[kKeySize]);
};
