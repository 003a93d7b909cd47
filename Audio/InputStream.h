// A readable byte stream; typed values are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanta {
namespace Audio {

class MemoryBlock;

class InputStream {
public:
    InputStream() = default;
    virtual ~InputStream() = default;
    InputStream(const InputStream&) = delete;
    InputStream& operator=(const InputStream&) = delete;

    // Negative when not known.
    virtual int64_t getTotalLength() = 0;
    virtual bool isExhausted() = 0;
    // Up to n bytes; the number read.
    virtual int32_t read(void* dest, int32_t n) = 0;

    // 0 (or false) when too few bytes are left; what is left is consumed.
    virtual char readByte();
    virtual bool readBool();
    virtual int16_t readShort();
    virtual int32_t readInt();
    virtual int64_t readInt64();
    virtual float readFloat();
    virtual double readDouble();
    // A header byte (count of magnitude bytes, 0x80 for negative values)
    // followed by the magnitude.
    virtual int32_t readCompressedInt();
    // Appends up to maxBytes (negative: all) to the block; the bytes added.
    virtual size_t readIntoMemoryBlock(MemoryBlock& block, int64_t maxBytes = -1);

    virtual int64_t getPosition() = 0;
    virtual bool setPosition(int64_t position) = 0;
    virtual void skipNextBytes(int64_t n);

    // Length - position, or the negative length as is.
    int64_t getNumBytesRemaining();
    // Reads a 64-bit count in pieces; the total, or a negative result as is.
    int64_t readBytes(void* dest, int64_t n);
};

}  // namespace Audio
}  // namespace Orvanta
