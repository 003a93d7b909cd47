/*
 * Builds the general read operations on top of a reader's readSamples(). The basic read() puts
 * silence before position 0 and fills destinations the source has no channel for; the float,
 * AudioBuffer and level-scanning methods all go through it. Samples travel as 32-bit words that
 * hold either float bits or full-scale integers, as mFloatSamples tells. Conversion to float
 * therefore happens after reading, in the same memory.
 */
#include "Audio/AudioReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Orvanta {
namespace Audio {

namespace {

// Scales by 2 to the power of -31, so the lowest integer becomes -1.0 and 1073741824 becomes 0.5.
constexpr float kIntToFloat = 1.0f / 2147483648.0f;

// Reinterprets 32-bit words as floats without aliasing through int.
inline float wordAsFloat(int32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Converts integer samples stored in float memory to floats in place.
void convertFixedToFloat(float* const* channels, int32_t channelCount, int32_t count) {
    for (int32_t c = 0; c < channelCount; ++c) {
        float* data = channels[c];
        if (!data) {
            continue;
        }
        // Each word is read in full before its float overwrites the same four bytes. Running this
        // twice on the same data would treat float bits as integers.
        for (int32_t i = 0; i < count; ++i) {
            int32_t word;
            std::memcpy(&word, data + i, sizeof(word));
            data[i] = static_cast<float>(word) * kIntToFloat;
        }
    }
}

}  // namespace

// Null entries in channels are skipped, so a caller can leave out channels it does not need.
// Returns false only when readSamples() does, and then the extra channels are left unfilled.
bool AudioReader::read(int32_t** channels, int32_t channelCount, int64_t sourcePosition, int32_t count,
                       bool copyToExtraChannels) {
    const int32_t originalCount = count;
    int32_t offset = 0;
    if (sourcePosition < 0) {
        // The part before position 0 becomes silence. Position -100 with count 256 gives 100
        // zeros, then 156 samples from position 0 written at offset 100. Comparing in 64 bits
        // keeps a far negative position from being cut to a wrong int.
        const int32_t silence = static_cast<int32_t>(std::min<int64_t>(-sourcePosition, count));
        for (int32_t c = 0; c < channelCount; ++c) {
            if (channels[c]) {
                std::memset(channels[c], 0, sizeof(int32_t) * static_cast<size_t>(std::max(silence, 0)));
            }
        }
        offset = silence;
        count -= silence;
        sourcePosition = 0;
    }
    // A request that lies wholly before the start is complete once silenced, and an empty one has
    // nothing to read.
    if (count <= 0) {
        return true;
    }
    if (!readSamples(channels, std::min(channelCount, mChannelCount), offset, sourcePosition, count)) {
        return false;
    }
    if (channelCount > mChannelCount) {
        if (copyToExtraChannels) {
            // Finds the highest source channel that has a destination, and falls back to
            // destination 0. For a mono source the loop does not run, so channel 0 is what gets
            // repeated.
            int32_t* last = channels[0];
            for (int32_t c = mChannelCount - 1; c > 0; --c) {
                if (c < channelCount && channels[c]) {
                    last = channels[c];
                    break;
                }
            }
            if (last) {
                for (int32_t c = std::max(mChannelCount, 0); c < channelCount; ++c) {
                    if (channels[c] && channels[c] != last) {
                        // Uses the original count because the copy starts at the beginning of the
                        // destination, including any leading silence. The reduced count would
                        // leave the tail unwritten.
                        std::memcpy(channels[c], last, sizeof(int32_t) * static_cast<size_t>(originalCount));
                    }
                }
            }
        } else {
            for (int32_t c = std::max(mChannelCount, 0); c < channelCount; ++c) {
                if (channels[c]) {
                    std::memset(channels[c], 0, sizeof(int32_t) * static_cast<size_t>(originalCount));
                }
            }
        }
    }
    return true;
}

bool AudioReader::read(float* const* channels, int32_t channelCount, int64_t sourcePosition, int32_t count) {
    // Collects the float pointers in a table of the type read() expects. The samples are not
    // copied; they land directly in the caller's memory.
    std::vector<int32_t*> words(static_cast<size_t>(std::max(channelCount, 0)) + 1, nullptr);
    for (int32_t c = 0; c < channelCount; ++c) {
        words[static_cast<size_t>(c)] = reinterpret_cast<int32_t*>(channels[c]);
    }
    const bool ok = read(words.data(), channelCount, sourcePosition, count, false);
    // Runs even after a failed read, so the caller's memory holds converted values in either case.
    if (!mFloatSamples) {
        convertFixedToFloat(channels, channelCount, count);
    }
    return ok;
}

// Fills part of a buffer, starting at offset, which together with count must stay within the
// buffer's length. wantLeft and wantRight matter only for buffers of one or two channels.
void AudioReader::read(AudioBuffer<float>* buffer, int32_t offset, int32_t count, int64_t sourcePosition,
                       bool wantLeft, bool wantRight) {
    if (!buffer || count < 1) {
        return;
    }
    const int32_t targetChannels = buffer->getNumChannels();
    if (targetChannels <= 0) {
        return;
    }
    if (targetChannels <= 2) {
        float* dests[2] = {buffer->getWritePointer(0, offset),
                           targetChannels > 1 ? buffer->getWritePointer(1, offset) : nullptr};
        int32_t* chans[3] = {nullptr, nullptr, nullptr};
        // Equal flags, both set or both unset, mean a plain stereo read. A mono source leaves the
        // second entry null, and the copy below fills that side.
        if (wantLeft == wantRight) {
            chans[0] = reinterpret_cast<int32_t*>(dests[0]);
            if (mChannelCount > 1) {
                chans[1] = reinterpret_cast<int32_t*>(dests[1]);
            }
        } else if (wantLeft || mChannelCount == 1) {
            chans[0] = reinterpret_cast<int32_t*>(dests[0]);
        } else {
            // Right side only: the null first entry makes the reader skip its left channel, and
            // the right one goes to the buffer's first channel.
            chans[1] = reinterpret_cast<int32_t*>(dests[0]);
        }
        read(chans, 2, sourcePosition, count, true);
        // When a single source channel was read, it is repeated on the second side. This must
        // precede the conversion, which treats both sides as raw words.
        if (targetChannels > 1 && (chans[0] == nullptr || chans[1] == nullptr)) {
            std::memcpy(dests[1], dests[0], sizeof(float) * static_cast<size_t>(count));
        }
        if (!mFloatSamples) {
            convertFixedToFloat(dests, 2, count);
        }
    } else {
        // Wider buffers take the source channels in order, and the remaining ones repeat the last
        // source channel.
        std::vector<int32_t*> chans(static_cast<size_t>(targetChannels) + 1, nullptr);
        std::vector<float*> dests(static_cast<size_t>(targetChannels), nullptr);
        for (int32_t c = 0; c < targetChannels; ++c) {
            dests[static_cast<size_t>(c)] = buffer->getWritePointer(c, offset);
            chans[static_cast<size_t>(c)] = reinterpret_cast<int32_t*>(dests[static_cast<size_t>(c)]);
        }
        read(chans.data(), targetChannels, sourcePosition, count, true);
        if (!mFloatSamples) {
            convertFixedToFloat(dests.data(), targetChannels, count);
        }
    }
    // The samples arrived through raw pointers, so the clear flag must be down or later buffer
    // operations would take them for silence.
    buffer->setNotClear();
}

// Finds the lowest and highest sample of each channel, reading in chunks so memory use does not
// grow with count. 10000 samples are read as 4096, 4096 and 1808.
void AudioReader::readMaxLevels(int64_t from, int64_t count, Range<float>* results, int32_t channelsToRead) {
    if (!results || channelsToRead <= 0) {
        return;
    }
    for (int32_t c = 0; c < channelsToRead; ++c) {
        results[c] = Range<float>{};
    }
    if (count <= 0) {
        return;
    }
    constexpr int32_t kChunk = 4096;
    std::vector<int32_t> scratch(static_cast<size_t>(kChunk) * static_cast<size_t>(channelsToRead));
    std::vector<int32_t*> chans(static_cast<size_t>(channelsToRead) + 1, nullptr);
    for (int32_t c = 0; c < channelsToRead; ++c) {
        // Each channel owns one chunk-sized stretch of scratch, so channel 2 starts at word 8192.
        chans[static_cast<size_t>(c)] = scratch.data() + static_cast<size_t>(c) * kChunk;
    }
    std::vector<float> lows(static_cast<size_t>(channelsToRead), 0.0f);
    std::vector<float> highs(static_cast<size_t>(channelsToRead), 0.0f);
    bool first = true;
    while (count > 0) {
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, kChunk));
        // A failed read ends the scan, and the results then cover only the chunks before it. If
        // the first chunk fails, the levels are 0 and 0.
        if (!read(chans.data(), channelsToRead, from, chunk, false)) {
            break;
        }
        for (int32_t c = 0; c < channelsToRead; ++c) {
            const int32_t* words = chans[static_cast<size_t>(c)];
            float low = first ? 0.0f : lows[static_cast<size_t>(c)];
            float high = first ? 0.0f : highs[static_cast<size_t>(c)];
            for (int32_t i = 0; i < chunk; ++i) {
                const float value =
                    mFloatSamples ? wordAsFloat(words[i]) : static_cast<float>(words[i]) * kIntToFloat;
                // The very first sample seeds both limits. Starting from 0 would be wrong for a
                // signal that never reaches it: samples 0.2 and 0.5 must give 0.2 to 0.5, not 0 to
                // 0.5.
                if (first && i == 0) {
                    low = high = value;
                } else {
                    low = std::min(low, value);
                    high = std::max(high, value);
                }
            }
            lows[static_cast<size_t>(c)] = low;
            highs[static_cast<size_t>(c)] = high;
        }
        // Cleared only after all channels are done, because each of them has to seed its own
        // limits from the first chunk.
        first = false;
        from += chunk;
        count -= chunk;
    }
    for (int32_t c = 0; c < channelsToRead; ++c) {
        results[c].start = lows[static_cast<size_t>(c)];
        results[c].end = std::max(highs[static_cast<size_t>(c)], lows[static_cast<size_t>(c)]);
    }
}

}  // namespace Audio
}  // namespace Orvanta
