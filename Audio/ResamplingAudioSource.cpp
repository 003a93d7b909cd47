/*
 * Pulls input samples into a ring buffer and reads them back at a fractional position that
 * advances by the ratio for each output sample. When the ratio is above 1, new input is low-pass
 * filtered before it is interpolated; when it is below 1, the output is filtered instead. The
 * ring, read position, fraction and filter memory carry over between blocks, so consecutive blocks
 * join without a gap. The main lock guards that state, while the ratio has its own spin lock, so
 * changing it does not wait for a block to finish.
 */
#include "Audio/ResamplingAudioSource.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace Orvanta {
namespace Audio {

ResamplingAudioSource::ResamplingAudioSource(AudioSource* input, bool ownsInput, int32_t numChannels)
    : mOwnsInput(ownsInput), mInput(input), mNumChannels(std::max(0, numChannels)) {}

ResamplingAudioSource::~ResamplingAudioSource() {
    if (mOwnsInput) {
        delete mInput;
    }
}

void ResamplingAudioSource::setResamplingRatio(double ratio) {
    // The comparison also rejects NaN, so the stored ratio stays positive.
    if (ratio > 0) {
        SpinLock::ScopedLock lock(mRatioLock);
        mRatio = ratio;
    }
}

double ResamplingAudioSource::getResamplingRatio() const {
    SpinLock::ScopedLock lock(mRatioLock);
    return mRatio;
}

void ResamplingAudioSource::prepareToPlay(int32_t samplesPerBlock, double sampleRate) {
    const double ratio = getResamplingRatio();
    const double scaledDouble = std::trunc(static_cast<double>(samplesPerBlock) * ratio);
    // Written as a negated less-than so that NaN is refused along with sizes too large to convert
    // to int32 with room for the ring's margin.
    if (!(scaledDouble < std::numeric_limits<int32_t>::max() / 4)) {
        throw std::bad_alloc();
    }
    const int32_t scaled = static_cast<int32_t>(scaledDouble);
    if (mInput) {
        // The input must supply ratio times as many samples in the same time: 512 samples at ratio
        // 1.5 become blocks of 768 at 1.5 times the rate.
        mInput->prepareToPlay(scaled, sampleRate * ratio);
    }
    {
        ScopedLock lock(mLock);
        if (mInputRing.getNumChannels() != mNumChannels || mInputRing.getNumSamples() != scaled + 32) {
            mInputRing.setSize(mNumChannels, scaled + 32);
        }
        mFilterMemory.assign(static_cast<size_t>(mNumChannels), FilterState());
        createLowPass(ratio);
        // Records which ratio the coefficients belong to, so that the next block redesigns the
        // filter only if the ratio has changed since.
        mFilterRatio = ratio;
    }
    flushBuffers();
}

void ResamplingAudioSource::releaseResources() {
    if (mInput) {
        mInput->releaseResources();
    }
    ScopedLock lock(mLock);
    mInputRing.setSize(mNumChannels, 0);
}

void ResamplingAudioSource::flushBuffers() {
    ScopedLock lock(mLock);
    mInputRing.clear();
    mReadIndex = 0;
    mSamplesHeld = 0;
    mFraction = 0;
    resetFilters();
}

void ResamplingAudioSource::resetFilters() {
    for (FilterState& state : mFilterMemory) {
        state = FilterState();
    }
}

void ResamplingAudioSource::setFilterCoefficients(double c0, double c1, double c2, double c3, double c4,
                                                  double c5) {
    // Dividing by c3 lets applyFilter work without a division per sample. c3 must not be zero; it
    // is stored unscaled and takes no part in the filtering.
    const double scale = 1.0 / c3;
    mCoefficients[0] = c0 * scale;
    mCoefficients[1] = c1 * scale;
    mCoefficients[2] = c2 * scale;
    mCoefficients[3] = c3;
    mCoefficients[4] = c4 * scale;
    mCoefficients[5] = c5 * scale;
}

void ResamplingAudioSource::createLowPass(double ratio) {
    // The cutoff is a fraction of the rate at which the filter runs, which is the higher of the
    // input and output rates. Ratio 2 and ratio 0.5 both give 0.25, half the band of that higher
    // rate.
    const double cutoff = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
    // Ratios of 500 and above, or 0.002 and below, share one fixed set of coefficients.
    if (!(cutoff > 0.001)) {
        setFilterCoefficients(9.825916820482033e-6, 1.9651833640964065e-5, 9.825916820482033e-6, 1.0,
                              -1.9911142922016534, 0.9911535958689355);
        return;
    }
    // A second-order Butterworth design. At cutoff 0.25, n is 1 and m about 0.293, which gives c0
    // = c2 = 0.293, c1 = 0.586, c4 = 0 and c5 = 0.172.
    const double n = 1.0 / std::tan(M_PI * cutoff);
    const double nSquared = n * n;
    const double m = 1.0 / (1.0 + std::sqrt(2.0) * n + nSquared);
    setFilterCoefficients(m, 2.0 * m, m, 1.0, 2.0 * m * (1.0 - nSquared),
                          m * (1.0 - std::sqrt(2.0) * n + nSquared));
}

void ResamplingAudioSource::applyFilter(float* samples, int32_t count, FilterState& state) {
    const double* c = mCoefficients;
    for (int32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        // The state holds the last two inputs and outputs of one channel, so each channel needs
        // its own state and its samples must arrive in order.
        const double y = c[0] * x + c[1] * state.x1 + c[2] * state.x2 - c[4] * state.y1 - c[5] * state.y2;
        state.x2 = state.x1;
        state.x1 = x;
        state.y2 = state.y1;
        state.y1 = y;
        samples[i] = static_cast<float>(y);
    }
}

void ResamplingAudioSource::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    const double ratio = getResamplingRatio();
    if (ratio != mFilterRatio) {
        createLowPass(ratio);
        mFilterRatio = ratio;
    }
    const int32_t n = info.sampleCount;
    if (!info.output || n <= 0) {
        return;
    }
    const double scaledDouble = std::trunc(static_cast<double>(n) * ratio);
    if (!(scaledDouble < std::numeric_limits<int32_t>::max() / 4)) {
        throw std::bad_alloc();
    }
    const int32_t scaled = static_cast<int32_t>(scaledDouble);
    // Up to scaled + 1 samples can be consumed, because the carried fraction and the truncated
    // part may add up to one more. Interpolation also reads the sample after the current one, so
    // the 3 extra keep it inside the held data.
    const int32_t needed = scaled + 3;

