// A multi-channel sample buffer: one allocation holds the channel pointer
// table followed by the channel data, and a flag records when the buffer
// holds only zeros.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace Orvanta {
namespace Audio {

// Sample storage with two modes: setSize() allocates memory the buffer owns, while
// setDataToReferTo() borrows channel data that the caller must keep alive. In both modes
// mChannelPointers ends with a null entry. The clear flag is a promise that every sample is zero,
// so the other methods skip work or write less when it is set. Type must survive memset and
// memmove, since samples are zeroed and moved as raw bytes.
template <typename Type>
class AudioBuffer {
public:
    // The pointer table starts as the inline array, so an empty buffer still has a valid,
    // null-terminated table.
    AudioBuffer() : mChannelPointers(mInlinePointers) { mInlinePointers[0] = nullptr; }

    // Delegating first means the object counts as constructed before setSize() runs, so the
    // destructor still runs if the allocation throws.
    AudioBuffer(int32_t channels, int32_t samples) : AudioBuffer() { setSize(channels, samples); }

    // Refers to channel data owned elsewhere.
    AudioBuffer(Type* const* data, int32_t channels, int32_t samples) : AudioBuffer() {
        setDataToReferTo(data, channels, samples);
    }

    // A memberwise copy would share mStorage and point into the other object's inline table. The
    // assignment makes a deep copy instead, and the copy owns its samples even when the source
    // only refers to them.
    AudioBuffer(const AudioBuffer& other) : AudioBuffer() { *this = other; }

    AudioBuffer& operator=(const AudioBuffer& other) {
        if (this != &other) {
            // A target that refers to outside data gets its own storage here, so assigning never
            // writes into memory it had borrowed.
            setSize(other.mChannelCount, other.mLength);
            if (other.hasBeenCleared()) {
                clear();
            } else {
                for (int32_t c = 0; c < mChannelCount; ++c) {
                    copyTo(mChannelPointers[c], other.mChannelPointers[c], mLength);
                }
                mCleared.store(false, std::memory_order_relaxed);
            }
        }
        return *this;
    }

    virtual ~AudioBuffer() { std::free(mStorage); }

    int32_t getNumChannels() const { return mChannelCount; }
    int32_t getNumSamples() const { return mLength; }
    bool hasBeenCleared() const { return mCleared.load(std::memory_order_relaxed); }
    // Needed when samples are written through a pointer obtained before a clear(). The flag would
    // otherwise still say zero, and later gain or add calls would ignore the new samples.
    void setNotClear() { mCleared.store(false, std::memory_order_relaxed); }

    const Type* getReadPointer(int32_t channel, int32_t offset = 0) const {
        return mChannelPointers[channel] + offset;
    }
    // Writing through a write pointer drops the clear flag.
    Type* getWritePointer(int32_t channel, int32_t offset = 0) {
        mCleared.store(false, std::memory_order_relaxed);
        return mChannelPointers[channel] + offset;
    }
    Type** getArrayOfWritePointers() {
        mCleared.store(false, std::memory_order_relaxed);
        return mChannelPointers;
    }
    const Type* const* getArrayOfReadPointers() const { return mChannelPointers; }

