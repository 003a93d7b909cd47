// A writable byte stream; typed values are written little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanta {
namespace Audio {

class InputStream;
class MemoryBlock;
class MemoryOutputStream;

class OutputStream {
public:
    OutputStream() = default;
    virtual ~OutputStream() = default;
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    virtual void flush() = 0;
    virtual bool setPosition(int64_t position) = 0;
    virtual int64_t getPosition() = 0;
    virtual bool write(const void* data, size_t n) = 0;

    virtual bool writeByte(char value);
    virtual bool writeBool(bool value);
    virtual bool writeShort(int16_t value);
    virtual bool writeInt(int32_t value);
    virtual bool writeInt64(int64_t value);
    virtual bool writeFloat(float value);
    virtual bool writeDouble(double value);
    // n single bytes; false at the first failure.
    virtual bool writeRepeatedByte(uint8_t value, size_t n);
    // A header byte (count of magnitude bytes, 0x80 for negative values)
    // followed by the magnitude in the fewest little-endian bytes.
    virtual bool writeCompressedInt(int32_t value);
    // Copies up to maxBytes (negative: all) from the source; the bytes
    // written.
    virtual int64_t writeFromInputStream(InputStream& source, int64_t maxBytes);
};

OutputStream& operator<<(OutputStream& stream, const MemoryBlock& block);
OutputStream& operator<<(OutputStream& stream, const MemoryOutputStream& data);

}  // namespace Audio
}  // namespace Orvanta
