// Cost of the edit's audio manager per mixed block. getNextBlock(1024) of
// QKAudioManagerImpl with 1, 10 and 50 looping tracks of one stereo WAV is
// timed against the baseline: AudioTrackManager::getNextAudioBlock alone on
// a mixer holding the same tracks, into one reused buffer. The ratio is the
// price of the manager's lock, its sync of the records and the per-channel
// arrays it hands out.
//
//   bench_audio_mix [blocks]     (default 2000)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Audio/AudioBuffer.h"
#include "Audio/AudioSource.h"
#include "Audio/AudioTrackInfo.h"
#include "Audio/AudioTrackManager.h"
#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Log/corelog.h"
#include "QKDNResource.h"

using namespace QKEdit;
using Orvanta::Audio::AudioBuffer;
using Orvanta::Audio::AudioSourceChannelInfo;
using Orvanta::Audio::AudioTrackInfo;
using Orvanta::Audio::AudioTrackManager;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kBlock = 1024;
constexpr int kRate = 44100;

void putLittle(std::FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        std::fputc(static_cast<int>((value >> (8 * i)) & 0xFF), file);
    }
}

// A 16-bit stereo WAV of a 440 Hz sine at amplitude 1/8.
bool writeTone(const std::string& path, double seconds) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    const uint32_t bytes = frames * 4;
    std::fputs("RIFF", file);
    putLittle(file, 36 + bytes, 4);
    std::fputs("WAVEfmt ", file);
    putLittle(file, 16, 4);
    putLittle(file, 1, 2);
    putLittle(file, 2, 2);
    putLittle(file, kRate, 4);
    putLittle(file, kRate * 4, 4);
    putLittle(file, 4, 2);
    putLittle(file, 16, 2);
    std::fputs("data", file);
    putLittle(file, bytes, 4);
    for (uint32_t k = 0; k < frames; ++k) {
        const int16_t sample =
            static_cast<int16_t>(std::lround(4096.0 * std::sin(2 * M_PI * 440.0 * k / kRate)));
        putLittle(file, static_cast<uint16_t>(sample), 2);
        putLittle(file, static_cast<uint16_t>(sample), 2);
    }
    return std::fclose(file) == 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds per block of the bare mixer.
double baseline(const std::string& path, int tracks, int blocks) {
    AudioTrackManager mixer;
    for (int i = 0; i < tracks; ++i) {
        AudioTrackInfo info;
        info.path = path;
        info.outPoint = 1000;
        info.loop = true;
        info.volume = 1.0f / tracks;
        if (mixer.addTrack(info).empty()) {
            std::fprintf(stderr, "the mixer refused %s\n", path.c_str());
            return 0;
        }
    }
    mixer.prepareToPlay(kBlock, kRate);
    mixer.start();
    AudioBuffer<float> buffer(2, kBlock);
    const Clock::time_point start = Clock::now();
    for (int b = 0; b < blocks; ++b) {
        mixer.getNextAudioBlock(AudioSourceChannelInfo(&buffer, 0, kBlock));
    }
    return secondsSince(start) / blocks;
}

// Seconds per block of the edit's manager over the same tracks.
double edit(const std::string& path, int tracks, int blocks) {
    QKAudioManagerImpl manager(nullptr);
    std::vector<std::unique_ptr<QKAudioTrackImpl>> owned;
    const QKDNResource resource(QKDNResourceTypeAudioFile, path);
    for (int i = 0; i < tracks; ++i) {
        QKDN_ERROR_CODE error = 0;
        QKAudioTrackImpl* track = manager.addAudioTrack(nullptr, resource, 1000, &error);
        if (!track) {
            std::fprintf(stderr, "the manager refused %s (%d)\n", path.c_str(), error);
            return 0;
        }
        owned.emplace_back(track);
        track->setLoop(true);
        track->setVolume(1.0f / tracks);
        track->addToGroup("bench");
    }
    manager.start(kBlock);
    const Clock::time_point start = Clock::now();
    for (int b = 0; b < blocks; ++b) {
        for (float* channel : manager.getNextBlock(kBlock)) {
            std::free(channel);
        }
    }
    const double perBlock = secondsSince(start) / blocks;
    for (auto& track : owned) {
        manager.removeTrack(track->trackId());
    }
    return perBlock;
}

}  // namespace

int main(int argc, char** argv) {
    const int blocks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    setLoggerLevel(4);
    char folder[] = "/tmp/orvanta-audio-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = std::string(folder) + "/tone.wav";
    if (!writeTone(path, 10.0)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("blocks of %d samples, %d blocks (%.1f s of sound) per run\n", kBlock, blocks,
                static_cast<double>(blocks) * kBlock / kRate);
    std::printf("%8s %16s %16s %8s\n", "tracks", "mixer us/block", "edit us/block", "ratio");
    int status = 0;
    for (int tracks : {1, 10, 50}) {
        // Alternating runs; the best of three of each.
        double mixer = 1e9;
        double managed = 1e9;
        for (int run = 0; run < 3; ++run) {
            mixer = std::min(mixer, baseline(path, tracks, blocks));
            managed = std::min(managed, edit(path, tracks, blocks));
        }
        if (mixer <= 0 || managed <= 0) {
            status = 1;
            continue;
        }
        std::printf("%8d %16.2f %16.2f %8.3f\n", tracks, mixer * 1e6, managed * 1e6, managed / mixer);
    }
    unlink(path.c_str());
    rmdir(folder);
    return status;
}