    // Resizes the buffer. The old samples are dropped unless keepExisting is
    // set; new storage is zero-filled.
    void setSize(int32_t channels, int32_t samples, bool keepExisting = false) {
        if (channels < 0) {
            channels = 0;
        }
        if (samples < 0) {
            samples = 0;
        }
        // An owned buffer that already has this size keeps its block, so its samples and the
        // pointers handed out earlier stay as they are. A referring buffer goes on, because it has
        // to switch to owned memory.
        if (!mReferring && channels == mChannelCount && samples == mLength &&
            (mStorage || (channels == 0 && samples == 0))) {
            return;
        }
        // Rounds the channel stride up to a multiple of four samples: 5 becomes 8, and 8 stays 8.
        // mLength keeps the requested count.
        const size_t alignedSamples = (static_cast<size_t>(samples) + 3) & ~static_cast<size_t>(3);
        // One extra entry leaves room for the null terminator, and the table is padded so the
        // samples start at a multiple of 16 bytes. With 8-byte pointers, 2 channels need 24 bytes
        // and get 32.
        const size_t pointerBytes =
            ((static_cast<size_t>(channels) + 1) * sizeof(Type*) + 15) & ~static_cast<size_t>(15);
        const size_t channelBytes = alignedSamples * sizeof(Type);
        // Tests by division, because the product itself could wrap and yield a block too small for
        // the pointers set below. Zero channels are excluded to avoid dividing by zero.
        if (channels > 0 &&
            channelBytes > (std::numeric_limits<size_t>::max() - pointerBytes - 32) / channels) {
            throw std::bad_alloc();
        }
        const size_t total = pointerBytes + channelBytes * static_cast<size_t>(channels) + 32;
        // The zero fill keeps the clear flag true if it was set before the resize, so setSize()
        // does not have to touch it.
        char* block = static_cast<char*>(std::calloc(1, total));
        if (!block) {
            throw std::bad_alloc();
        }
        Type** pointers = reinterpret_cast<Type**>(block);
        Type* data = reinterpret_cast<Type*>(block + pointerBytes);
        for (int32_t c = 0; c < channels; ++c) {
            pointers[c] = data + static_cast<size_t>(c) * alignedSamples;
        }
        pointers[channels] = nullptr;
        // Copies the overlap of old and new sizes. This must come before the old block is freed,
        // since the old table and samples may live in it.
        if (keepExisting) {
            const int32_t keepChannels = channels < mChannelCount ? channels : mChannelCount;
            const int32_t keepSamples = samples < mLength ? samples : mLength;
            for (int32_t c = 0; c < keepChannels; ++c) {
                copyTo(pointers[c], mChannelPointers[c], keepSamples);
            }
        }
        std::free(mStorage);
        mStorage = block;
        mAllocationSize = total;
        mChannelPointers = pointers;
        mChannelCount = channels;
        mLength = samples;
        mReferring = false;
    }

    void setDataToReferTo(Type* const* data, int32_t channels, int32_t samples) {
        // Releases only memory this buffer allocated. The incoming table must not be this buffer's
        // own, because it is read after this call.
        std::free(mStorage);
        mStorage = nullptr;
        mAllocationSize = 0;
        if (channels < 0) {
            channels = 0;
        }
        // The terminator takes one slot, so at most 31 channels fit the inline table. From 32 on,
        // the table gets a heap block that holds pointers only.
        if (channels >= kInlineChannels) {
            const size_t bytes = (static_cast<size_t>(channels) + 1) * sizeof(Type*);
            mStorage = static_cast<char*>(std::calloc(1, bytes));
            if (!mStorage) {
                throw std::bad_alloc();
            }
            mAllocationSize = bytes;
            mChannelPointers = reinterpret_cast<Type**>(mStorage);
        } else {
            mChannelPointers = mInlinePointers;
        }
        for (int32_t c = 0; c < channels; ++c) {
            mChannelPointers[c] = data[c];
        }
        mChannelPointers[channels] = nullptr;
        mChannelCount = channels;
        mLength = samples < 0 ? 0 : samples;
        mReferring = true;
        // Nothing is known about the borrowed samples, so they cannot be treated as zero.
        mCleared.store(false, std::memory_order_relaxed);
    }

    // Zeroes the whole buffer and flags it clear.
    void clear() {
        if (!hasBeenCleared()) {
            for (int32_t c = 0; c < mChannelCount; ++c) {
                std::memset(mChannelPointers[c], 0, sizeof(Type) * static_cast<size_t>(mLength));
            }
            mCleared.store(true, std::memory_order_relaxed);
        }
    }

    // Zeroes a region of every channel; the whole buffer becomes flagged clear.
    void clear(int32_t start, int32_t count) {
        if (hasBeenCleared() || count <= 0) {
            return;
        }
        // Only a region that spans the full length may set the flag. After a partial clear, the
        // rest may still hold sound.
        if (start == 0 && count == mLength) {
            mCleared.store(true, std::memory_order_relaxed);
        }
        for (int32_t c = 0; c < mChannelCount; ++c) {
            std::memset(mChannelPointers[c] + start, 0, sizeof(Type) * static_cast<size_t>(count));
        }
    }

    void clear(int32_t channel, int32_t start, int32_t count) {
        // Leaves the flag alone even when a full channel is zeroed, because the other channels may
        // hold sound.
        if (!hasBeenCleared() && count > 0) {
            std::memset(mChannelPointers[channel] + start, 0, sizeof(Type) * static_cast<size_t>(count));
        }
    }

