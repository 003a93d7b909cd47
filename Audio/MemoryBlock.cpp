/*
 * Manages a realloc-backed byte array whose size is exactly the number of bytes held, with no
 * spare capacity. Size changes go through setSize, and the order matters: append and insert grow
 * the block before placing bytes, while removeSection shifts bytes before shrinking it. An empty
 * block has a null pointer, hence the size checks around the memory calls. The copy and bit
 * operations clip to the block and leave its size alone.
 */
#include "Audio/MemoryBlock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Orvanta {
namespace Audio {

namespace {

uint8_t* reallocate(uint8_t* data, size_t n) {
    auto* result = static_cast<uint8_t*>(std::realloc(data, n));
    // Throwing here leaves the block's pointer and size as they were, since realloc keeps the old
    // storage on failure.
    if (!result) {
        throw std::bad_alloc();
    }
    return result;
}

}  // namespace

MemoryBlock::MemoryBlock(size_t size, bool zeroed) {
    setSize(size, zeroed);
}

MemoryBlock::MemoryBlock(const MemoryBlock& other) : MemoryBlock(other.mData, other.mSize) {}

MemoryBlock::MemoryBlock(const void* src, size_t n) {
    setSize(n, false);
    if (src && n > 0) {
        std::memcpy(mData, src, n);
    }
}

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept : mData(other.mData), mSize(other.mSize) {
    other.mData = nullptr;
    other.mSize = 0;
}

MemoryBlock::~MemoryBlock() {
    std::free(mData);
}

MemoryBlock& MemoryBlock::operator=(const MemoryBlock& other) {
    if (this != &other) {
        setSize(other.mSize, false);
        if (mSize > 0) {
            std::memcpy(mData, other.mData, mSize);
        }
    }
    return *this;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    swapWith(other);
    return *this;
}

bool MemoryBlock::matches(const void* data, size_t n) const {
    return mSize == n && (n == 0 || std::memcmp(mData, data, n) == 0);
}

void MemoryBlock::setSize(size_t n, bool zeroNewSpace) {
    if (n == mSize) {
        return;
    }
    // realloc with size 0 may return null, which reallocate would take for a failure.
    if (n == 0) {
        reset();
        return;
    }
    mData = reallocate(mData, n);
    if (zeroNewSpace && n > mSize) {
        std::memset(mData + mSize, 0, n - mSize);
    }
    mSize = n;
}

void MemoryBlock::ensureSize(size_t n, bool zeroNewSpace) {
    if (n > mSize) {
        setSize(n, zeroNewSpace);
    }
}

void MemoryBlock::reset() {
    std::free(mData);
    mData = nullptr;
    mSize = 0;
}

void MemoryBlock::swapWith(MemoryBlock& other) noexcept {
    std::swap(mData, other.mData);
    std::swap(mSize, other.mSize);
}

void MemoryBlock::fillWith(uint8_t value) {
    if (mSize > 0) {
        std::memset(mData, value, mSize);
    }
}

void MemoryBlock::append(const void* src, size_t n) {
    if (n == 0) {
        return;
    }
    // Without this test the sum could wrap, and setSize would shrink the block.
    if (n > SIZE_MAX - mSize) {
        throw std::bad_alloc();
    }
    const size_t old = mSize;
    setSize(mSize + n, false);
    std::memcpy(mData + old, src, n);
}

void MemoryBlock::replaceWith(const void* src, size_t n) {
    if (n > 0) {
        setSize(n, false);
        std::memcpy(mData, src, n);
    }
}

void MemoryBlock::insert(const void* src, size_t n, size_t position) {
    if (n == 0) {
        return;
    }
    if (n > SIZE_MAX - mSize) {
        throw std::bad_alloc();
    }
    position = std::min(position, mSize);
    const size_t tail = mSize - position;
    setSize(mSize + n, false);
    // The tail moves first, because the new bytes land where it was, and the two ranges can
    // overlap. Inserting 2 bytes at 3 in a block of 5 moves bytes 3 and 4 to 5 and 6.
    std::memmove(mData + position + n, mData + position, tail);
    std::memcpy(mData + position, src, n);
}

void MemoryBlock::removeSection(size_t start, size_t count) {
    // A section starting past the end removes nothing (it must not grow the
    // block).
    if (start >= mSize) {
        return;
    }
    if (count >= mSize - start) {
        setSize(start, false);
    } else if (count > 0) {
        // With size 10, start 2 and count 3, the 5 bytes from 5 on move to 2, then the size drops
        // to 7.
        std::memmove(mData + start, mData + start + count, mSize - start - count);
        setSize(mSize - count, false);
    }
}

void MemoryBlock::copyFrom(const void* src, int32_t offset, size_t n) {
    const auto* source = static_cast<const uint8_t*>(src);
    if (offset < 0) {
        // Widened before negating, because -INT32_MIN does not fit an int32_t. Offset -2 with n =
        // 5 drops 2 source bytes and copies 3 to the block's start.
        const size_t skip = static_cast<size_t>(-static_cast<int64_t>(offset));
        if (n <= skip) {
            return;
        }
        source += skip;
        n -= skip;
        offset = 0;
    }
    const size_t start = static_cast<size_t>(offset);
    if (start >= mSize) {
        return;
    }
    n = std::min(n, mSize - start);
    if (n > 0) {
        std::memcpy(mData + start, source, n);
    }
}

// Fills dst in up to three parts. For a 4-byte block, offset -2 and n = 8 give 2 zeros, the 4
// bytes, then 2 zeros.
void MemoryBlock::copyTo(void* dst, int32_t offset, size_t n) const {
    auto* dest = static_cast<uint8_t*>(dst);
    if (offset < 0) {
        const size_t lead = std::min(n, static_cast<size_t>(-static_cast<int64_t>(offset)));
        std::memset(dest, 0, lead);
        dest += lead;
        n -= lead;
        offset = 0;
    }
    const size_t start = static_cast<size_t>(offset);
    const size_t available = start < mSize ? std::min(n, mSize - start) : 0;
    if (available > 0) {
        std::memcpy(dest, mData + start, available);
    }
    if (n > available) {
        std::memset(dest + available, 0, n - available);
    }
}

// Takes up to 8 bits per byte, lowest first. For bytes C0 01, the 4 bits from bit 6 are 3 from the
// first byte and 1 shifted up by 2 from the second, giving 7. Bits past the end read as 0.
int32_t MemoryBlock::getBitRange(size_t bitStart, size_t numBits) const {
    numBits = std::min<size_t>(numBits, 32);
    uint32_t result = 0;
    size_t byte = bitStart >> 3;
    size_t offsetInByte = bitStart & 7;
    size_t bitsSoFar = 0;
    while (numBits > 0 && byte < mSize) {
        const size_t bitsThisTime = std::min(numBits, 8 - offsetInByte);
        const uint32_t mask = (1u << bitsThisTime) - 1u;
        result |= ((static_cast<uint32_t>(mData[byte]) >> offsetInByte) & mask) << bitsSoFar;
        bitsSoFar += bitsThisTime;
        numBits -= bitsThisTime;
        ++byte;
        offsetInByte = 0;
    }
    return static_cast<int32_t>(result);
}

void MemoryBlock::setBitRange(size_t bitStart, size_t numBits, int32_t value) {
    numBits = std::min<size_t>(numBits, 32);
    auto bits = static_cast<uint32_t>(value);
    size_t byte = bitStart >> 3;
    size_t offsetInByte = bitStart & 7;
    while (numBits > 0 && byte < mSize) {
        const size_t bitsThisTime = std::min(numBits, 8 - offsetInByte);
        const uint32_t mask = ((1u << bitsThisTime) - 1u) << offsetInByte;
        // The mask keeps neighbouring bits unchanged. Writing 7 into 4 bits from bit 6 sets the
        // top 2 bits of byte 0, and the remaining 1 goes to byte 1.
        mData[byte] = static_cast<uint8_t>((mData[byte] & ~mask) | ((bits << offsetInByte) & mask));
        bits >>= bitsThisTime;
        numBits -= bitsThisTime;
        ++byte;
        offsetInByte = 0;
    }
}

}  // namespace Audio
}  // namespace Orvanta
