/*
 * Opens the file with a local FFAudioReader, copies its audio properties into plain fields and
 * lets the reader go when the constructor returns.
 */
#include "Media/AudioSourceMetadata.h"

#include "Log/corelog.h"
#include "Media/FFAudioReader.h"

namespace Orvanta {
namespace Core {

AudioSourceMetadata::AudioSourceMetadata(const char* file) {
    FFAudioReader reader(file);
    if (!reader.hasAudio()) {
        DNLogWarn("invalid music file %s", file ? file : "");
        // The path stays empty and the numbers stay 0 here.
        mHasAudio = false;
        return;
    }
    durationMs = reader.getDurationMilliSeconds();
    path = file;
    bitRate = reader.getBitRate();
    sampleRate = reader.getSampleRate();
    sampleSize = reader.getSampleSize();
    frameSize = reader.getFrameSize();
    channelCount = reader.getChannelCount();
    mHasAudio = true;
}

}  // namespace Core
}  // namespace Orvanta
