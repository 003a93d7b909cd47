/*
 * Serves each requested block by reading the wrapped reader at the current position, then moving
 * that position on. The position and the looping flag are atomics: a block loads both near its
 * start, works on local copies and stores the new position at its end.
 */
#include "Audio/AudioReaderSource.h"

#include <algorithm>

namespace Orvanta {
namespace Audio {

namespace {

// a mod n in [0, n) for n > 0.
int64_t wrap(int64_t a, int64_t n) {
    // The remainder takes the sign of a, so a negative one is shifted up: -3 with n = 10 gives r =
    // -3 and returns 7.
    const int64_t r = a % n;
    return r < 0 ? r + n : r;
}

}  // namespace

AudioReaderSource::AudioReaderSource(AudioReader* reader, bool ownsReader)
    : mReader(reader), mOwnsReader(ownsReader) {}

AudioReaderSource::~AudioReaderSource() {
    if (mOwnsReader) {
        delete mReader;
    }
}

void AudioReaderSource::setNextReadPosition(int64_t position) {
    mNextReadPosition.store(position);
}

int64_t AudioReaderSource::getNextReadPosition() const {
    const int64_t position = mNextReadPosition.load();
    const int64_t length = getTotalLength();
    if (mLooping.load() && length > 0) {
        return wrap(position, length);
    }
    return position;
}

int64_t AudioReaderSource::getTotalLength() const {
    return mReader ? mReader->length() : 0;
}

void AudioReaderSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    if (info.sampleCount <= 0) {
        return;
    }
    if (!mReader) {
        info.clearActiveBufferRegion();
        return;
    }
    const int64_t position = mNextReadPosition.load();
    const int64_t length = mReader->length();
    // Without looping the position runs on past the end. An empty reader also comes here, since
    // wrap would divide by zero.
    if (!mLooping.load() || length <= 0) {
        mReader->read(info.output, info.outputOffset, info.sampleCount, position, true, true);
        mNextReadPosition.store(position + info.sampleCount);
        return;
    }
    // Wraps as often as the block needs.
    int64_t start = wrap(position, length);
    int32_t offset = info.outputOffset;
    int32_t remaining = info.sampleCount;
    while (remaining > 0) {
        // Cut at the end of the reader: with length 100, start 90 and 25 samples wanted, 10 are
        // read at 90 and 15 at 0, and the stored position is 15.
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(remaining, length - start));
        mReader->read(info.output, offset, chunk, start, true, true);
        offset += chunk;
        remaining -= chunk;
        start = wrap(start + chunk, length);
    }
    mNextReadPosition.store(start);
}

}  // namespace Audio
}  // namespace Orvanta
