// The audio side of a render: the mix of a render's audio manager pulled in
// blocks of 1024 samples into its AAC writer.
#pragma once

#include <atomic>
#include <functional>

namespace Orvanta {
namespace Audio {
class AudioTrackManager;
}  // namespace Audio

namespace Core {

class FFAudioWriter;
class Semaphore;

constexpr int kAudioBlockSamples = 1024;

// Starts the writer and the mix, writes block after block until the mix
// reports its end (or stop, when given, is set), then stops the mix and
// closes the writer.
void writeAudioMix(Orvanta::Audio::AudioTrackManager* audio, FFAudioWriter* writer,
                   const std::atomic<bool>* stop);

// The audio thread's job: the mix written when the audio manager holds
// tracks and there is a writer (mixed called after it, when given), then,
// once the frame loop has signalled audioStart, audioDone signalled.
void runAudioJob(Orvanta::Audio::AudioTrackManager* audio, FFAudioWriter* writer, const std::atomic<bool>* stop,
                 Semaphore& audioStart, Semaphore& audioDone, const std::function<void()>& mixed = nullptr);

}  // namespace Core
}  // namespace Orvanta
