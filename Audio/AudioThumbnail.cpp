/*
 * Stores a minimum and maximum per block of samples for each channel and answers level queries
 * from them. Levels arrive through setLevels, which addBlock also uses, or from a saved stream
 * through loadFrom; setDataSource tries the cache before it starts a source. mLock guards the
 * level data, the counts and the listener, while the samples per pair are atomic. The listener is
 * called after mLock is released.
 */
#include "Audio/AudioThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Audio/AudioThumbnailCache.h"
#include "Audio/BufferedInputStream.h"
#include "Audio/InputStream.h"
#include "Audio/LevelDataSource.h"
#include "Audio/OutputStream.h"

namespace Orvanta {
namespace Audio {

namespace {

constexpr char kMagic[4] = {'j', 'a', 't', 'm'};
// loadFrom refuses a stream whose pairs times channels times 2 exceeds this; two channels may
// therefore have up to 67108864 pairs.
constexpr int64_t kMaxLevelBytes = int64_t{256} * 1024 * 1024;

// A pair index from a double, clamped to the int32 range (NaN gives 0).
int32_t toIndex(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    value = std::trunc(value);
    // Clamped before the cast, because converting a double outside the int32 range is undefined.
    value = std::min<double>(value, std::numeric_limits<int32_t>::max());
    value = std::max<double>(value, std::numeric_limits<int32_t>::min());
    return static_cast<int32_t>(value);
}

// One pair more than the whole blocks, so a partial last block has a place: 1000 samples at 256
// per pair give 3 + 1 = 4. An exact multiple gets a spare pair, 1024 giving 5.
int32_t pairCountFor(int64_t sourceLength, int32_t samplesPerPair) {
    const int64_t count = (samplesPerPair > 0 ? sourceLength / samplesPerPair : 0) + 1;
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(count, 0), std::numeric_limits<int32_t>::max()));
}

}  // namespace

AudioThumbnail::AudioThumbnail(int32_t samplesPerPair, AudioThumbnailCache& cache)
    : mCache(cache), mSamplesPerPair(samplesPerPair) {}

AudioThumbnail::~AudioThumbnail() {
    // Also calls the listener, which must therefore still be callable when the thumbnail is
    // destroyed.
    clear();
}

void AudioThumbnail::clear() {
    // The source is dropped before the levels are emptied and without mLock held, so its
    // destructor does not run under this lock.
    mSource.reset();
    {
        ScopedLock lock(mLock);
        clearChannelData();
    }
    notifyListener();
}

// The caller must hold mLock. The samples per pair are kept, as they do not depend on the source.
void AudioThumbnail::clearChannelData() {
    mChannels.clear();
    mNumSamplesFinished = 0;
    mSourceLength = 0;
    mNumChannels = 0;
    mSampleRate = 0;
}

// The caller must hold mLock and have set mNumChannels, which decides how many channels are made.
// Earlier levels are discarded.
void AudioThumbnail::createChannels(int32_t length) {
    mChannels.clear();
    for (int32_t c = 0; c < mNumChannels; ++c) {
        mChannels.emplace_back(new ThumbData(length));
    }
}

void AudioThumbnail::notifyListener() {
    // Copied under the lock and called outside it, so the listener can use the getters. One
    // replaced in the meantime may still get this last call.
    std::function<void()> listener;
    {
        ScopedLock lock(mLock);
        listener = mListener;
    }
    if (listener) {
        listener();
    }
}

void AudioThumbnail::setChangeListener(std::function<void()> listener) {
    ScopedLock lock(mLock);
    mListener = std::move(listener);
}

void AudioThumbnail::reset(int32_t numChannels, double sampleRate, int64_t sourceLength) {
    // Takes the lock itself and notifies, so it runs before the lock below. The listener hears of
    // the clear, not of the new channels.
    clear();
    ScopedLock lock(mLock);
    mNumChannels = std::max(numChannels, 0);
    mSampleRate = sampleRate;
    mSourceLength = sourceLength;
    createChannels(pairCountFor(sourceLength, mSamplesPerPair.load()));
}

