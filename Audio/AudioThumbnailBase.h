// The interface of an audio thumbnail: a coarse level picture of a source
// for drawing waveforms.
#pragma once

#include <cstdint>

namespace Orvanta {
namespace Audio {

class AudioReader;
class InputStream;
class OutputStream;

class AudioThumbnailBase {
public:
    AudioThumbnailBase() = default;
    virtual ~AudioThumbnailBase() = default;
    AudioThumbnailBase(const AudioThumbnailBase&) = delete;
    AudioThumbnailBase& operator=(const AudioThumbnailBase&) = delete;

    virtual void clear() = 0;
    // Takes ownership of the reader.
    virtual bool setReader(AudioReader* reader, int64_t hash) = 0;
    virtual bool loadFrom(InputStream& input) = 0;
    virtual void saveTo(OutputStream& output) const = 0;
    virtual int32_t getNumChannels() const = 0;
    virtual double getTotalLength() const = 0;
    virtual bool isFullyLoaded() const = 0;
    virtual int64_t getNumSamplesFinished() const = 0;
    virtual float getApproximatePeak() const = 0;
    virtual void getApproximateMinMax(double startTime, double endTime, int32_t channel, float& low,
                                      float& high) const = 0;
    virtual int64_t getHashCode() const = 0;
};

}  // namespace Audio
}  // namespace Orvanta
