// An input stream over bytes in memory: its own copy or the caller's
// memory, which must then outlive the stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Audio/InputStream.h"
#include "Audio/MemoryBlock.h"

namespace Orvanta {
namespace Audio {

class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* data, size_t size, bool keepInternalCopy);
    MemoryInputStream(const MemoryBlock& block, bool keepInternalCopy);
    // Takes the block's storage.
    explicit MemoryInputStream(MemoryBlock&& block);

    int64_t getTotalLength() override { return static_cast<int64_t>(mLength); }
    bool isExhausted() override { return mPosition >= mLength; }
    int32_t read(void* dest, int32_t n) override;
    int64_t getPosition() override { return static_cast<int64_t>(mPosition); }
    // Clamped to [0, length]; always true.
    bool setPosition(int64_t position) override;
    void skipNextBytes(int64_t n) override;

private:
    const void* mData = nullptr;
    size_t mLength = 0;
    size_t mPosition = 0;
    MemoryBlock mOwnCopy;
};

}  // namespace Audio
}  // namespace Orvanta