bool AudioThumbnail::setReader(AudioReader* reader, int64_t hash) {
    // Happens even for a null reader, so a failed call still leaves the thumbnail empty.
    clear();
    if (!reader) {
        return false;
    }
    return setDataSource(new LevelDataSource(*this, reader, hash));
}

bool AudioThumbnail::setDataSource(LevelDataSource* source) {
    std::unique_ptr<LevelDataSource> incoming(source);
    {
        ScopedLock lock(mLock);
        // Zeroed so that a count left by an earlier source does not reach initialise below.
        mNumSamplesFinished = 0;
    }
    if (mCache.loadThumb(*this, incoming->mHashCode) && isFullyLoaded()) {
        // Restored: the source only carries the hash; its reader is never read.
        mSource = std::move(incoming);
        {
            ScopedLock lock(mLock);
            // Here the source takes its numbers from the restored thumbnail; on the loading path
            // below the thumbnail takes them from the source, which has them after initialise.
            mSource->mSourceLength = mSourceLength;
            mSource->mSampleRate = mSampleRate;
            mSource->mNumChannels = mNumChannels;
            mSource->mNumSamplesFinished = mNumSamplesFinished;
        }
        notifyListener();
        ScopedLock lock(mLock);
        return mSampleRate > 0 && mSourceLength > 0;
    }
    mSource = std::move(incoming);
    ScopedLock lock(mLock);
    mSource->initialise(mNumSamplesFinished);
    mSourceLength = mSource->mSourceLength;
    mSampleRate = mSource->mSampleRate;
    mNumChannels = mSource->mNumChannels;
    createChannels(pairCountFor(mSourceLength, mSamplesPerPair.load()));
    return mSampleRate > 0 && mSourceLength > 0;
}

void AudioThumbnail::addBlock(int64_t position, const AudioBuffer<float>& block, int32_t offset, int32_t count) {
    const int32_t spts = getSamplesPerPair();
    if (spts <= 0) {
        return;
    }
    const int64_t firstIndex = position / spts;
    // Rounds the end up to a whole pair: position 512, count 600 and 256 per pair give 1367 / 256
    // = 5, less first index 2, so 3 pairs of 256, 256 and 88 samples.
    const int64_t pairs64 = (position + count + spts - 1) / spts - firstIndex;
    if (pairs64 <= 0) {
        return;
    }
    const auto pairs = static_cast<int32_t>(pairs64);
    const int32_t channels = std::min(block.getNumChannels(), getNumChannels());
    std::vector<std::vector<MinMaxValue>> levels(static_cast<size_t>(std::max(channels, 0)),
                                                 std::vector<MinMaxValue>(static_cast<size_t>(pairs)));
    for (int32_t c = 0; c < channels; ++c) {
        const float* samples = block.getReadPointer(c, offset);
        for (int32_t j = 0; j < pairs; ++j) {
            // Counted from the start of the block, not from position, so the pairs match the
            // thumbnail's grid when position is a multiple of spts.
            const int64_t start = int64_t{j} * spts;
            const int64_t length = std::min<int64_t>(spts, int64_t{count} - start);
            // A pair with no samples left to cover keeps these zeros.
            float low = 0, high = 0;
            if (length > 0) {
                const auto range = std::minmax_element(samples + start, samples + start + length);
                low = *range.first;
                high = *range.second;
            }
            levels[static_cast<size_t>(c)][static_cast<size_t>(j)].setFloat(low, high);
        }
    }
    setLevels(levels, static_cast<int32_t>(firstIndex), channels, pairs);
}

