/*
 * Pulls the mix from the track manager block by block and hands it to the writer as planar float
 * frames, until the stream ends or stop is set. runAudioJob wraps this for a thread: it mixes if
 * there is something to mix, then goes through a semaphore handshake with the other side.
 */
#include "Task/AudioMix.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/AudioTrackManager.h"
#include "Base/RenderSemaphore.h"
#include "Log/corelog.h"
#include "Media/FFAudioWriter.h"

namespace Orvanta {
namespace Core {

namespace {

// The encoder gets finite samples within full scale only: louder ones are
// clipped, ones that are no number are silence.
void clampToFullScale(Audio::AudioBuffer<float>& block, int channels) {
    for (int c = 0; c < channels; ++c) {
        float* samples = block.getWritePointer(c);
        for (int i = 0; i < kAudioBlockSamples; ++i) {
            const float sample = samples[i];
            // NaN needs its own test: the comparisons in min and max are false for it, and it
            // would come out as -1, a full-scale click.
            samples[i] = std::isnan(sample) ? 0.0f : std::min(1.0f, std::max(-1.0f, sample));
        }
    }
}

}  // namespace

void writeAudioMix(Audio::AudioTrackManager* audio, FFAudioWriter* writer, const std::atomic<bool>* stop) {
    writer->start();
    const int channels = audio->getChannelCount();
    const int sampleRate = static_cast<int>(audio->getSampleRate());
    Audio::AudioBuffer<float> block(channels, kAudioBlockSamples);
    audio->start();
    audio->prepareToPlay(kAudioBlockSamples, sampleRate);
    AVFrame* frame = av_frame_alloc();
    if (frame) {
        frame->nb_samples = kAudioBlockSamples;
        frame->format = AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&frame->ch_layout, channels);
        frame->sample_rate = sampleRate;
        long index = 0;
        // stop may be null, and is looked at once per block, so a block already begun is still
        // written.
        while (!audio->isStreamFinished() && !(stop && stop->load())) {
            Audio::AudioSourceChannelInfo info(&block, 0, kAudioBlockSamples);
            audio->getNextAudioBlock(info);
            clampToFullScale(block, channels);
            for (int c = 0; c < channels && c < AV_NUM_DATA_POINTERS; ++c) {
                // The frame only borrows the block's channels; the same memory is filled again on
                // the next round.
                frame->data[c] = reinterpret_cast<uint8_t*>(block.getWritePointer(c));
            }
            frame->linesize[0] = kAudioBlockSamples * static_cast<int>(sizeof(float));
            // Counted in samples: block 3 starts at 3 * kAudioBlockSamples.
            frame->pts = index * kAudioBlockSamples;
            int status = 0;
            writer->writeAudioFrame(frame, index, &status);
            ++index;
        }
        // The samples belong to block, so the frame lets go of them before it is freed.
        for (int c = 0; c < AV_NUM_DATA_POINTERS; ++c) {
            frame->data[c] = nullptr;
        }
        av_frame_free(&frame);
    }
    audio->stop();
    writer->close();
}

void runAudioJob(Audio::AudioTrackManager* audio, FFAudioWriter* writer, const std::atomic<bool>* stop,
                 Semaphore& audioStart, Semaphore& audioDone, const std::function<void()>& mixed) {
    DNLogInfo("Start audio writing");
    if (audio && !audio->allTracks().empty() && writer) {
        writeAudioMix(audio, writer, stop);
        // Also called when stop ended the mix early; it runs before the handshake.
        if (mixed) {
            mixed();
        }
    }
    // Reached with or without audio, so a thread waiting on audioDone is released in both cases,
    // once audioStart has been signalled.
    audioStart.wait();
    audioDone.signal(1);
    DNLogInfo("Audio thread exit");
}

}  // namespace Core
}  // namespace Orvanta
