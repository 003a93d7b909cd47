/*
 * Mixes a list of tracks block by block onto a timeline counted in samples. addTrack builds a
 * chain per track, from file reader through subsection and reader source to transport, and gives
 * the transport to the mixer. getNextAudioBlock cuts each block where a track starts or ends, and
 * mixRange sets gain, position and play state before the mixer pulls. Many setters just edit the
 * description that the next block reads. mLock guards the list and is taken again by nested calls,
 * so it must be re-entrant; mPlaying and mOutputStopped carry start and stop to the pulling
 * thread.
 */
#include "Audio/AudioTrackManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "Audio/AudioFFmpegReader.h"
#include "Audio/AudioReaderSource.h"
#include "Audio/AudioSequenceReader.h"
#include "Audio/AudioSubsectionReader.h"
#include "Audio/AudioTransportSource.h"
#include "Audio/Thread.h"
#include "Audio/Unique.h"
#include "Log/corelog.h"

namespace Orvanta {
namespace Audio {

namespace {

// Length of the ramp that ends the sound on a stop or at the end of the mix, about 5.8 ms at 44100
// Hz.
constexpr int32_t kStopFadeSamples = 256;

// trunc(value) as a sample count, saturating; NaN is 0.
int64_t toSamples(double value) {
    // Casting NaN or an out-of-range double to an integer is undefined, hence this test and the
    // two limits, which lie just inside the int64_t range.
    if (std::isnan(value)) {
        return 0;
    }
    value = std::trunc(value);
    if (value >= 9.0e18) {
        return static_cast<int64_t>(9.0e18);
    }
    if (value <= -9.0e18) {
        return static_cast<int64_t>(-9.0e18);
    }
    return static_cast<int64_t>(value);
}

// Clamps once more so that a huge fade time can't wrap to a negative length.
int32_t toSamples32(double value) {
    const int64_t samples = toSamples(value);
    return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(samples, INT32_MIN), INT32_MAX));
}

// Ranges that cannot be played.
bool rangesRefused(const AudioTrackInfo& info) {
    // A clipEnd of 0 or less means the file's end, which isn't known yet, so only an explicit end
    // is compared with clipStart.
    return (info.clipEnd > 0 && info.clipStart >= info.clipEnd) || info.start > info.inPoint;
}

// Speed and pitch divide and scale rates: they must be positive.
bool ratesRefused(const AudioTrackInfo& info) {
    const bool usable =
        std::isfinite(info.speed) && info.speed > 0 && std::isfinite(info.pitch) && info.pitch > 0;
    if (!usable) {
        DNLogError("invalid audio speed %f or pitch %f", static_cast<double>(info.speed),
                   static_cast<double>(info.pitch));
    }
    return !usable;
}

// Length of the used range at speed 1; callers divide by the track's speed to get timeline
// seconds.
double clipSeconds(const AudioTrack& track) {
    const AudioSubsectionReader* reader = track.subsectionReader;
    // The negated test also catches a NaN rate, and a rate of 0 never reaches the division.
    if (!reader || !(reader->sampleRate() > 0)) {
        return 0;
    }
    return static_cast<double>(reader->length()) / reader->sampleRate();
}

std::string generateId() {
    static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    const time_t now = time(nullptr);
    // Seeding with the time in seconds gives two ids made in the same second the same 15
    // characters; the counter at the end tells them apart.
    srand(static_cast<unsigned>(now));
    char chars[16];
    for (int i = 0; i < 15; ++i) {
        chars[i] = kAlphabet[rand() % 62];
    }
    chars[15] = '\0';
    const size_t counter = static_cast<size_t>(Unique::kUniqueCounter.fetch_add(1));
    char id[96];
    snprintf(id, sizeof(id), "%s-%ld-%zu", chars, static_cast<long>(now), counter);
    return id;
}

}  // namespace

AudioTrackManager::AudioTrackManager() {
    DNLogInfo("Create Audio track manager");
}