void AudioThumbnail::setLevels(const std::vector<std::vector<MinMaxValue>>& pairs, int32_t index,
                               int32_t channelCount, int32_t count) {
    {
        ScopedLock lock(mLock);
        // The smallest of the three counts, so surplus channels on either side are ignored.
        const int32_t channels =
            std::min({channelCount, static_cast<int32_t>(mChannels.size()), static_cast<int32_t>(pairs.size())});
        for (int32_t c = 0; c < channels; ++c) {
            const auto& values = pairs[static_cast<size_t>(c)];
            mChannels[static_cast<size_t>(c)]->write(values.data(), index,
                                                     std::min(count, static_cast<int32_t>(values.size())));
        }
        const int64_t start = int64_t{index} * mSamplesPerPair;
        const int64_t end = (int64_t{index} + count) * mSamplesPerPair;
        // The count moves only when this run covers it. At 256 per pair with 512 finished, index 2
        // and count 4 span [512, 1536) and move it to 1536; a run at index 5 stores its pairs but
        // leaves the count alone.
        if (mNumSamplesFinished >= start && mNumSamplesFinished < end) {
            mNumSamplesFinished = end;
        }
        // The count is in whole pairs and can pass the length, which then grows: 1000 samples
        // finished as 4 pairs of 256 become 1024.
        mSourceLength = std::max(mSourceLength, mNumSamplesFinished);
    }
    notifyListener();
}

// Field order and widths must match loadFrom. The rate is written as an integer, so a fraction is
// dropped.
void AudioThumbnail::saveTo(OutputStream& output) const {
    ScopedLock lock(mLock);
    const int32_t pairs = mChannels.empty() ? 0 : mChannels[0]->getSize();
    output.write(kMagic, sizeof(kMagic));
    output.writeInt(mSamplesPerPair.load());
    output.writeInt64(mSourceLength);
    output.writeInt64(mNumSamplesFinished);
    output.writeInt(pairs);
    output.writeInt(mNumChannels);
    output.writeInt(static_cast<int32_t>(mSampleRate));
    output.writeRepeatedByte(0, 16);
    // One row per pair index, holding minimum and maximum for each channel in turn: 4 bytes for
    // two channels. A channel without a pair there writes zeros, which keeps the rows the same
    // size.
    std::vector<char> row(static_cast<size_t>(std::max(mNumChannels, 0)) * 2);
    for (int32_t i = 0; i < pairs; ++i) {
        for (size_t c = 0; c < row.size() / 2; ++c) {
            MinMaxValue* value = c < mChannels.size() ? mChannels[c]->getData(i) : nullptr;
            row[2 * c] = value ? value->minValue : 0;
            row[2 * c + 1] = value ? value->maxValue : 0;
        }
        output.write(row.data(), row.size());
    }
}

