/*
 * Builds typed and bulk reads on a few virtual primitives such as read, so a subclass need supply
 * just the raw byte access. Multi-byte integers pass through readLittleEndian, and the
 * floating-point reads reinterpret the bits of the integer ones, so a short read yields 0 in both.
 */
#include "Audio/InputStream.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Audio/MemoryBlock.h"
#include "Audio/MemoryOutputStream.h"

namespace Orvanta {
namespace Audio {

namespace {

// n little-endian bytes as an unsigned value; false when fewer arrive.
bool readLittleEndian(InputStream& stream, int32_t n, uint64_t* value) {
    uint8_t bytes[8] = {};
    if (stream.read(bytes, n) != n) {
        return false;
    }
    uint64_t result = 0;
    // Starts from the last byte, the most significant: bytes 2C 01 give 0x01, then 0x012C = 300.
    for (int32_t i = n - 1; i >= 0; --i) {
        result = (result << 8) | bytes[i];
    }
    *value = result;
    return true;
}

}  // namespace

char InputStream::readByte() {
    char value = 0;
    return read(&value, 1) == 1 ? value : 0;
}

bool InputStream::readBool() {
    return readByte() != 0;
}

int16_t InputStream::readShort() {
    uint64_t value = 0;
    return readLittleEndian(*this, 2, &value) ? static_cast<int16_t>(value) : 0;
}

int32_t InputStream::readInt() {
    uint64_t value = 0;
    return readLittleEndian(*this, 4, &value) ? static_cast<int32_t>(value) : 0;
}

int64_t InputStream::readInt64() {
    uint64_t value = 0;
    return readLittleEndian(*this, 8, &value) ? static_cast<int64_t>(value) : 0;
}

float InputStream::readFloat() {
    const int32_t bits = readInt();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

double InputStream::readDouble() {
    const int64_t bits = readInt64();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Bytes 82 2C 01 decode to -300: the header holds count 2 and the sign bit, and the magnitude is
// 0x012C. A count above 4 gives 0 with just the header consumed.
int32_t InputStream::readCompressedInt() {
    const auto header = static_cast<uint8_t>(readByte());
    const int32_t count = header & 0x7f;
    if (header == 0 || count > 4) {
        return 0;
    }
    uint64_t magnitude = 0;
    if (count > 0 && !readLittleEndian(*this, count, &magnitude)) {
        return 0;
    }
    // Unsigned arithmetic: the magnitude of INT32_MIN does not fit an int32.
    auto bits = static_cast<uint32_t>(magnitude);
    if (header & 0x80) {
        bits = 0u - bits;
    }
    return static_cast<int32_t>(bits);
}

size_t InputStream::readIntoMemoryBlock(MemoryBlock& block, int64_t maxBytes) {
    // The stream's destructor cuts the block back to the bytes written, after the return value has
    // been computed.
    MemoryOutputStream out(block, true);
    return static_cast<size_t>(out.writeFromInputStream(*this, maxBytes));
}

void InputStream::skipNextBytes(int64_t n) {
    if (n <= 0) {
        return;
    }
    std::vector<char> buffer(static_cast<size_t>(std::min<int64_t>(n, 16384)));
    while (n > 0 && !isExhausted()) {
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, static_cast<int64_t>(buffer.size())));
        const int32_t got = read(buffer.data(), piece);
        // Stops when the stream ends early or fails, so fewer than n bytes may be skipped.
        if (got <= 0) {
            break;
        }
        n -= got;
    }
}

int64_t InputStream::getNumBytesRemaining() {
    const int64_t length = getTotalLength();
    if (length >= 0) {
        return length - getPosition();
    }
    return length;
}

int64_t InputStream::readBytes(void* dest, int64_t n) {
    auto* out = static_cast<char*>(dest);
    int64_t total = 0;
    while (n > 0) {
        // Keeps each piece within the int32_t that read takes.
        const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, 0x70000000));
        const int32_t got = read(out + total, piece);
        if (got < 0) {
            // A failure hides the bytes already copied: the caller gets the negative result, not
            // total.
            return got;
        }
        if (got == 0) {
            break;
        }
        total += got;
        n -= got;
    }
    return total;
}

}  // namespace Audio
}  // namespace Orvanta