AudioTrackManager::~AudioTrackManager() {
    // The transports hold a pointer to mBufferThread, which is declared last and so destroyed
    // first. Removing the tracks here lets the mixer delete them while that thread still exists.
    removeAllTracks();
}

int64_t AudioTrackManager::endSample() {
    const int64_t total = mTotalLength.load();
    // The total length starts at -1; anything below 1 counts as not set, and the tracks then
    // decide the end.
    if (total >= 1) {
        return total;
    }
    return toSamples(static_cast<double>(getMaxOutPoint()) * mSampleRate.load());
}

std::string AudioTrackManager::addTrack(AudioTrackInfo& info, AudioReader* reader) {
    // Takes ownership before the first check, so that each early return also deletes the caller's
    // reader.
    std::unique_ptr<AudioReader> owned(reader);
    if (rangesRefused(info) || ratesRefused(info)) {
        return "";
    }
    if (!owned) {
        if (info.sequence.isValid()) {
            owned.reset(new AudioSequenceReader(info.sequence));
        } else {
            owned.reset(new AudioFFmpegReader(info.path.c_str()));
        }
    }
    if (!owned->valid()) {
        DNLogError("invalid audio source %s", info.path.c_str());
        return "";
    }
    const double readerRate = owned->sampleRate();
    const double sourceSeconds = readerRate > 0 ? static_cast<double>(owned->length()) / readerRate : 0;
    // Clip times become samples at the reader's own rate, not the mix rate: at 48000 Hz a clip
    // from 1 to 3 s gives first 48000 and end 144000, a subsection of 96000 samples.
    const int64_t first =
        info.clipStart < 0 ? 0 : toSamples(static_cast<double>(info.clipStart) * readerRate);
    const int64_t end =
        info.clipEnd <= 0 ? owned->length() : toSamples(static_cast<double>(info.clipEnd) * readerRate);

    // From here each link owns the one before it, up to the reader source, which the track deletes
    // itself. The transport belongs to the mixer.
    auto* subsection = new AudioSubsectionReader(owned.release(), first, end - first, true);
    auto* readerSource = new AudioReaderSource(subsection, true);
    readerSource->setLooping(info.loop);
    auto* transport = new AudioTransportSource();
    // The channel count is read once here; a later setChannelCount doesn't reach this transport.
    transport->setSource(readerSource, 0, &mBufferThread, readerRate, mChannelCount.load());
    transport->setSpeed(info.speed);
    transport->setPitch(info.pitch);
    // A track that fades in starts silent, and mixRange sets the real gain once the track sounds.
    transport->setGain(info.fadeIn > 0 ? 0.0f : info.volume);

    // The chain is complete before the mixer and the list see it, so the pulling thread never
    // meets a half-built track.
    ScopedLock lock(mLock);
    mMixer.addInputSource(transport, true);
    mTracks.emplace_back();
    AudioTrack& track = mTracks.back();
    static_cast<AudioTrackInfo&>(track) = info;
    track.transport = transport;
    track.readerSource = readerSource;
    track.subsectionReader = subsection;
    track.needsSeek = true;
    // A given id is kept without a check for duplicates; lookups return the first match.
    if (info.id.empty()) {
        track.id = generateId();
    }
    track.duration = static_cast<float>(sourceSeconds);
    // A longer track can move the end of the mix behind the current position again, so the
    // finished flag is worked out anew.
    mStreamFinished.store(mPosition.load() > endSample() + 1);
    return track.id;
}

std::string AudioTrackManager::addTrack(const std::string& path, float startSeconds) {
    auto* reader = new AudioFFmpegReader(path.c_str());
    if (!reader->valid()) {
        DNLogError("invalid audio source %s", path.c_str());
        // Not handed to the other overload yet, so it is deleted here.
        delete reader;
        return "";
    }
    const float seconds = static_cast<float>(static_cast<double>(reader->length()) / reader->sampleRate());
    AudioTrackInfo info;
    info.path = path;
    info.start = startSeconds;
    // A negative start cuts off the beginning: with start -2 and a 10 s file the track is audible
    // from 0 to 8. This also keeps start at or before the in point, as addTrack demands.
    info.inPoint = std::max(startSeconds, 0.0f);
    info.outPoint = startSeconds + seconds;
    info.duration = seconds;
    return addTrack(info, reader);
}