bool AudioThumbnail::loadFrom(InputStream& rawInput) {
    BufferedInputStream input(rawInput, 4096);
    char magic[4] = {};
    // This check and the one on the counts come before anything is changed, so a refused stream
    // leaves the present levels in place.
    if (input.read(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0) {
        return false;
    }
    const int32_t samplesPerPair = input.readInt();
    const int64_t sourceLength = input.readInt64();
    const int64_t samplesFinished = input.readInt64();
    const int32_t pairs = input.readInt();
    const int32_t channels = input.readInt();
    const int32_t sampleRate = input.readInt();
    input.skipNextBytes(16);
    // Counts that would size the level data from outside are checked first.
    if (pairs < 0 || channels < 0 || samplesPerPair < 1 || int64_t{pairs} * channels * 2 > kMaxLevelBytes) {
        return false;
    }
    {
        ScopedLock lock(mLock);
        // Not clear(): the source and its hash stay, and the listener is called once, at the end.
        clearChannelData();
        // The stream's value replaces the one given to the constructor, since the stored pairs
        // were made with it.
        mSamplesPerPair = samplesPerPair;
        mSourceLength = sourceLength;
        mNumSamplesFinished = samplesFinished;
        mNumChannels = channels;
        mSampleRate = sampleRate;
        createChannels(pairs);
        std::vector<char> row(static_cast<size_t>(channels) * 2);
        for (int32_t i = 0; i < pairs && channels > 0; ++i) {
            const int32_t got = input.read(row.data(), static_cast<int32_t>(row.size()));
            // A truncated stream leaves zeros for what is missing.
            std::fill(row.begin() + std::max(got, 0), row.end(), 0);
            for (int32_t c = 0; c < channels; ++c) {
                // The casts restore the sign where plain char is unsigned: byte 0xFF must become
                // -1, not 255.
                mChannels[static_cast<size_t>(c)]->getData(i)->set(static_cast<int8_t>(row[2 * c]),
                                                                   static_cast<int8_t>(row[2 * c + 1]));
            }
        }
    }
    notifyListener();
    return true;
}

int32_t AudioThumbnail::getNumChannels() const {
    ScopedLock lock(mLock);
    return mNumChannels;
}

double AudioThumbnail::getTotalLength() const {
    ScopedLock lock(mLock);
    return mSampleRate > 0 ? static_cast<double>(mSourceLength) / mSampleRate : 0;
}

bool AudioThumbnail::isFullyLoaded() const {
    ScopedLock lock(mLock);
    // Up to one pair may be missing: 1000 samples at 256 per pair count as loaded from 744 on. An
    // empty thumbnail counts as loaded too.
    return mNumSamplesFinished >= mSourceLength - mSamplesPerPair;
}

int64_t AudioThumbnail::getNumSamplesFinished() const {
    ScopedLock lock(mLock);
    return mNumSamplesFinished;
}

double AudioThumbnail::getProportionComplete() const {
    ScopedLock lock(mLock);
    // The divisor is at least 1, so an empty thumbnail gives 0 rather than NaN.
    const double proportion =
        static_cast<double>(mNumSamplesFinished) / static_cast<double>(std::max<int64_t>(1, mSourceLength));
    return std::min(1.0, std::max(0.0, proportion));
}

float AudioThumbnail::getApproximatePeak() const {
    ScopedLock lock(mLock);
    int32_t peak = 0;
    for (const auto& channel : mChannels) {
        peak = std::max(peak, channel->getPeak());
    }
    // A peak of 127 or more gives 1.0.
    return static_cast<float>(std::min(std::max(peak, 0), 127)) / 127.0f;
}

void AudioThumbnail::getApproximateMinMax(double startTime, double endTime, int32_t channel, float& low,
                                          float& high) const {
    ScopedLock lock(mLock);
    // Stays as constructed when the channel does not exist or the rate is not set.
    MinMaxValue result;
    if (channel >= 0 && channel < static_cast<int32_t>(mChannels.size()) && mSampleRate > 0) {
        const double spts = mSamplesPerPair.load();
        // At 44100 Hz and 441 samples per pair, 0.5 s to 1.0 s gives first 50 and last 44540 /
        // 441, truncated to 100. The added spts - 1 rounds the end up to a whole pair.
        const int32_t first = std::max(0, toIndex(mSampleRate * startTime / spts));
        const int32_t last = toIndex((mSampleRate * endTime + spts - 1) / spts);
        mChannels[static_cast<size_t>(channel)]->getMinMax(first, last, result);
    }
    // Stored with 127, read back with 128.
    low = result.minValue / 128.0f;
    high = result.maxValue / 128.0f;
}

int64_t AudioThumbnail::getHashCode() const {
    // Gives 0 when there is no source, as after clear or reset.
    return mSource ? mSource->hashCode() : 0;
}

int32_t AudioThumbnail::getSamplesPerPair() const {
    return mSamplesPerPair.load();
}

int64_t AudioThumbnail::getSourceLength() const {
    ScopedLock lock(mLock);
    return mSourceLength;
}

double AudioThumbnail::getSampleRate() const {
    ScopedLock lock(mLock);
    return mSampleRate;
}

}  // namespace Audio
}  // namespace Orvanta
