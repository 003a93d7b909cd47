/*
 * Serves reads by copying from a memory range and advancing a position. mData points either at the
 * caller's bytes or into mOwnCopy, and read, setPosition and skipNextBytes keep mPosition between
 * 0 and mLength.
 */
#include "Audio/MemoryInputStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Orvanta {
namespace Audio {

MemoryInputStream::MemoryInputStream(const void* data, size_t size, bool keepInternalCopy)
    : mData(data), mLength(size) {
    if (keepInternalCopy) {
        mOwnCopy = MemoryBlock(data, size);
        mData = mOwnCopy.getData();
    }
}

MemoryInputStream::MemoryInputStream(const MemoryBlock& block, bool keepInternalCopy)
    : MemoryInputStream(block.getData(), block.getSize(), keepInternalCopy) {}

MemoryInputStream::MemoryInputStream(MemoryBlock&& block) : mOwnCopy(std::move(block)) {
    // Taken from mOwnCopy, since the move has left block empty.
    mData = mOwnCopy.getData();
    mLength = mOwnCopy.getSize();
}

int32_t MemoryInputStream::read(void* dest, int32_t n) {
    if (n <= 0 || mPosition >= mLength) {
        return 0;
    }
    const size_t count = std::min(static_cast<size_t>(n), mLength - mPosition);
    std::memcpy(dest, static_cast<const char*>(mData) + mPosition, count);
    mPosition += count;
    return static_cast<int32_t>(count);
}

bool MemoryInputStream::setPosition(int64_t position) {
    mPosition = position < 0 ? 0 : std::min(static_cast<size_t>(position), mLength);
    return true;
}

void MemoryInputStream::skipNextBytes(int64_t n) {
    if (n > 0) {
        // The subtraction cannot wrap, because mPosition never exceeds mLength; a longer skip
        // stops at the end.
        const size_t step = std::min(static_cast<size_t>(n), mLength - mPosition);
        mPosition += step;
    }
}

}  // namespace Audio
}  // namespace Orvanta
