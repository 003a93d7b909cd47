/*
 * Writes bytes into a growable block or a fixed buffer; mTarget is null in the fixed case. Writes
 * reserve room through prepareToWrite, which advances mPosition and raises mSize, the count of
 * bytes written. The block may be larger than mSize, so an external one must be trimmed by flush
 * or the destructor before its owner relies on its size.
 */
#include "Audio/MemoryOutputStream.h"

#include <algorithm>
#include <cstring>

#include "Audio/InputStream.h"

namespace Orvanta {
namespace Audio {

MemoryOutputStream::MemoryOutputStream(size_t initialSize) : mTarget(&mOwnBlock) {
    mOwnBlock.setSize(initialSize, false);
}

MemoryOutputStream::MemoryOutputStream(MemoryBlock& destination, bool appendToExisting) : mTarget(&destination) {
    if (appendToExisting) {
        mPosition = mSize = destination.getSize();
    }
}

MemoryOutputStream::MemoryOutputStream(void* buffer, size_t capacity)
    : mFixedBuffer(buffer), mFixedCapacity(capacity) {}

MemoryOutputStream::~MemoryOutputStream() {
    trimExternalBlockSize();
}

void MemoryOutputStream::trimExternalBlockSize() {
    if (mTarget && mTarget != &mOwnBlock) {
        mTarget->setSize(mSize, false);
    }
}

char* MemoryOutputStream::prepareToWrite(size_t n) {
    if (n > SIZE_MAX - mPosition) {
        return nullptr;
    }
    const size_t needed = mPosition + n;
    char* data = nullptr;
    if (mTarget) {
        // Growing at equality too leaves a spare byte for the 0 that getData adds.
        if (needed >= mTarget->getSize()) {
            const size_t extra = needed <= 2097153 ? needed / 2 : 1048576;
            if (extra + 32 > SIZE_MAX - needed) {
                return nullptr;
            }
            // Adding 32 before rounding down to a multiple of 32 keeps at least needed + extra
            // bytes. For needed = 100, extra is 50 and 182 becomes 160.
            mTarget->ensureSize((needed + extra + 32) & ~static_cast<size_t>(31), false);
        }
        data = static_cast<char*>(mTarget->getData());
    } else {
        if (needed > mFixedCapacity) {
            return nullptr;
        }
        data = static_cast<char*>(mFixedBuffer);
    }
    char* at = data + mPosition;
    mPosition = needed;
    // Overwriting earlier bytes keeps the size: after 10 bytes, setPosition(4) and 2 more, the
    // position is 6 and the size 10.
    mSize = std::max(mSize, needed);
    return at;
}

bool MemoryOutputStream::write(const void* data, size_t n) {
    if (n == 0) {
        return true;
    }
    char* at = prepareToWrite(n);
    if (!at) {
        return false;
    }
    std::memcpy(at, data, n);
    return true;
}

bool MemoryOutputStream::writeRepeatedByte(uint8_t value, size_t n) {
    if (n == 0) {
        return true;
    }
    char* at = prepareToWrite(n);
    if (!at) {
        return false;
    }
    std::memset(at, value, n);
    return true;
}

int64_t MemoryOutputStream::writeFromInputStream(InputStream& source, int64_t maxBytes) {
    const int64_t remaining = source.getNumBytesRemaining();
    if (remaining > 0) {
        if (maxBytes < 0 || maxBytes > remaining) {
            // Limiting the count to what is left lets the block be sized once instead of in steps.
            maxBytes = remaining;
        }
        if (mTarget && static_cast<uint64_t>(maxBytes) < SIZE_MAX - mTarget->getSize()) {
            preallocate(mTarget->getSize() + static_cast<size_t>(maxBytes));
        }
    }
    return OutputStream::writeFromInputStream(source, maxBytes);
}

bool MemoryOutputStream::setPosition(int64_t position) {
    if (position > static_cast<int64_t>(mSize)) {
        return false;
    }
    mPosition = position < 0 ? 0 : static_cast<size_t>(position);
    return true;
}

const void* MemoryOutputStream::getData() const {
    if (!mTarget) {
        return mFixedBuffer;
    }
    if (mTarget->getSize() > mSize) {
        (*mTarget)[mSize] = 0;
    }
    return mTarget->getData();
}

MemoryBlock MemoryOutputStream::getMemoryBlock() const {
    return MemoryBlock(getData(), mSize);
}

void MemoryOutputStream::reset() {
    // The storage is kept for reuse; an external block still shrinks to 0 bytes at the next flush
    // if nothing is written first.
    mPosition = 0;
    mSize = 0;
}

void MemoryOutputStream::preallocate(size_t n) {
    if (mTarget && n < SIZE_MAX) {
        mTarget->ensureSize(n + 1, false);
    }
}

}  // namespace Audio
}  // namespace Orvanta
