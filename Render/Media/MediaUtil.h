// Final muxing of a written video with its audio or music through the
// external ffmpeg program, and small probes of media files.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Orvanta {
namespace Core {

class Config;
class MuxStream;

// Filled by the edit export; the caller owns it.
struct MediaMuxData {
    bool loop = false;
    float volume = 1.0f;
    float fadeoutDuration = 0;  // seconds
    float videoDuration = 0;    // seconds
    std::string videoPath;
    std::string audioPath;  // empty when there is no audio
    std::string outputPath;
    // The file the mux fills before it is moved to outputPath, made by the
    // caller (createFileBeside); empty: the mux makes one.
    std::string partialPath;
    // ffmpeg's log, removed after a good mux; empty: outputPath + ".ffmpeg.log".
    std::string logPath;
    // Called about once a second while ffmpeg runs.
    std::function<void()> keepAlive;
};

// What the template form reads from the template configuration.
struct MediaMusicSettings {
    std::string musicPath;  // empty when the template has no music
    bool loop = false;
    float volume = 1.0f;
    int fadeoutDuration = 0;  // whole seconds
    float videoDuration = 0;  // frames / frame rate
};

class MediaUtils {
public:
    // Appended to an output path for the mixed sound that the mux takes: an
    // MP4 audio file, whose edit list carries the AAC encoder's priming, so
    // the sound starts with the picture (a raw AAC stream cannot say so).
    static constexpr const char* kMixedSoundSuffix = ".m4a";

    // 0 on success, 20010 when the mux failed. A started stream (on this
    // data's command) is finished instead of running the mux.
    static int muxVideoFile(MediaMuxData* data, MuxStream* stream = nullptr);
    // The template form: music, loop, volume and fade-out from the
    // configuration. 0 on success, 20010 when the mux failed.
    static int muxVideoFile(const std::string& videoPath, const std::string& outputPath, Config* config,
                            const std::string& partialPath = "");
    // The template form; its configuration overload reads the settings and
    // calls this. partialPath as in MediaMuxData; a started stream as above.
    static int muxVideoFileWithMusic(const std::string& videoPath, const std::string& outputPath,
                                     const MediaMusicSettings& music, const std::string& partialPath = "",
                                     MuxStream* stream = nullptr);
    // The template form's music settings from the configuration.
    static MediaMusicSettings musicSettings(Config* config);
    // A new file beside outputPath with its extension, for the mux to fill;
    // "" (logged) when none could be made.
    static std::string createPartialOutput(const std::string& outputPath);

    // Creates a new empty file path + "." + six random characters +
    // extension, in path's folder; "" (logged) when none could be made.
    static std::string createFileBeside(const std::string& path, const std::string& extension);

    static long getFixedDuration(long startTime, long duration);
    static bool isFileHasAudio(const char* path, double& durationMs);

    // The inputs of one ffmpeg run, after the audio file was probed.
    struct MuxCommand {
        std::string videoPath;
        std::string outputPath;
        std::string audioPath;  // used only when audioPresent
        bool audioPresent = false;
        float audioDuration = 0;  // seconds
        bool loop = false;
        float volume = 1.0f;
        float videoDuration = 0;
        float fadeoutDuration = 0;
        bool fadeInWholeSeconds = false;  // the template form writes d as an integer
        bool encodeAudio = false;
    };
    static std::vector<std::string> muxArguments(const MuxCommand& command);
    // The commands of the two forms, logged as the mux logs them.
    static MuxCommand musicMuxCommand(const std::string& videoPath, const std::string& outputPath,
                                      const MediaMusicSettings& music);
    static MuxCommand dataMuxCommand(const MediaMuxData& data);
    // Where the MediaMuxData form's ffmpeg writes its output and errors.
    static std::string muxLogPath(const MediaMuxData& data);
    // The arguments joined by blanks, as the mux logs them.
    static std::string commandText(const std::vector<std::string>& argv);
    // After ffmpeg wrote partial: moved to output when ok (false when that
    // fails), else removed.
    static bool completeOutput(bool ok, const std::string& partial, const std::string& output);

    // Runs argv (argv[0] looked up in PATH) without a shell and waits for it.
    // With a log path, standard output and error go to that file. True when
    // the program ran and exited with status 0; *exitStatus gets its exit
    // status, -1 when it did not start, ended by a signal or was killed at
    // limitMs (0: no limit). tick as for ProcessUtil::runProgram.
    static bool runProgram(const std::vector<std::string>& argv, const std::string& logPath, int* exitStatus,
                           long limitMs = 0, const std::function<void()>& tick = nullptr);

private:
    // Muxes into partial (made when empty) and moves it to
    // command.outputPath when ffmpeg succeeded; a failure leaves nothing at
    // the output path.
    static bool runMux(MuxCommand command, std::string partial, const std::string& logPath, long limitMs,
                       const std::function<void()>& tick);
    static MuxCommand prepareAudio(const std::string& audioPath, bool loop, float volume,
                                   float fadeoutDuration, float videoDuration);
};

}  // namespace Core
}  // namespace Orvanta
