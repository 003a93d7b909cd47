/*
 * Builds and runs the ffmpeg command that joins a rendered video with its sound, and probes media
 * files for sound and length. Both public forms of the mux turn their settings into a MuxCommand
 * through prepareAudio, which probes the audio file. A started MuxStream is finished first; when
 * there is none, or it fails, runMux runs ffmpeg on the finished files. ffmpeg writes to a partial
 * file, and completeOutput renames it to the output path only after success. The source video is
 * deleted last, so a failed mux can be repeated from it.
 */
#include "Media/MediaUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Base/FileManager.h"
#include "Base/ProcessUtil.h"
#include "Log/corelog.h"
#include "Media/FFAudioReader.h"
#include "Media/LocalMediaInput.h"
#include "Media/MuxStream.h"
#include "Template/Config.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace Orvanta {
namespace Core {

namespace {

// Time allowed on top of the video's own length: a 10 second video gets 60000 + 10000 = 70000 ms.
constexpr long kMuxBaseLimitMs = 60000;
// Bounds the length before it becomes milliseconds: 1.0e7 seconds give 1.0e10 ms, which needs a
// 64-bit long.
constexpr float kMaxMuxSeconds = 1.0e7f;

// A path that begins with "-" would be read as an option.
std::string safePath(const std::string& path) {
    // "-a.mp4" becomes "./-a.mp4", which names the same file.
    if (!path.empty() && path[0] == '-') {
        return "./" + path;
    }
    return path;
}

// 0.5 becomes "0.500000". The callers pass floats, whose longest value has 39 digits before the
// point, so the buffer holds any of them.
std::string sixDecimals(double value) {
    char text[64];
    snprintf(text, sizeof(text), "%f", value);
    return text;
}

}  // namespace

// Arguments are not quoted, so one that holds a blank cannot be told from two. The text is for the
// log; the program gets argv itself.
std::string MediaUtils::commandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty()) {
            text += ' ';
        }
        text += arg;
    }
    return text;
}

// Takes FFmpeg's microseconds and returns milliseconds: start 1400000 and duration 11400000 give
// 11400 - 1400 = 10000. An unknown time is a large negative number in FFmpeg, so an unknown start
// counts as 0 and an unknown duration gives 0.
long MediaUtils::getFixedDuration(long startTime, long duration) {
    long start = startTime > 0 ? startTime / 1000 : 0;
    long length = duration / 1000;
    if (duration < 0 || length < start) {
        return 0;
    }
    return length - start;
}

// Looks for sound among the streams known right after opening, and reads stream info only when
// there is some. durationMs is left untouched when the file cannot be opened or has no sound.
bool MediaUtils::isFileHasAudio(const char* path, double& durationMs) {
    AVFormatContext* format = nullptr;
    if (!path || LocalMediaInput::open(&format, path) < 0) {
        return false;
    }
    bool audio = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (format->streams[i]->codecpar && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = true;
        }
    }
    if (!audio) {
        avformat_close_input(&format);
        return false;
    }
    // Set before the probe below, so the caller has this value even when that probe fails and the
    // result is false.
    durationMs = static_cast<double>(
        getFixedDuration(static_cast<long>(format->start_time), static_cast<long>(format->duration)));
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    if (ok) {
        // Reading stream info can fill in or correct the start and duration, so the length is
        // worked out again.
        durationMs = static_cast<double>(
            getFixedDuration(static_cast<long>(format->start_time), static_cast<long>(format->duration)));
    }
    avformat_close_input(&format);
    return ok;
}

// The audio fields are set only when the reader finds sound. A missing path or a silent file
// leaves audioPresent false, and muxArguments then adds no audio input. The caller fills in the
// paths and encodeAudio.
MediaUtils::MuxCommand MediaUtils::prepareAudio(const std::string& audioPath, bool loop, float volume,
                                                float fadeoutDuration, float videoDuration) {
    MuxCommand command;
    command.loop = loop;
    command.volume = volume < 0 ? 0 : volume;
    command.fadeoutDuration = fadeoutDuration;
    command.videoDuration = videoDuration;
    if (!audioPath.empty()) {
        FFAudioReader reader(audioPath.c_str());
        if (reader.hasAudio()) {
            command.audioPresent = true;
            command.audioPath = audioPath;
            command.audioDuration = reader.getDurationSeconds();
            DNLogInfo("video duration: %f, audio duration: %f, fadeout duration: %d", videoDuration,
                      command.audioDuration, static_cast<int>(fadeoutDuration));
        }
    }
    return command;
}

