/*
 * Serves reads from a memory window over another stream, [mBufferedStart, mBufferedEnd), and
 * refills it when the position leaves it or nears its end. setPosition only records the new
 * position; ensureBuffered later moves the source if the window does not cover it. Continuing a
 * window relies on the source still standing where the last refill left it, so nothing else should
 * read or move the source meanwhile.
 */
#include "Audio/BufferedInputStream.h"

#include <algorithm>
#include <cstring>

namespace Orvanta {
namespace Audio {

namespace {

int32_t bufferSizeFor(int32_t requested, InputStream* source) {
    // At least 256 bytes, unless the source is known to be shorter: a length of 60 gives 60 and a
    // length of 10 gives 32. A negative length leaves the request as it is.
    requested = std::max(requested, 256);
    const int64_t length = source->getTotalLength();
    if (length >= 0 && length < requested) {
        return std::max(static_cast<int32_t>(length), 32);
    }
    return requested;
}

}  // namespace

// The source must not be null, as its length and position are read here. mBufferedEnd starts at 0,
// so the window is empty and the first read fills it.
BufferedInputStream::BufferedInputStream(InputStream* source, int32_t bufferSize, bool ownsSource)
    : mSource(source),
      mOwnsSource(ownsSource),
      mBufferSize(bufferSizeFor(bufferSize, source)),
      mPosition(source->getPosition()),
      mBufferedStart(mPosition),
      mBuffer(static_cast<size_t>(mBufferSize)) {}

BufferedInputStream::BufferedInputStream(InputStream& source, int32_t bufferSize)
    : BufferedInputStream(&source, bufferSize, false) {}

BufferedInputStream::~BufferedInputStream() {
    if (mOwnsSource) {
        delete mSource;
    }
}

bool BufferedInputStream::isExhausted() {
    return mPosition >= mBufferedEnd && mSource->isExhausted();
}

bool BufferedInputStream::setPosition(int64_t position) {
    mPosition = std::max<int64_t>(position, 0);
    return true;
}

char BufferedInputStream::peekByte() {
    // A return of 0 can also be a real zero byte; isExhausted tells the two apart at the end of
    // the stream.
    if (!ensureBuffered() || mPosition < mBufferedStart || mPosition >= mBufferedEnd) {
        return 0;
    }
    return mBuffer[static_cast<size_t>(mPosition - mBufferedStart)];
}

bool BufferedInputStream::ensureBuffered() {
    if (mPosition >= mBufferedStart && mPosition < mBufferedEnd - mKeepTail) {
        return true;
    }
    int64_t valid = 0;
    if (mPosition >= std::max(mBufferedStart, mBufferedEnd - mKeepTail) && mPosition < mBufferedEnd) {
        // Keep the tail from the position on and read after it.
        const int64_t kept = mBufferedEnd - mPosition;
        // The ranges can overlap, hence memmove. With a full 256-byte window from 0 and position
        // 200, 56 bytes move to the front, 200 more are read behind them and the window becomes
        // [200, 456).
        std::memmove(mBuffer.data(), mBuffer.data() + (mPosition - mBufferedStart), static_cast<size_t>(kept));
        mBufferedStart = mPosition;
        const int32_t got = mSource->read(mBuffer.data() + kept, mBufferSize - static_cast<int32_t>(kept));
        if (got < 0) {
            return false;
        }
        mBufferedEnd += got;
        valid = kept + got;
    } else {
        mBufferedStart = mPosition;
        if (!mSource->setPosition(mBufferedStart)) {
            return false;
        }
        const int32_t got = mSource->read(mBuffer.data(), mBufferSize);
        if (got < 0) {
            return false;
        }
        mBufferedEnd = mBufferedStart + got;
        valid = got;
    }
    std::fill(mBuffer.begin() + valid, mBuffer.end(), 0);
    return true;
}

int32_t BufferedInputStream::read(void* dest, int32_t n) {
    if (n <= 0) {
        return 0;
    }
    auto* out = static_cast<char*>(dest);
    // Requests wholly inside the window are copied without touching the source.
    if (mPosition >= mBufferedStart && mPosition + n <= mBufferedEnd) {
        std::memcpy(out, mBuffer.data() + (mPosition - mBufferedStart), static_cast<size_t>(n));
        mPosition += n;
        return n;
    }
    if (mPosition < mBufferedStart || mPosition >= mBufferedEnd) {
        if (!ensureBuffered()) {
            return 0;
        }
    }
    int32_t done = 0;
    while (n > 0) {
        const int64_t available =
            mPosition >= mBufferedStart && mPosition < mBufferedEnd ? mBufferedEnd - mPosition : 0;
        const auto take = static_cast<int32_t>(std::min<int64_t>(n, available));
        if (take > 0) {
            std::memcpy(out + done, mBuffer.data() + (mPosition - mBufferedStart), static_cast<size_t>(take));
            mPosition += take;
            done += take;
            n -= take;
        }
        if (n == 0) {
            break;
        }
        // The window is used up here. A 300-byte read from 0 with a 256-byte buffer takes 256
        // bytes, refills from 256 and takes 44 more; a stream that ends earlier gives a short
        // count.
        if (!ensureBuffered() || mPosition >= mBufferedEnd || isExhausted()) {
            break;
        }
    }
    return done;
}

}  // namespace Audio
}  // namespace Orvanta