    int32_t ringSize = mInputRing.getNumSamples();
    if (mInputRing.getNumChannels() != mNumChannels || scaled + 10 >= ringSize) {
        // Grow the ring, keeping the held samples in order from index 0.
        AudioBuffer<float> grown(mNumChannels, std::max(ringSize, needed + 32));
        for (int32_t c = 0; c < std::min(mNumChannels, mInputRing.getNumChannels()); ++c) {
            const float* source = mInputRing.getReadPointer(c);
            float* dest = grown.getWritePointer(c);
            for (int32_t k = 0; k < mSamplesHeld && ringSize > 0; ++k) {
                dest[k] = source[(mReadIndex + k) % ringSize];
            }
        }
        mInputRing = grown;
        mReadIndex = 0;
        ringSize = mInputRing.getNumSamples();
        if (mFilterMemory.size() != static_cast<size_t>(mNumChannels)) {
            mFilterMemory.assign(static_cast<size_t>(mNumChannels), FilterState());
        }
    }
    mReadIndex %= ringSize;
    const int32_t channels = std::min(mNumChannels, info.output->getNumChannels());

    while (mSamplesHeld < needed) {
        // The free part may wrap, so the fill can take two passes. With a ring of 800, read index
        // 700, 2 samples held and 771 needed, it writes 98 samples at 702 and then 671 at 0.
        const int32_t end = (mReadIndex + mSamplesHeld) % ringSize;
        const int32_t count = std::min(needed - mSamplesHeld, ringSize - end);
        if (mInput) {
            mInput->getNextAudioBlock(AudioSourceChannelInfo(&mInputRing, end, count));
        } else {
            mInputRing.clear(end, count);
        }
        if (ratio > 1.0001) {
            for (int32_t c = channels; --c >= 0;) {
                // Filtering each new run once, in the order it was written, keeps the filter
                // continuous across the wrap.
                applyFilter(mInputRing.getWritePointer(c, end), count, mFilterMemory[static_cast<size_t>(c)]);
            }
        }
        mSamplesHeld += count;
    }

    std::vector<float*> out(static_cast<size_t>(std::max(channels, 0)));
    std::vector<const float*> in(static_cast<size_t>(std::max(channels, 0)));
    for (int32_t c = 0; c < channels; ++c) {
        out[static_cast<size_t>(c)] = info.output->getWritePointer(c, info.outputOffset);
        in[static_cast<size_t>(c)] = mInputRing.getReadPointer(c);
    }
    int32_t next = mReadIndex + 1 >= ringSize ? 0 : mReadIndex + 1;
    for (int32_t i = 0; i < n; ++i) {
        const float alpha = static_cast<float>(mFraction);
        for (int32_t c = 0; c < channels; ++c) {
            const float current = in[static_cast<size_t>(c)][mReadIndex];
            // At ratio 1.5 from fraction 0, the outputs are taken at input positions 0, 1.5, 3 and
            // 4.5; the second is halfway between samples 1 and 2.
            out[static_cast<size_t>(c)][i] = current + (in[static_cast<size_t>(c)][next] - current) * alpha;
        }
        mFraction += ratio;
        while (mFraction >= 1.0) {
            if (++mReadIndex >= ringSize) {
                mReadIndex = 0;
            }
            next = mReadIndex + 1 >= ringSize ? 0 : mReadIndex + 1;
            mFraction -= 1.0;
            --mSamplesHeld;
        }
    }

    if (ratio < 0.9999) {
        for (int32_t c = channels; --c >= 0;) {
            // When upsampling, the filter runs after interpolation to smooth the images that
            // interpolation leaves in the new samples.
            applyFilter(out[static_cast<size_t>(c)], n, mFilterMemory[static_cast<size_t>(c)]);
        }
    } else if (ratio <= 1.0001) {
        // Prime the filter so that a later filtered block continues smoothly.
        for (int32_t c = channels; --c >= 0;) {
            FilterState& state = mFilterMemory[static_cast<size_t>(c)];
            const float* samples = out[static_cast<size_t>(c)];
            const double last = samples[n - 1];
            const double beforeLast = n > 1 ? samples[n - 2] : 0.0;
            const double oldX1 = state.x1;
            const double oldY1 = state.y1;
            state.x1 = state.y1 = last;
            // A one-sample block has no earlier sample of its own, so the previous history moves
            // back one place instead.
            state.x2 = n > 1 ? beforeLast : oldX1;
            state.y2 = n > 1 ? beforeLast : oldY1;
        }
    }
    // Channels this stage does not produce are silent.
    for (int32_t c = channels; c < info.output->getNumChannels(); ++c) {
        info.output->clear(c, info.outputOffset, n);
    }
}

}  // namespace Audio
}  // namespace Orvanta