// The order of the arguments matters: the audio goes in before the video, so it is input 0, which
// the filters address as [0:a]. Options placed before an "-i" apply to that input alone.
std::vector<std::string> MediaUtils::muxArguments(const MuxCommand& command) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-loglevel", "error"};
    bool audio = command.audioPresent;
    // Looped audio has no end and longer audio would outlast the picture, so both are cut at the
    // video's end. With 8 seconds of unlooped audio on a 10 second video nothing is cut.
    bool shortest = audio && (command.loop || command.audioDuration > command.videoDuration);
    bool fade = audio && command.fadeoutDuration > 0.2f;
    if (audio && command.loop) {
        argv.insert(argv.end(), {"-stream_loop", "-1"});
    }
    if (audio) {
        argv.insert(argv.end(), {"-i", safePath(command.audioPath)});
    }
    if (fade) {
        // The fade ends with the video.
        float start = command.videoDuration - command.fadeoutDuration;
        // A 2.5 second fade on a 10 second video starts at 7.5. A fade longer than the video
        // starts at 0 and is still under way when the picture ends.
        if (start < 0) {
            start = 0;
        }
        std::string duration = command.fadeInWholeSeconds
                                   ? std::to_string(static_cast<int>(command.fadeoutDuration))
                                   : sixDecimals(command.fadeoutDuration);
        // Volume is applied first and its result, a1, is faded:
        // "[0:a]volume=0.500000[a1];[a1]afade=t=out:st=7.500000:d=2.500000".
        argv.insert(argv.end(), {"-filter_complex", "[0:a]volume=" + sixDecimals(command.volume) +
                                                        "[a1];[a1]afade=t=out:st=" + sixDecimals(start) +
                                                        ":d=" + duration});
    } else if (audio && command.volume != 1.0f) {
        argv.insert(argv.end(), {"-filter_complex", "[0:a]volume=" + sixDecimals(command.volume)});
    }
    argv.insert(argv.end(), {"-i", safePath(command.videoPath), "-vcodec", "copy"});
    if (command.encodeAudio) {
        argv.insert(argv.end(), {"-acodec", "aac"});
    }
    if (shortest) {
        argv.push_back("-shortest");
    }
    // faststart moves the index to the front of the file, so that playback can begin before all of
    // it is loaded. The output path has to follow the options meant for it.
    argv.insert(argv.end(),
                {"-metadata", "artist=DN engine", "-movflags", "faststart", safePath(command.outputPath)});
    return argv;
}

// Being in the same folder keeps the later rename within one file system.
std::string MediaUtils::createFileBeside(const std::string& path, const std::string& extension) {
    const std::string made = FileManager::createUniqueFile(path + ".", extension);
    if (made.empty()) {
        DNLogError("No temporary file could be made beside %s: %s", path.c_str(), strerror(errno));
    }
    return made;
}

std::string MediaUtils::createPartialOutput(const std::string& outputPath) {
    // ffmpeg takes the container from the name's extension.
    const size_t slash = outputPath.rfind('/');
    // A dot counts only after the last slash: "/out/v.mp4" gives ".mp4", while "/out.d/v" gives no
    // extension.
    const size_t dot = outputPath.rfind('.');
    const bool named = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return createFileBeside(outputPath, named ? outputPath.substr(dot) : "");
}

// command is a copy, so its output path can be swapped for the partial file while output keeps the
// final name.
bool MediaUtils::runMux(MuxCommand command, std::string partial, const std::string& logPath, long limitMs,
                        const std::function<void()>& tick) {
    const std::string output = command.outputPath;
    if (partial.empty()) {
        partial = createPartialOutput(output);
    }
    if (partial.empty()) {
        return false;
    }
    command.outputPath = partial;
    const std::vector<std::string> argv = muxArguments(command);
    const std::string text = commandText(argv);
    DNLogInfo("ffmpeg command %s ", text.c_str());
    int status = -1;
    bool ok = runProgram(argv, logPath, &status, limitMs, tick);
    DNLogInfo("ffmpeg command %s : ret : %d", text.c_str(), status);
    return completeOutput(ok, partial, output);
}

// The rename replaces an older file at output in one step; when ffmpeg or the rename failed, that
// older file stays as it was.
bool MediaUtils::completeOutput(bool ok, const std::string& partial, const std::string& output) {
    // Only a whole file ever carries the output's name.
    if (ok && std::rename(partial.c_str(), output.c_str()) != 0) {
        DNLogError("Could not move %s to %s: %s", partial.c_str(), output.c_str(), strerror(errno));
        ok = false;
    }
    if (!ok) {
        std::remove(partial.c_str());
    }
    return ok;
}

