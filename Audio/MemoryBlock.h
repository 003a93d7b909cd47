// A growable block of bytes that owns its storage. Allocation failures
// throw std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Orvanta {
namespace Audio {

class MemoryBlock {
public:
    MemoryBlock() = default;
    // Zero-filled when asked, else uninitialised.
    MemoryBlock(size_t size, bool zeroed);
    MemoryBlock(const MemoryBlock& other);
    // Copies n bytes; uninitialised when src is null.
    MemoryBlock(const void* src, size_t n);
    MemoryBlock(MemoryBlock&& other) noexcept;
    ~MemoryBlock();

    MemoryBlock& operator=(const MemoryBlock& other);
    // Takes the other's storage and hands this block's former storage to it.
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;

    bool operator==(const MemoryBlock& other) const { return matches(other.mData, other.mSize); }
    bool operator!=(const MemoryBlock& other) const { return !(*this == other); }
    // Same size and bytes.
    bool matches(const void* data, size_t n) const;

    void* getData() noexcept { return mData; }
    const void* getData() const noexcept { return mData; }
    size_t getSize() const noexcept { return mSize; }
    uint8_t& operator[](size_t index) noexcept { return mData[index]; }
    uint8_t operator[](size_t index) const noexcept { return mData[index]; }

    // 0 releases everything; otherwise the existing bytes are kept.
    void setSize(size_t n, bool zeroNewSpace = false);
    // Grows only.
    void ensureSize(size_t n, bool zeroNewSpace = false);
    void reset();
    void swapWith(MemoryBlock& other) noexcept;
    void fillWith(uint8_t value);

    void append(const void* src, size_t n);
    // n = 0 leaves the block unchanged.
    void replaceWith(const void* src, size_t n);
    // position is clamped to the size.
    void insert(const void* src, size_t n, size_t position);
    void removeSection(size_t start, size_t count);

    // Block bytes from offset on receive the source's bytes; a negative
    // offset skips that many source bytes. Cut at the block's end.
    void copyFrom(const void* src, int32_t offset, size_t n);
    // n bytes of the block from offset on; bytes outside the block are 0.
    void copyTo(void* dst, int32_t offset, size_t n) const;

    // Bits counted from the least significant bit of byte 0 upwards; at most
    // 32 bits, stopping at the block's end.
    int32_t getBitRange(size_t bitStart, size_t numBits) const;
    void setBitRange(size_t bitStart, size_t numBits, int32_t value);

private:
    uint8_t* mData = nullptr;
    size_t mSize = 0;
};

}  // namespace Audio
}  // namespace Orvanta