    // Copying from a buffer flagged clear clears the destination.
    void copyFrom(int32_t destChannel, int32_t destStart, const AudioBuffer& source, int32_t sourceChannel,
                  int32_t sourceStart, int32_t count) {
        if (count <= 0) {
            return;
        }
        if (source.hasBeenCleared()) {
            // A destination already flagged clear holds zeros in this region, so there is nothing
            // to write and the flag can stay set.
            if (!hasBeenCleared()) {
                std::memset(mChannelPointers[destChannel] + destStart, 0,
                            sizeof(Type) * static_cast<size_t>(count));
            }
            return;
        }
        mCleared.store(false, std::memory_order_relaxed);
        copyTo(mChannelPointers[destChannel] + destStart,
               source.mChannelPointers[sourceChannel] + sourceStart, count);
    }

    void copyFrom(int32_t destChannel, int32_t destStart, const Type* source, int32_t count) {
        if (count <= 0) {
            return;
        }
        mCleared.store(false, std::memory_order_relaxed);
        copyTo(mChannelPointers[destChannel] + destStart, source, count);
    }

    // Adding a buffer flagged clear adds nothing.
    void addFrom(int32_t destChannel, int32_t destStart, const AudioBuffer& source, int32_t sourceChannel,
                 int32_t sourceStart, int32_t count) {
        if (count <= 0 || source.hasBeenCleared()) {
            return;
        }
        // The destination is known to be zero, so adding equals copying. The flag is dropped
        // because the buffer now holds sound.
        if (hasBeenCleared()) {
            mCleared.store(false, std::memory_order_relaxed);
            copyTo(mChannelPointers[destChannel] + destStart,
                   source.mChannelPointers[sourceChannel] + sourceStart, count);
            return;
        }
        Type* dest = mChannelPointers[destChannel] + destStart;
        const Type* src = source.mChannelPointers[sourceChannel] + sourceStart;
        for (int32_t i = 0; i < count; ++i) {
            dest[i] += src[i];
        }
    }

    void applyGain(int32_t channel, int32_t start, int32_t count, Type gain) {
        // Unity gain changes nothing, and zeros stay zero under a gain, so both cases leave the
        // samples untouched.
        if (gain == Type(1) || hasBeenCleared() || count <= 0) {
            return;
        }
        Type* data = mChannelPointers[channel] + start;
        // Writing zeros also removes infinities and NaNs, which a multiplication by zero would
        // turn into or keep as NaN.
        if (gain == Type(0)) {
            std::memset(data, 0, sizeof(Type) * static_cast<size_t>(count));
            return;
        }
        for (int32_t i = 0; i < count; ++i) {
            data[i] *= gain;
        }
    }

    // Multiplies sample j by startGain + j * (endGain - startGain) / count.
    void applyGainRamp(int32_t channel, int32_t start, int32_t count, Type startGain, Type endGain) {
        if (hasBeenCleared() || count <= 0) {
            return;
        }
        if (startGain == endGain) {
            applyGain(channel, start, count, startGain);
            return;
        }
        Type* data = mChannelPointers[channel] + start;
        // Dividing by count means endGain itself is not reached. A ramp from 0 to 1 over 4 samples
        // uses 0, 0.25, 0.5 and 0.75, so a following block can start at 1 without repeating a
        // step.
        const Type step = (endGain - startGain) / static_cast<Type>(count);
        for (int32_t i = 0; i < count; ++i) {
            data[i] *= startGain + static_cast<Type>(i) * step;
        }
    }

    size_t getAllocationSize() const { return mAllocationSize; }

private:
    static constexpr int32_t kInlineChannels = 32;

    static void copyTo(Type* dest, const Type* source, int32_t count) {
        if (count > 0 && dest != source) {
            // memmove allows the two ranges to overlap, as when a region is copied within one
            // channel.
            std::memmove(dest, source, sizeof(Type) * static_cast<size_t>(count));
        }
    }

    int32_t mChannelCount = 0;
    int32_t mLength = 0;
    // Bytes held by mStorage. For a referring buffer this is the size of a heap pointer table, or
    // 0 with the inline one, and never the borrowed samples.
    size_t mAllocationSize = 0;
    // Points to mInlinePointers or to the start of mStorage, so it must be set again whenever
    // mStorage is replaced.
    Type** mChannelPointers;
    char* mStorage = nullptr;
    bool mReferring = false;  // the channel data lives elsewhere
    Type* mInlinePointers[kInlineChannels];
    // Relaxed access makes the flag itself atomic but does not order the sample writes around it.
    // Threads sharing a buffer need their own synchronisation.
    std::atomic<bool> mCleared{false};
};

}  // namespace Audio
}  // namespace Orvanta
