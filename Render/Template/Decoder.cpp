/*
 * Reads a pack made of a header, one record and a payload, and undoes the byte shift on the last
 * two. decodePack takes shift, modulus and direction from the header, restores the record to learn
 * the payload length, then restores the payload, while validatePack stops at the header.
 */
#include "Decoder.h"

#include <fstream>
#include <iterator>

#include "FileCodec.h"

// Little-endian; casting before shifting keeps a high top byte from overflowing a signed int.
uint32_t Decoder::readUInt32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Decoder::restoresByAdding(bool direction, uint8_t modulus, size_t index, Region region) {
    bool add = region == Region::Payload;
    // With modulus 3, payload bytes 0, 3 and 6 are subtracted and the rest added; record bytes do
    // the reverse. The zero test prevents a division by zero.
    if (direction && modulus != 0 && index % modulus == 0) {
        add = !add;
    }
    return add;
}

uint8_t Decoder::restoreByte(uint8_t stored, uint8_t shift, bool direction, uint8_t modulus, size_t index,
                             Region region) {
    if (restoresByAdding(direction, modulus, index, region)) {
        // Wraps modulo 256, so 250 plus a shift of 10 gives 4.
        return static_cast<uint8_t>(stored + shift);
    }
    return static_cast<uint8_t>(stored - shift);
}

bool Decoder::validatePack(const std::string& path) {
    std::ifstream in;
    unsigned char header[kHeaderSize];
    if (!openPack(path, in, header, kHeaderSize)) {
        return false;
    }
    return static_cast<int32_t>(readUInt32(header + kCountOffset)) > 0;
}

bool Decoder::decodePack(const std::string& path, std::string& out, size_t& length) {
    std::ifstream in;
    if (!openPack(path, in, mHeader, kHeaderSize)) {
        return false;
    }
    uint8_t modulus = mHeader[kModulusOffset];
    bool direction = mHeader[kDirectionOffset] != 0;
    // A count with its top bit set turns negative and is rejected like zero.
    if (static_cast<int32_t>(readUInt32(mHeader + kCountOffset)) <= 0 || (direction && modulus == 0)) {
        return false;
    }
    mShift = shiftAmount(mHeader[kSeedOffset]);

    if (!in.read(reinterpret_cast<char*>(mEntry), kEntrySize)) {
        return false;
    }
    for (size_t i = 0; i < kEntrySize; ++i) {
        mEntry[i] = restoreByte(mEntry[i], mShift, direction, modulus, i, Region::Record);
    }
    size_t payloadLength = readUInt32(mEntry + kEntrySizeOffset);

    std::string payload((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();

    // A payload shorter than its record says is restored as far as it goes.
    size_t restored = payloadLength < payload.size() ? payloadLength : payload.size();
    // The index restarts at 0 here instead of continuing from the record.
    for (size_t i = 0; i < restored; ++i) {
        payload[i] = static_cast<char>(
            restoreByte(static_cast<uint8_t>(payload[i]), mShift, direction, modulus, i, Region::Payload));
    }
    // Bytes beyond the recorded length stay in out as stored, so out can be longer than length.
    out.swap(payload);
    length = restored;
    return true;
}
