// A source with a read position; positions and lengths are in samples of
// the source's own rate.
#pragma once

#include <cstdint>

#include "Audio/AudioSource.h"

namespace Orvanta {
namespace Audio {

class PositionableAudioSource : public AudioSource {
public:
    virtual void setNextReadPosition(int64_t position) = 0;
    virtual int64_t getNextReadPosition() const = 0;
    virtual int64_t getTotalLength() const = 0;
    virtual bool isLooping() const = 0;
    virtual void setLooping(bool) {}
};

}  // namespace Audio
}  // namespace Orvanta