// Call this only after the mixer has let go of the transport, which pulls from the reader source.
// The subsection reader goes with its owner, so its pointer is just cleared.
void AudioTrackManager::deleteTrackSources(AudioTrack& track) {
    delete track.readerSource;
    track.readerSource = nullptr;
    track.subsectionReader = nullptr;
}

void AudioTrackManager::removeTrack(const std::string& id) {
    ScopedLock lock(mLock);
    for (auto it = mTracks.begin(); it != mTracks.end(); ++it) {
        if (it->id == id) {
            // The mixer releases and deletes the transport first, so nothing
            // pulls from the reader source when it goes.
            mMixer.removeInputSource(it->transport);
            it->transport = nullptr;
            deleteTrackSources(*it);
            mTracks.erase(it);
            return;
        }
    }
}

void AudioTrackManager::removeAllTracks() {
    ScopedLock lock(mLock);
    // Transports first, then their sources, the same order as in removeTrack.
    mMixer.removeAllInputs();
    for (AudioTrack& track : mTracks) {
        track.transport = nullptr;
        deleteTrackSources(track);
    }
    mTracks.clear();
}

bool AudioTrackManager::updateTrackInfo(const std::string& id, const AudioTrackInfo& info) {
    if (rangesRefused(info) || ratesRefused(info)) {
        return false;
    }
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    if (!track) {
        return false;
    }
    // The assignment overwrites the id too, so it is saved and put back. Only the AudioTrackInfo
    // part is assigned; transport, sources and volume ranges stay.
    const std::string keptId = track->id;
    static_cast<AudioTrackInfo&>(*track) = info;
    track->id = keptId;
    track->readerSource->setLooping(track->loop);
    track->transport->setSpeed(track->speed);
    track->transport->setPitch(track->pitch);
    track->transport->setGain(track->volume);
    // Start or in point may have changed, so the next mixed part must seek even if the timeline
    // runs on without a gap.
    track->needsSeek = true;
    return true;
}

AudioTrack* AudioTrackManager::getTrackInfo(const std::string& id) {
    ScopedLock lock(mLock);
    return trackFromID(id);
}

// Takes no lock: callers hold mLock for as long as they use the pointer. List nodes don't move, so
// adding tracks leaves it valid, and removing this track ends it.
AudioTrack* AudioTrackManager::trackFromID(const std::string& id) {
    for (AudioTrack& track : mTracks) {
        if (track.id == id) {
            return &track;
        }
    }
    return nullptr;
}

bool AudioTrackManager::isAudioValid(const std::string& path, float* durationOut) {
    AudioFFmpegReader reader(path.c_str());
    const bool valid = reader.valid();
    // On an invalid file durationOut keeps its old value.
    if (valid && durationOut) {
        *durationOut = static_cast<float>(static_cast<double>(reader.length()) / reader.sampleRate());
    }
    return valid;
}

// Resumes at the current position without rewinding. Under the lock both flags change between two
// blocks, so no block sees one without the other.
void AudioTrackManager::start() {
    if (mPlaying.load()) {
        return;
    }
    ScopedLock lock(mLock);
    mPlaying.store(true);
    mOutputStopped.store(false);
}

// The next pulled block is still mixed, faded out and then marked by mOutputStopped, which this
// loop waits for. It takes no lock, because getNextAudioBlock needs mLock to get there; a caller
// that holds mLock, or a mix that nobody pulls, makes it wait the full second.
void AudioTrackManager::stop() {
    if (!mPlaying.load()) {
        return;
    }
    mPlaying.store(false);
    for (int i = 0; i < 500; ++i) {
        if (mOutputStopped.load()) {
            return;
        }
        Thread::sleep(2);
    }
}

