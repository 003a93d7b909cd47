/*
 * Makes test clips with a sound click or a white flash from ffmpeg's synthetic sources, and finds
 * the time of such an event in a media file. Both measurements take the frame times from ffprobe,
 * decode the stream to a raw file in a temporary directory and turn the position of the event
 * there into a time. For video, decoded picture n is paired with frame time n, so decoding must
 * not drop or repeat pictures. For audio, samples are counted on from the first frame's time.
 */
#include "support/AVSync.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "support/TestUtil.h"

namespace AVSync {

namespace {

// The pts_time of every frame of the first stream of a kind, in decode order.
std::vector<double> frameTimes(const std::string& path, const std::string& kind) {
    // "csv=p=0" leaves out the section name, so a line starts with the bare number that atof
    // reads. No output gives an empty list, which both callers answer with -1.
    const TestUtil::ChildResult result = TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams",
                                                               kind + ":0", "-show_entries", "frame=pts_time",
                                                               "-of", "csv=p=0", path});
    std::vector<double> times;
    for (const std::string& line : TestUtil::splitLines(result.out)) {
        if (!line.empty()) {
            times.push_back(std::atof(line.c_str()));
        }
    }
    return times;
}

std::string streamEntry(const std::string& path, const std::string& entry) {
    // The text comes back with its line end; atoi in the caller stops there, and makes 0 of an
    // empty answer.
    const TestUtil::ChildResult result = TestUtil::runCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=" + entry, "-of", "csv=p=0",
         path});
    return result.out;
}

}  // namespace

void makeClick(const std::string& path, double seconds, double clickSeconds, int sampleRate) {
    // At 44100 Hz a click at 0.5 s starts at sample 22050. between() includes both ends, so first
    // to first + 9 are ten samples.
    const long first = std::lround(clickSeconds * sampleRate);
    const std::string click =
        "0.9*between(n\\," + std::to_string(first) + "\\," + std::to_string(first + 9) + ")";
    // The expression is given twice, split by "|", one for each stereo channel. Its commas are
    // escaped because a bare comma would end the filter.
    TestUtil::ffmpeg({"-f", "lavfi", "-i",
                      "aevalsrc=" + click + "|" + click + ":s=" + std::to_string(sampleRate) +
                          ":d=" + std::to_string(seconds),
                      "-c:a", "pcm_s16le", path});
}

void makeFlash(const std::string& path, int width, int height, int fps, double seconds, double flashSeconds,
               double flashLength) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // between() includes its upper end, so a millisecond is taken off to keep out the frame at the
    // very end: at 25 fps a flash of 0.2 s from 1 s covers 1.00 to 1.16 and not 1.20. Chroma 128
    // is neutral grey.
    TestUtil::ffmpeg({"-f", "lavfi", "-i",
                      "color=black:s=" + size + ":r=" + std::to_string(fps) + ":d=" + std::to_string(seconds) +
                          ",geq=lum='if(between(T\\," + std::to_string(flashSeconds) + "\\," +
                          std::to_string(flashSeconds + flashLength - 0.001) + ")\\,255\\,0)':cb=128:cr=128",
                      "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", std::to_string(fps), path});
}

double flashTime(const std::string& path) {
    const std::vector<double> times = frameTimes(path, "v");
    const int width = std::atoi(streamEntry(path, "width").c_str());
    const int height = std::atoi(streamEntry(path, "height").c_str());
    if (times.empty() || width <= 0 || height <= 0) {
        return -1;
    }
    TestUtil::TempDir dir("orvanta-avsync");
    const std::string raw = dir.file("frames.gray");
    // "passthrough" writes the decoded frames without dropping or duplicating to fit a rate, which
    // keeps them in step with times. "gray" is one byte per pixel, so a picture takes width *
    // height bytes.
    TestUtil::ffmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                      "gray", raw});
    const std::string bytes = TestUtil::readFile(raw);
    const size_t frameBytes = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Stops at the shorter of the two lists and leaves out an incomplete last picture.
    for (size_t f = 0; f < times.size() && (f + 1) * frameBytes <= bytes.size(); ++f) {
        double sum = 0;
        for (size_t i = 0; i < frameBytes; ++i) {
            // char may be signed, in which case a white 255 would count as -1 without the cast.
            sum += static_cast<unsigned char>(bytes[f * frameBytes + i]);
        }
        if (sum / static_cast<double>(frameBytes) > 128) {
            return times[f];
        }
    }
    return -1;
}

double clickTime(const std::string& path) {
    const std::vector<double> times = frameTimes(path, "a");
    if (times.empty()) {
        return -1;
    }
    TestUtil::TempDir dir("orvanta-avsync");
    const std::string raw = dir.file("sound.f32");
    TestUtil::ffmpeg({"-i", path, "-map", "0:a:0", "-ac", "1", "-f", "f32le", raw});
    const std::string bytes = TestUtil::readFile(raw);
    // The division drops an incomplete last sample, and memcpy avoids reading floats through a
    // char buffer.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    const TestUtil::ChildResult rate = TestUtil::runCommand({"ffprobe", "-v", "error", "-select_streams", "a:0",
                                                             "-show_entries", "stream=sample_rate", "-of",
                                                             "csv=p=0", path});
    const double sampleRate = std::atof(rate.out.c_str());
    // Written as a negation so that NaN is turned away along with zero and negative rates.
    if (samples.empty() || !(sampleRate > 0)) {
        return -1;
    }
    size_t loudest = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        // The strict comparison keeps the earliest of equally loud samples, which is the start of
        // a flat click. Complete silence leaves index 0 and so gives the first frame's time.
        if (std::fabs(samples[i]) > std::fabs(samples[loudest])) {
            loudest = i;
        }
    }
    // The decoded samples follow on from the first frame's time.
    return times.front() + static_cast<double>(loudest) / sampleRate;
}

}  // namespace AVSync
