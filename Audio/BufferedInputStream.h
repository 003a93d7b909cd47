// Reads another stream through a buffer; a refill near the end of the
// buffer keeps its last 128 bytes, so short steps back stay buffered.
#pragma once

#include <cstdint>
#include <vector>

#include "Audio/InputStream.h"

namespace Orvanta {
namespace Audio {

class BufferedInputStream : public InputStream {
public:
    BufferedInputStream(InputStream* source, int32_t bufferSize, bool ownsSource);
    // The source is not owned.
    BufferedInputStream(InputStream& source, int32_t bufferSize);
    ~BufferedInputStream() override;

    int64_t getTotalLength() override { return mSource->getTotalLength(); }
    bool isExhausted() override;
    int32_t read(void* dest, int32_t n) override;
    int64_t getPosition() override { return mPosition; }
    // Negative positions become 0; the source is repositioned when read.
    bool setPosition(int64_t position) override;
    // The next byte without advancing, 0 when none.
    char peekByte();

    int32_t getBufferSize() const { return mBufferSize; }

private:
    bool ensureBuffered();

    InputStream* mSource;
    bool mOwnsSource;
    int32_t mBufferSize;
    int64_t mPosition;
    int64_t mBufferedEnd = 0;
    int64_t mBufferedStart;
    int32_t mKeepTail = 128;
    std::vector<char> mBuffer;
};

}  // namespace Audio
}  // namespace Orvanta