// Transports aren't touched here: the next mixRange sees that the position differs from
// mLastPosition and seeks each sounding track.
void AudioTrackManager::setPosition(float seconds) {
    ScopedLock lock(mLock);
    mPosition.store(toSamples(static_cast<double>(seconds) * mSampleRate.load()));
    mStreamFinished.store(mPosition.load() > endSample() + 1);
}

double AudioTrackManager::getCurrentPosition() const {
    return static_cast<double>(mPosition.load()) / mSampleRate.load();
}

// Kept in samples at the rate of this moment, so set the sample rate first. A length under one
// sample leaves the end to the tracks.
void AudioTrackManager::setTotalLength(float seconds) {
    mTotalLength.store(toSamples(static_cast<double>(seconds) * mSampleRate.load()));
}

float AudioTrackManager::getDuration() {
    const int64_t total = mTotalLength.load();
    if (total >= 1) {
        return static_cast<float>(static_cast<double>(total) / mSampleRate.load());
    }
    return getMaxOutPoint();
}

// Without an out point a track ends when its clip runs out: start 3, a 10 s clip and speed 2 give
// 3 + 10 / 2 = 8. Disabled tracks count too, and an empty list gives 0.
float AudioTrackManager::getMaxOutPoint() {
    ScopedLock lock(mLock);
    float maxOut = 0;
    for (const AudioTrack& track : mTracks) {
        float end = 0;
        if (track.outPoint > 0) {
            end = track.outPoint;
        } else {
            end = static_cast<float>(static_cast<double>(track.start) + clipSeconds(track) / track.speed);
        }
        maxOut = std::max(maxOut, end);
    }
    return maxOut;
}

void AudioTrackManager::prepareToPlay(int32_t samplesPerBlock, double) {
    // The manager's own rate is used; the one passed in is ignored.
    mMixer.prepareToPlay(samplesPerBlock, mSampleRate.load());
    mStreamFinished.store(false);
}

void AudioTrackManager::releaseResources() {
    mMixer.releaseResources();
}

// Needs mLock, as it reads the track. Both getNextAudioBlock and mixRange call it and must get the
// same window, or a part could straddle an edge.
void AudioTrackManager::trackWindow(const AudioTrack& track, double rate, int64_t& in, int64_t& end) {
    in = toSamples(static_cast<double>(track.inPoint) * rate);
    float out = 0;
    if (track.outPoint > 0) {
        out = track.outPoint;
    } else if (mTotalLength.load() >= 1) {
        out = static_cast<float>(static_cast<double>(mTotalLength.load()) / rate);
    } else {
        out = getMaxOutPoint();
    }
    // A looped clip has no end of its own, so only the out point, the total length or the longest
    // track stops it. Otherwise the earlier of that limit and the clip's end counts: start 3, a 10
    // s clip at speed 2 and an out point of 20 end at 8 s, sample 352800 at 44100 Hz.
    if (track.loop) {
        end = toSamples(static_cast<double>(out) * rate);
    } else {
        end = toSamples(std::min(static_cast<double>(out) * rate,
                                 clipSeconds(track) * rate / track.speed + static_cast<double>(track.start) * rate));
    }
}

