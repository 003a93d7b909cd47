// Reader of scrambled packs: a 16-byte header, one 60-byte entry record and
// the payload, every byte of record and payload moved by a per-file shift.
//
// Header: magic (6), modulus (1), reserved (1), entry count (int32 LE),
// direction flag (1), seed (1), reserved (2).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PackFileEntry {
    char name[52];
    uint32_t size;   // payload length
    int32_t offset;  // 16 + 60 * entry count
};
static_assert(sizeof(PackFileEntry) == 60, "entry record is 60 bytes");

class Decoder {
public:
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kEntrySize = 60;
    static constexpr size_t kModulusOffset = 6;
    static constexpr size_t kCountOffset = 8;
    static constexpr size_t kDirectionOffset = 12;
    static constexpr size_t kSeedOffset = 13;
    static constexpr size_t kEntrySizeOffset = 52;
    static constexpr size_t kEntryPayloadOffset = 56;

    // The shift amount is the seed xor this mask.
    static constexpr uint8_t kShiftMask = 0x5A;

    enum class Region { Record, Payload };

    // True for a readable file of at least 16 bytes with the magic and an
    // entry count above 0.
    static bool validatePack(const std::string& path);

    // On failure out and length are left as they were.
    bool decodePack(const std::string& path, std::string& out, size_t& length);

    static uint8_t shiftAmount(uint8_t seed) { return static_cast<uint8_t>(seed ^ kShiftMask); }
    // Whether the stored byte at index of region is restored by adding the
    // shift (else by subtracting). Payload bytes are added, record bytes
    // subtracted; with the direction flag, indices that are multiples of
    // the modulus take the other operation.
    static bool restoresByAdding(bool direction, uint8_t modulus, size_t index, Region region);
    static uint8_t restoreByte(uint8_t stored, uint8_t shift, bool direction, uint8_t modulus, size_t index,
                               Region region);

    static uint32_t readUInt32(const unsigned char* p);

private:
    unsigned char mHeader[kHeaderSize] = {};
    unsigned char mEntry[kEntrySize] = {};
    uint8_t mShift = 0;
};
