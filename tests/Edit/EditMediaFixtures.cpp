/*
 * Generates small video, image and sound inputs by running ffmpeg on synthetic sources, so the
 * expected pixels, tones and lengths follow from the arguments. Each input function hands madeOnce
 * a file name in the shared folder and a recipe, and returns the path; the name identifies the
 * file, so two recipes must not share one. A recipe that builds on another input calls that
 * input's function, which makes it first. ffprobeAll and ffprobe read properties back from a media
 * file.
 */
#include "EditMediaFixtures.h"

#include "support/ImageFixtures.h"

namespace EditFixtures {

using TestUtil::ffmpeg;
using TestUtil::madeOnce;

namespace {

const char* const kTone = "sine=frequency=440:sample_rate=44100:duration=1";
// The sine source is mono; pan copies its one channel to left and right.
const char* const kStereo = "pan=stereo|c0=c0|c1=c0";

}  // namespace

const TestUtil::TempDir& dir() {
    static TestUtil::TempDir folder("orvanta-edit-media");
    return folder;
}

const std::string& clip() {
    return madeOnce(dir(), "clip.mp4", [](const std::string&, const std::string& path) {
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                "libx264", "-preset", "ultrafast", path});
    });
}

const std::string& rotatedClip(int degrees) {
    // The angle is part of the name, so 90 and 180 get files of their own. The stream copy leaves
    // the coded picture at 64 x 48; only the tag differs.
    return madeOnce(dir(), "rotated" + std::to_string(degrees) + ".mp4",
                    [degrees](const std::string&, const std::string& path) {
                        ffmpeg({"-i", clip(), "-c", "copy", "-metadata:s:v:0",
                                "rotate=" + std::to_string(degrees), path});
                    });
}

const std::string& gifNamedPng() {
    return madeOnce(dir(), "animated.png", [](const std::string&, const std::string& path) {
        // "-f gif" forces the format, which ffmpeg would otherwise take from the ".png" ending.
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=10:duration=1", "-f", "gif", path});
    });
}

const std::string& stillPng() {
    return madeOnce(dir(), "still.png", [](const std::string&, const std::string& path) {
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=40x30", "-frames:v", "1", path});
    });
}

const std::string& turnedJpeg() {
    return madeOnce(dir(), "turned.jpg", [](const std::string&, const std::string& path) {
        const std::string plain = dir().file("plain.jpg");
        ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=40x30", "-frames:v", "1", plain});
        // The tag is put into the bytes of a finished JPEG. Orientation 6 asks for a quarter turn
        // clockwise on display, so 40 x 30 shows as 30 x 40.
        TestUtil::writeFile(path, TestUtil::jpegWithOrientation(TestUtil::readFile(plain), 6));
    });
}

const std::string& toneWav() {
    return madeOnce(dir(), "tone.wav", [](const std::string&, const std::string& path) {
        ffmpeg({"-f", "lavfi", "-i", kTone, "-af", kStereo, "-c:a", "pcm_s16le", path});
    });
}

const std::string& twoToneWav() {
    return madeOnce(dir(), "two-tone.wav", [](const std::string&, const std::string& path) {
        // concat joins the tones in input order, so the pitch changes at sample 22050.
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=0.5", "-f", "lavfi", "-i",
                "sine=frequency=880:sample_rate=44100:duration=0.5", "-filter_complex",
                std::string("[0:a][1:a]concat=n=2:v=0:a=1,") + kStereo, "-c:a", "pcm_s16le", path});
    });
}

const std::string& soundClip() {
    return madeOnce(dir(), "sound-clip.mp4", [](const std::string&, const std::string& path) {
        // "-qp 0" makes x264 lossless, so the 120 frames keep their exact yuv420p values; AAC is
        // lossy, so the tone is only close to its source.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100:duration=4", "-af", kStereo, "-pix_fmt", "yuv420p", "-c:v",
                "libx264", "-preset", "ultrafast", "-qp", "0", "-c:a", "aac", "-b:a", "192k", "-shortest", path});
    });
}

const std::string& twoToneClip() {
    return madeOnce(dir(), "two-tone-clip.mp4", [](const std::string&, const std::string& path) {
        // The explicit maps pick the picture of input 0 and the joined sound labelled [a]; the
        // pitch changes at 1 s.
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=44100:duration=1", "-f", "lavfi", "-i",
                "sine=frequency=880:sample_rate=44100:duration=1", "-filter_complex",
                std::string("[1:a][2:a]concat=n=2:v=0:a=1,") + kStereo + "[a]", "-map", "0:v", "-map", "[a]",
                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "192k",
                path});
    });
}

const std::string& muteClip() {
    return madeOnce(dir(), "mute-clip.mp4", [](const std::string&, const std::string& path) {
        ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-pix_fmt", "yuv420p", "-c:v",
                "libx264", "-preset", "ultrafast", "-qp", "0", path});
    });
}

const std::string& patternPng() {
    return madeOnce(dir(), "pattern.png", [](const std::string&, const std::string& path) {
        // The blue half starts at x = 32, then the square covers x 16 to 31 and y 8 to 23,
        // touching the blue edge. ffmpeg's "lime" is full green (0, 255, 0), while its "green" is
        // darker.
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-f", "lavfi", "-i", "color=c=blue:size=32x48",
                "-f", "lavfi", "-i", "color=c=lime:size=16x16", "-filter_complex",
                "[0][1]overlay=32:0[a];[a][2]overlay=16:8,format=rgba", "-frames:v", "1", path});
    });
}

const std::string& redTopPng() {
    return madeOnce(dir(), "red-top.png", [](const std::string&, const std::string& path) {
        // The white block covers x 10 to 29 and y 5 to 14; being off centre, it gives away a
        // mirrored or turned picture.
        ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=100x50", "-f", "lavfi", "-i", "color=c=red:size=100x25",
                "-f", "lavfi", "-i", "color=c=white:size=20x10", "-filter_complex",
                "[0][1]overlay=0:0[a];[a][2]overlay=10:5,format=rgba", "-frames:v", "1", path});
    });
}

std::vector<std::string> ffprobeAll(const std::string& path, const std::string& stream,
                                    const std::string& entries) {
    std::vector<std::string> argv = {"ffprobe", "-v", "error"};
    if (!stream.empty()) {
        argv.insert(argv.end(), {"-select_streams", stream});
    }
    argv.insert(argv.end(), {"-show_entries", entries, "-of", "default=noprint_wrappers=1:nokey=1", path});
    return TestUtil::splitLines(TestUtil::runCommand(argv, 60).out);
}

std::string ffprobe(const std::string& path, const std::string& stream, const std::string& entries) {
    const std::vector<std::string> lines = ffprobeAll(path, stream, entries);
    return lines.empty() ? std::string() : lines.front();
}

}  // namespace EditFixtures