// The caller holds mLock and passes parts in timeline order. Gains are set once per part, so fades
// move in steps of one part.
void AudioTrackManager::mixRange(const AudioSourceChannelInfo& block, int64_t blockStart, int64_t from,
                                 int32_t count) {
    const double rate = mSampleRate.load();
    for (AudioTrack& track : mTracks) {
        AudioTransportSource* transport = track.transport;
        if (!transport) {
            continue;
        }
        int64_t inS = 0;
        int64_t endS = 0;
        trackWindow(track, rate, inS, endS);
        // No edge lies inside the part, so a track covers it wholly or not at all. A silent track
        // is marked for a seek, since the timeline moves on while its transport stands still.
        if (!(from >= inS && from + count <= endS && track.enabled)) {
            track.needsSeek = true;
            transport->stop();
            continue;
        }

        float gain = track.volume;
        const int32_t fadeInS = toSamples32(static_cast<double>(track.fadeIn) * rate);
        if (from < inS + fadeInS) {
            // Measured at the end of the part: with a fade of 44100 samples, the first 441 samples
            // get 441 / 44100 = 0.01 of the volume and the part that reaches the fade's end gets
            // 1.
            const float factor =
                fadeInS == 0 ? 1.0f
                             : std::min(1.0f, static_cast<float>(from + count - inS) / static_cast<float>(fadeInS));
            gain = factor * track.volume;
        } else {
            // Looked at only after the fade-in is over, so where the two overlap the fade-in wins.
            const int64_t fadeOutS = toSamples(static_cast<double>(track.fadeOut) * rate);
            if (from > endS - fadeOutS) {
                const float factor = std::max(
                    0.0f, static_cast<float>(endS - from - block.outputOffset) / static_cast<float>(fadeOutS));
                gain = factor * track.volume;
            }
        }
        transport->setGain(gain);

        // Searched from the newest, so a range added later overrides older ones. Its volume
        // replaces the gain, fades included, while the part's first sample lies in [start, end).
        for (auto range = track.volumeRanges.rbegin(); range != track.volumeRanges.rend(); ++range) {
            if (toSamples(static_cast<double>(range->start) * rate) <= from &&
                from < toSamples(static_cast<double>(range->end) * rate)) {
                transport->setGain(range->volume);
                break;
            }
        }

        // Seeks only after a jump or a silent stretch; a seek on each part would break up
        // continuous playback. The position is in timeline seconds since the track's start: 5 s
        // into the mix with start 2 gives 3.
        if (from != mLastPosition || track.needsSeek) {
            transport->setPosition(
                std::max(0.0, static_cast<double>(from) / rate - static_cast<double>(track.start)));
            track.needsSeek = false;
        }
        if (!transport->isPlaying()) {
            transport->start();
        }
    }
    // A part that begins 200 samples after the block's start is written 200 samples past the
    // block's own offset.
    const AudioSourceChannelInfo part(block.output, block.outputOffset + static_cast<int32_t>(from - blockStart),
                                      count);
    mMixer.getNextAudioBlock(part);
    // Lets the next part, in this block or the following one, count as continuous.
    mLastPosition = from + count;
}

