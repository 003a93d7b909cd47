/*
 * Turns typed values into bytes and passes them to the virtual write, which a concrete stream
 * supplies. Integers go through one little-endian helper, and floating-point values are
 * reinterpreted as integers of the same width first, so the byte order does not depend on the
 * host. Copying from an input stream uses a fixed stack buffer, piece by piece.
 */
#include "Audio/OutputStream.h"

#include <algorithm>
#include <cstring>

#include "Audio/InputStream.h"
#include "Audio/MemoryBlock.h"
#include "Audio/MemoryOutputStream.h"

namespace Orvanta {
namespace Audio {

namespace {

// Emits the low n bytes, lowest first; n must not exceed 8. With n = 2, 0x0102 is written as 02
// 01.
bool writeLittleEndian(OutputStream& stream, uint64_t value, size_t n) {
    uint8_t bytes[8];
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return stream.write(bytes, n);
}

}  // namespace

bool OutputStream::writeByte(char value) {
    return write(&value, 1);
}

bool OutputStream::writeBool(bool value) {
    return writeByte(value ? 1 : 0);
}

bool OutputStream::writeShort(int16_t value) {
    return writeLittleEndian(*this, static_cast<uint16_t>(value), 2);
}

bool OutputStream::writeInt(int32_t value) {
    return writeLittleEndian(*this, static_cast<uint32_t>(value), 4);
}

bool OutputStream::writeInt64(int64_t value) {
    return writeLittleEndian(*this, static_cast<uint64_t>(value), 8);
}

bool OutputStream::writeFloat(float value) {
    int32_t bits;
    // Copies the bit pattern without converting the number: 1.0f is 0x3F800000 and is written as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof(bits));
    return writeInt(bits);
}

bool OutputStream::writeDouble(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return writeInt64(bits);
}

bool OutputStream::writeRepeatedByte(uint8_t value, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (!writeByte(static_cast<char>(value))) {
            return false;
        }
    }
    return true;
}

bool OutputStream::writeCompressedInt(int32_t value) {
    // Unsigned arithmetic: the magnitude of INT32_MIN does not fit an int32.
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        magnitude = 0u - magnitude;
    }
    uint8_t data[5];
    uint8_t count = 0;
    // Zero skips the loop and is written as the single header byte 0. For -300 the magnitude is
    // 0x12C, so the bytes are 82 2C 01.
    while (magnitude > 0) {
        data[++count] = static_cast<uint8_t>(magnitude);
        magnitude >>= 8;
    }
    data[0] = static_cast<uint8_t>(count | (value < 0 ? 0x80 : 0));
    return write(data, count + 1u);
}

int64_t OutputStream::writeFromInputStream(InputStream& source, int64_t maxBytes) {
    if (maxBytes < 0) {
        maxBytes = INT64_MAX;
    }
    char buffer[8192];
    int64_t written = 0;
    while (written < maxBytes) {
        // A limit of 10000 gives pieces of at most 8192 and then 1808 bytes when the reads are
        // full.
        const auto piece = static_cast<int32_t>(std::min<int64_t>(maxBytes - written, sizeof(buffer)));
        const int32_t got = source.read(buffer, piece);
        // A piece whose write fails is not counted, although it has already been read from the
        // source.
        if (got <= 0 || !write(buffer, static_cast<size_t>(got))) {
            break;
        }
        written += got;
    }
    return written;
}

OutputStream& operator<<(OutputStream& stream, const MemoryBlock& block) {
    if (block.getSize() > 0) {
        stream.write(block.getData(), block.getSize());
    }
    return stream;
}

OutputStream& operator<<(OutputStream& stream, const MemoryOutputStream& data) {
    if (data.getDataSize() > 0) {
        stream.write(data.getData(), data.getDataSize());
    }
    return stream;
}

}  // namespace Audio
}  // namespace Orvanta