bool MediaUtils::runProgram(const std::vector<std::string>& argv, const std::string& logPath, int* exitStatus,
                            long limitMs, const std::function<void()>& tick) {
    int status = ProcessUtil::runProgram(argv, nullptr, logPath, limitMs, tick);
    if (exitStatus) {
        *exitStatus = status;
    }
    return status == 0;
}

// config must not be null; muxVideoFile checks it first. 300 frames at 30 frames per second give
// 10 seconds, and a frame rate of 0 gives a length of 0 instead of a division by zero.
MediaMusicSettings MediaUtils::musicSettings(Config* config) {
    MediaMusicSettings music;
    music.musicPath = config->musicFile();
    music.loop = config->musicLoop();
    music.volume = config->musicVolume();
    music.fadeoutDuration = config->musicFadeoutDuration();
    double fps = config->frameRate();
    music.videoDuration = fps > 0 ? static_cast<float>(config->duration()) / static_cast<float>(fps) : 0.0f;
    return music;
}

int MediaUtils::muxVideoFile(const std::string& videoPath, const std::string& outputPath, Config* config,
                             const std::string& partialPath) {
    if (!config) {
        DNLogError("mux without a template configuration");
        return 20010;
    }
    return muxVideoFileWithMusic(videoPath, outputPath, musicSettings(config), partialPath);
}

MediaUtils::MuxCommand MediaUtils::musicMuxCommand(const std::string& videoPath, const std::string& outputPath,
                                                   const MediaMusicSettings& music) {
    DNLogInfo("music path : %s", music.musicPath.c_str());
    MuxCommand command = prepareAudio(music.musicPath, music.loop, music.volume,
                                      static_cast<float>(music.fadeoutDuration), music.videoDuration);
    command.videoPath = videoPath;
    command.outputPath = outputPath;
    command.fadeInWholeSeconds = true;
    // Follows the path and not the probe: AAC is asked for even when the music file turned out to
    // hold no sound, unlike in dataMuxCommand.
    command.encodeAudio = !music.musicPath.empty();
    return command;
}

// finish returns false at once for a stream that was never started, so the ordinary mux then runs.
// Neither way has a time limit here.
int MediaUtils::muxVideoFileWithMusic(const std::string& videoPath, const std::string& outputPath,
                                      const MediaMusicSettings& music, const std::string& partialPath,
                                      MuxStream* stream) {
    // A stream that did not deliver a whole output leaves it to the mux of
    // the finished file.
    const bool ok = (stream && stream->finish(0, nullptr)) ||
                    runMux(musicMuxCommand(videoPath, outputPath, music), partialPath, "", 0, nullptr);
    // A failed mux keeps the rendered video.
    if (ok) {
        std::remove(videoPath.c_str());
    }
    return ok ? 0 : 20010;
}

MediaUtils::MuxCommand MediaUtils::dataMuxCommand(const MediaMuxData& data) {
    DNLogInfo("audio raw file path : %s", data.audioPath.c_str());
    MuxCommand command =
        prepareAudio(data.audioPath, data.loop, data.volume, data.fadeoutDuration, data.videoDuration);
    command.videoPath = data.videoPath;
    command.outputPath = data.outputPath;
    command.encodeAudio = command.audioPresent;
    return command;
}

std::string MediaUtils::muxLogPath(const MediaMuxData& data) {
    return data.logPath.empty() ? data.outputPath + ".ffmpeg.log" : data.logPath;
}

// On failure the video and the log stay for another try or a look at the cause, but the audio file
// is removed either way.
int MediaUtils::muxVideoFile(MediaMuxData* data, MuxStream* stream) {
    if (!data) {
        return 20010;
    }
    const std::string logPath = muxLogPath(*data);
    // Copying the video and encoding the sound is far quicker than playing
    // the edit; a mux slower than that has hung.
    const float seconds = std::min(std::max(0.0f, data->videoDuration), kMaxMuxSeconds);
    const long limitMs = kMuxBaseLimitMs + static_cast<long>(seconds * 1000.0f);
    const bool ok = (stream && stream->finish(limitMs, data->keepAlive)) ||
                    runMux(dataMuxCommand(*data), data->partialPath, logPath, limitMs, data->keepAlive);
    if (ok) {
        std::remove(logPath.c_str());
        std::remove(data->videoPath.c_str());
    }
    if (!data->audioPath.empty()) {
        std::remove(data->audioPath.c_str());
    }
    return ok ? 0 : 20010;
}

}  // namespace Core
}  // namespace Orvanta