// Holds mLock for the whole block, so track edits from other threads take effect between blocks.
void AudioTrackManager::getNextAudioBlock(const AudioSourceChannelInfo& info) {
    ScopedLock lock(mLock);
    if (!info.output) {
        return;
    }
    const int32_t n = info.sampleCount;
    if (n <= 0) {
        return;
    }
    // Silence while stopped; the position stays, so start goes on from where the sound ended.
    if (mOutputStopped.load()) {
        info.clearActiveBufferRegion();
        return;
    }
    const double rate = mSampleRate.load();
    const int64_t p = mPosition.load();

    // Tracks start at their in point and stop at their end to the sample:
    // the block is mixed in parts split where a window opens or closes.
    std::vector<int64_t> edges;
    for (const AudioTrack& track : mTracks) {
        if (!track.transport || !track.enabled) {
            continue;
        }
        int64_t inS = 0;
        int64_t endS = 0;
        trackWindow(track, rate, inS, endS);
        for (int64_t edge : {inS, endS}) {
            // Edges on the block's borders need no cut. For p = 1000, n = 512 and a track starting
            // at 1200, the parts are [1000, 1200) and [1200, 1512).
            if (edge > p && edge < p + n) {
                edges.push_back(edge);
            }
        }
    }
    std::sort(edges.begin(), edges.end());
    // Two tracks that meet at one sample give the same edge twice, which would make an empty part.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Closes the last part, and makes the whole block one part when no edge lies inside.
    edges.push_back(p + n);
    int64_t from = p;
    for (int64_t edge : edges) {
        mixRange(info, p, from, static_cast<int32_t>(edge - from));
        from = edge;
    }

    mPosition.store(p + n);
    mLastPosition = p + n;
    const int64_t end = endSample();
    // A stop fades the block out from its start; the end of the stream
    // fades it from the end sample on, so everything before is heard.
    int32_t fadeFrom = 0;
    // With end 1000, p = 900 and n = 512 the new position 1412 is past 1001, so fadeFrom is 100:
    // the ramp covers samples 100 to 355 of the block and the remaining 156 are cleared. If the
    // end lies before the block, the clamp makes fadeFrom 0.
    if (mPosition.load() > end + 1) {
        mPlaying.store(false);
        mStreamFinished.store(true);
        fadeFrom = static_cast<int32_t>(std::min<int64_t>(n, std::max<int64_t>(0, end - p)));
    }
    // Set after the block is mixed, so the block that first sees a stop still has sound to fade;
    // the following ones are silent.
    mOutputStopped.store(!mPlaying.load());

    if (!mPlaying.load()) {
        AudioBuffer<float>& buffer = *info.output;
        const int32_t fade = std::min(n - fadeFrom, kStopFadeSamples);
        for (int32_t c = 0; c < buffer.getNumChannels(); ++c) {
            buffer.applyGainRamp(c, info.outputOffset + fadeFrom, fade, 1.0f, 0.0f);
        }
        if (n - fadeFrom > kStopFadeSamples) {
            buffer.clear(info.outputOffset + fadeFrom + kStopFadeSamples, n - fadeFrom - kStopFadeSamples);
        }
    }
}

void AudioTrackManager::setTrackSpeed(const std::string& id, float speed) {
    if (!(std::isfinite(speed) && speed > 0)) {
        DNLogError("invalid audio speed %f", static_cast<double>(speed));
        return;
    }
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    if (!track) {
        return;
    }
    // The in point stays fixed and the distances to it scale, so the same source moment still
    // sounds there. Start 2, in 4 and out 10 going from speed 1 to 2 give ratio 0.5, start 3 and
    // out 7.
    const float ratio = track->speed / speed;
    track->start = track->inPoint - (track->inPoint - track->start) * ratio;
    // A track without an out point keeps none.
    if (track->outPoint > 0) {
        track->outPoint = track->inPoint + (track->outPoint - track->inPoint) * ratio;
    }
    track->speed = speed;
    track->transport->setSpeed(speed);
    updateSubsectionReaderRange(track);
}

float AudioTrackManager::getTrackSpeed(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    return track ? track->speed : 0.0f;
}

void AudioTrackManager::setTrackPitch(const std::string& id, float pitch) {
    if (!(std::isfinite(pitch) && pitch > 0)) {
        DNLogError("invalid audio pitch %f", static_cast<double>(pitch));
        return;
    }
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->pitch = pitch;
        track->transport->setPitch(pitch);
    }
}

float AudioTrackManager::getTrackPitch(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    // An unknown id reports the neutral pitch 1, while speed and gain report 0.
    return track ? track->pitch : 1.0f;
}

void AudioTrackManager::setTrackGain(const std::string& id, float gain) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->volume = gain;
        // Holds until the next mixed part, where mixRange works out the gain again from volume,
        // fades and ranges.
        track->transport->setGain(gain);
    }
}

float AudioTrackManager::getTrackGain(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    return track ? track->volume : 0.0f;
}

void AudioTrackManager::setTrackFadeInTime(const std::string& id, float seconds) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        // Nothing to pass on to the transport: mixRange reads the fade times for each part.
        track->fadeIn = seconds;
    }
}

void AudioTrackManager::setTrackFadeOutTime(const std::string& id, float seconds) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->fadeOut = seconds;
    }
}

float AudioTrackManager::getTrackFadeInTime(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    return track ? track->fadeIn : 0.0f;
}

