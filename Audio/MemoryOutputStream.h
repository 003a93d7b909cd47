// An output stream into memory: its own block, a caller's block or a fixed
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/MemoryBlock.h"
#include "Audio/OutputStream.h"

namespace Orvanta {
namespace Audio {

class MemoryOutputStream : public OutputStream {
public:
    // Writes into its own block, sized to initialSize.
    explicit MemoryOutputStream(size_t initialSize);
    // Writes into the caller's block, from its end when appending, else
    // from 0; the block is cut to the bytes written by flush() and the
    // destructor.
    MemoryOutputStream(MemoryBlock& destination, bool appendToExisting);
    // Writes into a fixed buffer of that capacity.
    MemoryOutputStream(void* buffer, size_t capacity);
    ~MemoryOutputStream() override;

    void flush() override { trimExternalBlockSize(); }
    // False past the bytes written.
    bool setPosition(int64_t position) override;
    int64_t getPosition() override { return static_cast<int64_t>(mPosition); }
    bool write(const void* data, size_t n) override;
    bool writeRepeatedByte(uint8_t value, size_t n) override;
    int64_t writeFromInputStream(InputStream& source, int64_t maxBytes) override;

    // The data written; in a block a 0 byte follows when there is room.
    const void* getData() const;
    size_t getDataSize() const { return mSize; }
    // A copy of the bytes written.
    MemoryBlock getMemoryBlock() const;
    void reset();
    void preallocate(size_t n);

private:
    // Room for n more bytes at the position: the old position, or null.
    char* prepareToWrite(size_t n);
    void trimExternalBlockSize();

    MemoryBlock* mTarget = nullptr;
    MemoryBlock mOwnBlock;
    void* mFixedBuffer = nullptr;
    size_t mPosition = 0;
    size_t mSize = 0;
    size_t mFixedCapacity = 0;
};

}  // namespace Audio
}  // namespace Orvanta