float AudioTrackManager::getTrackFadeOutTime(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    return track ? track->fadeOut : 0.0f;
}

void AudioTrackManager::setTrackLoop(const std::string& id, bool loop) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->loop = loop;
        track->readerSource->setLooping(loop);
    }
}

bool AudioTrackManager::getTrackLoop(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    return track ? track->loop : false;
}

void AudioTrackManager::setTrackStartTime(const std::string& id, float seconds) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->start = seconds;
        // The start fixes which source moment belongs to a timeline position, so the running
        // transport must seek to the new one.
        track->needsSeek = true;
        updateSubsectionReaderRange(track);
    }
}

void AudioTrackManager::setTrackInPoint(const std::string& id, float seconds) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->inPoint = seconds;
        track->needsSeek = true;
        updateSubsectionReaderRange(track);
    }
}

void AudioTrackManager::setTrackOutPoint(const std::string& id, float seconds) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        // No seek needed: the out point only moves the window's end, which trackWindow reads anew
        // for each block.
        track->outPoint = seconds;
        updateSubsectionReaderRange(track);
    }
}

void AudioTrackManager::moveTrackTo(const std::string& id, float time) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    if (!track) {
        return;
    }
    // The in point moves to time; start and out point keep their distances.
    const float delta = time - track->inPoint;
    // Start 2, in 4 and out 10 moved to 6 become start 4, in 6 and out 12. Start and delta both
    // use the old in point, so it is overwritten after them.
    track->start = time - (track->inPoint - track->start);
    track->inPoint = time;
    if (track->outPoint > 0) {
        track->outPoint += delta;
    }
    track->needsSeek = true;
    updateSubsectionReaderRange(track);
}

void AudioTrackManager::setTrackVolumeRange(const std::string& id, float rangeStart, float rangeEnd,
                                            float volume) {
    ScopedLock lock(mLock);
    if (AudioTrack* track = trackFromID(id)) {
        track->volumeRanges.push_back(AudioVolumeRange{rangeStart, rangeEnd, volume});
    }
}

std::string AudioTrackManager::splitTrack(const std::string& id, float offset) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    // The cut must lie strictly between in and out point. An out point of 0 with an in point of 0
    // or more fails this test, so such a track isn't split.
    if (!track || !(offset > 0) || !(offset < track->outPoint - track->inPoint)) {
        return "";
    }
    const float oldOut = track->outPoint;
    const float oldIn = track->inPoint;
    // In 4, out 10 and offset 2 leave 4 to 6 here and give 6 to 10 to the new track. Both keep the
    // same start, so the second half goes on in the source where the first one stops.
    setTrackOutPoint(id, oldIn + offset);
    AudioTrackInfo copy = static_cast<const AudioTrackInfo&>(*track);
    // The second half is a track of its own, with an id of its own.
    copy.id.clear();
    copy.inPoint = oldIn + offset;
    copy.outPoint = oldOut;
    // Opens the source again from the sequence or path. Volume ranges aren't part of
    // AudioTrackInfo, so the new track begins with none.
    return addTrack(copy, nullptr);
}

std::string AudioTrackManager::copyTrack(const std::string& id) {
    ScopedLock lock(mLock);
    AudioTrack* track = trackFromID(id);
    if (!track) {
        return "";
    }
    AudioTrackInfo copy = static_cast<const AudioTrackInfo&>(*track);
    // addTrack keeps an id that isn't empty, and two tracks with one id would hide the later one
    // from lookups.
    copy.id.clear();
    return addTrack(copy, nullptr);
}

void AudioTrackManager::updateSubsectionReaderRange(AudioTrack*) {}

void AudioTrackManager::setWaitBufferReady(bool flag) {
    // Reaches the tracks present now; ones added later don't get the flag.
    ScopedLock lock(mLock);
    for (AudioTrack& track : mTracks) {
        if (track.transport) {
            track.transport->setWaitBufferReady(flag);
        }
    }
}

}  // namespace Audio
}  // namespace Orvanta
