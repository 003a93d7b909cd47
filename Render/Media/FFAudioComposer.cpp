/*
 * Mixes several audio files into one stream of fixed-size frames and hands these to a delegate. A
 * track wraps a reader and becomes a source in an FFmpeg filter graph that applies volume and
 * fades, mixes the tracks and cuts the result to the output frame size. exportAudio prepares the
 * FIFO and the graph, then loops: fillAudioFifoBuffer pushes at most one decoded or silent frame
 * per track, and flushFifoBufferSink pulls the mix through the FIFO to the delegate. In and out
 * points are seconds on the mix timeline, with silence filling the rest of it. The output format
 * can change only until the first export has allocated the FIFO.
 */
#include "Media/FFAudioComposer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <locale>
#include <new>
#include <sstream>

#include "Log/corelog.h"
#include "Media/FFAudioReader.h"
#include "Media/FFFilterLibrary.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

namespace Orvanta {
namespace Core {

namespace {

const FFFilterLibrary::Calls& filters() {
    return FFFilterLibrary::calls();
}

// Seconds of a track's timeline as a sample index of its reader.
int64_t secondsToSample(double seconds, int rate) {
    // Rounds to the nearest sample: 1.5 s at 44100 Hz is sample 66150.
    return static_cast<int64_t>(std::llround(seconds * rate));
}

// Samples of a track as a timestamp in its reader's time base, truncated.
int64_t samplesToPts(int64_t samples, const FFAudioReader* reader) {
    const AVRational base = reader->getTimeBase();
    // Without a usable time base or rate the sample count itself serves as the timestamp, which
    // also avoids a division by zero.
    if (base.num <= 0 || base.den <= 0 || reader->getSampleRate() <= 0) {
        return samples;
    }
    // Computes samples * den / (rate * num) without 64-bit overflow in between. With a base of
    // 1/1000 and 44100 Hz, 1024 samples are 23.2 ticks and give 23.
    return av_rescale_rnd(samples, base.den, static_cast<int64_t>(reader->getSampleRate()) * base.num,
                          AV_ROUND_DOWN);
}

// A reader's format and layout on a frame.
void setFrameFormat(AVFrame* frame, const FFAudioReader* reader) {
    frame->sample_rate = reader->getSampleRate();
    frame->format = reader->getSampleFormat();
    // The old layout is released first because it may own memory that the next call would
    // overwrite.
    av_channel_layout_uninit(&frame->ch_layout);
    // A mask of 0 is refused by FFmpeg, so a stream without a known layout gets the default one
    // for its channel count.
    if (av_channel_layout_from_mask(&frame->ch_layout, static_cast<uint64_t>(reader->getChannelLayout())) < 0) {
        av_channel_layout_default(&frame->ch_layout, reader->getChannelCount());
    }
}

// Numbers of the filter description: the C locale whatever the process's.
std::ostringstream descriptionStream() {
    std::ostringstream out;
    // A locale with a decimal comma would break the description, where a comma separates filters.
    out.imbue(std::locale::classic());
    return out;
}

// Uses the stream's default form, so 0.5 becomes "0.5" and 1 becomes "1".
std::string floatText(float value) {
    std::ostringstream out = descriptionStream();
    out << value;
    return out.str();
}

// Writes six decimals and no exponent, so 8 becomes "8.000000".
std::string fixedText(float value) {
    std::ostringstream out = descriptionStream();
    out.setf(std::ios::fixed, std::ios::floatfield);
    out.precision(6);
    out << value;
    return out.str();
}

}  // namespace

// ---- track ----

FFAudioComposer::AudioTrack::AudioTrack(FFAudioReader* reader, FFAudioComposer* composer)
    : mReader(reader), mComposer(composer) {
    // The track starts out untrimmed: its duration equals the source duration, which later caps
    // setDuration.
    mDuration = mReader ? mReader->getDurationSeconds() : 0;
    mSourceDuration = mDuration;
    mLink = filters().inoutAlloc();
    mBufferSrc = filters().getByName("abuffer");
}

FFAudioComposer::AudioTrack::~AudioTrack() {
    filters().inoutFree(&mLink);
    // Freeing the context also takes it out of its graph, so the graph must still exist here. The
    // composer therefore clears its tracks before it frees the graph, and initFilters nulls this
    // pointer after freeing one.
    if (mBufferSrcCtx) {
        filters().filterFree(mBufferSrcCtx);
        mBufferSrcCtx = nullptr;
    }
}

void FFAudioComposer::AudioTrack::setInPoint(float seconds) {
    mInPoint = std::max(seconds, 0.0f);
}

void FFAudioComposer::AudioTrack::setDuration(float seconds) {
    // Keeps the duration between 0 and the length of the source; a longer request is cut to the
    // source length.
    mDuration = std::min(std::max(seconds, 0.0f), mSourceDuration);
}

void FFAudioComposer::AudioTrack::setVolume(float volume) {
    // Only negative values are raised to 0; a volume above 1 passes through and amplifies.
    mVolume = std::max(volume, 0.0f);
}

void FFAudioComposer::AudioTrack::setStartTime(float seconds, bool keepDuration) {
    // Without keepDuration the end stays put while the start moves: a 10 s track moved from start
    // 0 to 3 becomes 7 s, and moving it on to 1 makes it 9 s. This must be computed before
    // mStartTime is overwritten.
    const float duration = keepDuration ? mDuration : mDuration - (seconds - mStartTime);
    mStartTime = seconds;
    setDuration(duration);
}

bool FFAudioComposer::AudioTrack::isTrimmed() const {
    // The exact float comparison works because mDuration begins as a copy of mSourceDuration and
    // setDuration clamps to that same value.
    return mStartTime != 0 || mDuration != mSourceDuration;
}

void FFAudioComposer::AudioTrack::setClipStart(float seconds) {
    // Only a negative start is passed on, in milliseconds: -2.5 becomes -2500, while zero and
    // positive values become 0.
    mReader->setClipStart(seconds < 0 ? static_cast<long>(seconds * 1000) : 0);
}

void FFAudioComposer::AudioTrack::setClipDuration(float seconds) {
    mReader->setClipEnd(static_cast<long>(seconds * 1000));
}

// Creates the track's source in the graph, described by the reader's format, such as
// time_base=1/44100:sample_rate=44100:sample_fmt=fltp:channel_layout=0x3. It needs mFilterName,
// which composeFilterDescription sets. On failure the context stays null, and the feeding code
// checks for that.
bool FFAudioComposer::AudioTrack::setupFilter(AVFilterGraph* graph) {
    char arguments[512];
    const AVRational base = mReader->getTimeBase();
    const char* format = av_get_sample_fmt_name(mReader->getSampleFormat());
    snprintf(arguments, sizeof(arguments), "time_base=%d/%d:sample_rate=%d:sample_fmt=%s:channel_layout=0x%lx",
             base.num, base.den, mReader->getSampleRate(), format ? format : "none",
             static_cast<unsigned long>(mReader->getChannelLayout()));
    const int ret =
        filters().graphCreateFilter(&mBufferSrcCtx, mBufferSrc, mFilterName.c_str(), arguments, nullptr, graph);
    DNLogInfo("setup filters %s", arguments);
    if (ret < 0) {
        DNLogInfo("create audio graph filter failed : %s : %s ", mFilterName.c_str(), arguments);
        mBufferSrcCtx = nullptr;
        return false;
    }
    return true;
}

// ---- composer: configuration ----

FFAudioComposer::FFAudioComposer(FFAudioComposerDelegate* delegate)
    : mChannelLayout(AV_CH_LAYOUT_MONO), mDelegate(delegate) {
    mSilentFrame = av_frame_alloc();
    mOutputFrame = av_frame_alloc();
    // A constructor that throws gets no destructor call, so both frames are released here;
    // av_frame_free accepts a null frame.
    if (!mSilentFrame || !mOutputFrame) {
        av_frame_free(&mSilentFrame);
        av_frame_free(&mOutputFrame);
        throw std::bad_alloc();
    }
}

FFAudioComposer::~FFAudioComposer() {
    av_frame_free(&mSilentFrame);
    av_frame_free(&mOutputFrame);
    filters().inoutFree(&mOutputs);
    // The tracks go before the graph because their destructors free source contexts that belong to
    // it. After graphFree those pointers would dangle.
    mTracks.clear();
    filters().graphFree(&mFilterGraph);
    if (mAudioFifo) {
        av_audio_fifo_free(mAudioFifo);
        mAudioFifo = nullptr;
    }
}

void FFAudioComposer::setSampleFormat(AVSampleFormat format) {
    // The FIFO is allocated for one format, so once it exists the setting is frozen and later
    // calls are ignored. The other output setters follow the same rule.
    if (!mAudioFifo) {
        mSampleFormat = format;
    }
}

void FFAudioComposer::setChannelCount(int32_t channels) {
    if (mAudioFifo || channels <= 0) {
        return;
    }
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    mChannelCount = channels;
    // Only a native layout has a channel mask; two channels give the stereo mask 0x3. A count
    // without a standard layout leaves 0.
    mChannelLayout = layout.order == AV_CHANNEL_ORDER_NATIVE ? layout.u.mask : 0;
    av_channel_layout_uninit(&layout);
}

void FFAudioComposer::setSampleRate(uint64_t rate) {
    if (!mAudioFifo) {
        mSampleRate = rate;
    }
}

void FFAudioComposer::setSamplePerFrame(uint64_t samples) {
    if (!mAudioFifo) {
        mSamplePerFrame = samples;
    }
}

// Returns null when the file has no audio. Otherwise the composer owns the track, and the returned
// pointer stays good until the track is removed or the composer destroyed, even when the list
// grows, because the list holds pointers.
FFAudioComposer::AudioTrack* FFAudioComposer::addAudioTrack(std::string path) {
    std::unique_ptr<FFAudioReader> reader(new FFAudioReader(path.c_str()));
    if (!reader->hasAudio()) {
        return nullptr;
    }
    mTracks.emplace_back(new AudioTrack(reader.release(), this));
    AudioTrack* track = mTracks.back().get();
    // The index equals the position in the list and later names the track's filter label, so it
    // has to be unique.
    track->mIndex = mTracks.size() - 1;
    return track;
}

FFAudioComposer::AudioTrack* FFAudioComposer::getAudioTrack(int index) const {
    // The sign is tested before the cast, since a negative index would turn into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= mTracks.size()) {
        return nullptr;
    }
    return mTracks[static_cast<size_t>(index)].get();
}

// Closes the gap after a removal, so that indices match list positions again and the labels made
// from them stay distinct.
void FFAudioComposer::renumberTracks() {
    for (size_t i = 0; i < mTracks.size(); ++i) {
        mTracks[i]->mIndex = i;
    }
}

bool FFAudioComposer::removeAudioTrack(AudioTrack* track) {
    if (!track) {
        return false;
    }
    // Searches by address without touching the track, so a pointer that is not in the list just
    // yields false. A successful removal destroys the track and ends the caller's pointer.
    auto it = std::find_if(mTracks.begin(), mTracks.end(),
                           [track](const std::unique_ptr<AudioTrack>& entry) { return entry.get() == track; });
    if (it == mTracks.end()) {
        return false;
    }
    mTracks.erase(it);
    renumberTracks();
    return true;
}

bool FFAudioComposer::removeAudioTrack(int index) {
    // An index out of range becomes a null track, which the other overload answers with false.
    return removeAudioTrack(getAudioTrack(index));
}

// An unknown index yields 0, here and in the other getters by index, so a caller cannot tell it
// from a real 0. The setters by index ignore an unknown one.
float FFAudioComposer::getStartTimeForTrack(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->getStartTime() : 0;
}

float FFAudioComposer::getInPointForTrack(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->getInPoint() : 0;
}

float FFAudioComposer::getOutPointForTrack(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->getOutPoint() : 0;
}

float FFAudioComposer::getVolumeForTrack(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->getVolume() : 0;
}

float FFAudioComposer::getDurationForTrack(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->getDuration() : 0;
}

bool FFAudioComposer::isTrackTrimmed(int index) const {
    AudioTrack* track = getAudioTrack(index);
    return track ? track->isTrimmed() : false;
}

void FFAudioComposer::setTrackStartTime(int index, float seconds, bool keepDuration) {
    if (AudioTrack* track = getAudioTrack(index)) {
        track->setStartTime(seconds, keepDuration);
    }
}

void FFAudioComposer::setTrackInPoint(int index, float seconds) {
    if (AudioTrack* track = getAudioTrack(index)) {
        track->setInPoint(seconds);
    }
}

void FFAudioComposer::setTrackDuration(int index, float seconds) {
    if (AudioTrack* track = getAudioTrack(index)) {
        track->setDuration(seconds);
    }
}

void FFAudioComposer::setTrackVolume(int index, float volume) {
    if (AudioTrack* track = getAudioTrack(index)) {
        track->setVolume(volume);
    }
}

float FFAudioComposer::getPresentationTimeForSample(unsigned long frame) const {
    // The argument counts output frames, not single samples: frame 100 with 1024 samples per frame
    // at 44100 Hz starts at 102400 / 44100, about 2.32 s.
    return static_cast<float>(frame) * static_cast<float>(mSamplePerFrame) / static_cast<float>(mSampleRate);
}

// A codec without a fixed frame size reports 0, and then the output frame size is used. Leading
// silence is counted in units of this size, so the value must stay the same throughout an export.
int64_t FFAudioComposer::silenceFrameSize(const FFAudioReader* reader) const {
    const int64_t size = reader->getFrameSize();
    return size > 0 ? size : static_cast<int64_t>(mSamplePerFrame);
}

// ---- composer: export ----

bool FFAudioComposer::exportAudio() {
    if (mDelegate) {
        // Runs before the FIFO is allocated, so output settings changed from this callback still
        // count on a first export.
        mDelegate->prepareAudioEncoder();
    }
    prepareForExport();
    return exportLoop();
}

void FFAudioComposer::prepareForExport() {
    mFrameCount = 0;
    // A stop requested before this point is forgotten; only one made during the export ends it.
    mStopRequested.store(false);
    if (!mAudioFifo) {
        // The initial room is 30 output frames, 30720 samples per channel at 1024 a frame. The
        // FIFO grows by itself when a write needs more, and it is kept for later exports.
        mAudioFifo = av_audio_fifo_alloc(mSampleFormat, mChannelCount, static_cast<int>(mSamplePerFrame * 30));
    }
    // -1 stands for no limit chosen yet, and the latest out point of the tracks becomes the length
    // of the mix.
    if (mMaxDuration == -1) {
        for (const auto& track : mTracks) {
            mMaxDuration = std::max(mMaxDuration, track->getOutPoint());
        }
    }
    // Must come before initFilters, which creates the sources under the names assigned here.
    const std::string description = composeFilterDescription();
    mGraphReady = initFilters(description.c_str());
}

// Builds the graph text. One track at volume 1 with no fades and 1024 samples a frame gives
// [in0]volume=1[in0h];[in0h]amix=inputs=1:duration=longest:dropout_transition=1[pout];[pout]asetnsamples=n=1024:p=0[out].
// The open labels in0 and out are joined to the source and the sink in initFilters.
std::string FFAudioComposer::composeFilterDescription() {
    std::ostringstream out = descriptionStream();
    for (const auto& track : mTracks) {
        track->mFilterName = "in" + std::to_string(track->mIndex);
        track->mPadLabel = track->mFilterName;
    }
    for (const auto& track : mTracks) {
        out << "[" << track->mPadLabel << "]";
        out << "volume=" << floatText(track->mVolume);
        // The fade begins at the in point because the source is fed silence up to there, so filter
        // time is mix time.
        if (track->mFadeinDuration > 0) {
            out << ",afade=type=in:st=" << floatText(track->mInPoint) << ":d=" << floatText(track->mFadeinDuration);
        }
        if (track->mFadeoutDuration > 0) {
            out << ",afade=t=out";
            // The fade ends at the out point: an out point of 10 s and a fade of 2 s start it at
            // 8.000000.
            out << ":st=" << fixedText(track->getOutPoint() - track->mFadeoutDuration)
                << ":d=" << fixedText(track->mFadeoutDuration);
        }
        out << "[" << track->mFilterName << "h];";
        // From here on the label names the output of the track's own chain, which is what the
        // mixer must read.
        track->mPadLabel = track->mFilterName + "h";
    }
    for (const auto& track : mTracks) {
        out << "[" << track->mPadLabel << "]";
    }
    // The mix runs until its longest input ends. With p=0 the last frame is left short instead of
    // padded; flushFifoBufferSink fills it with silence.
    out << "amix=inputs=" << mTracks.size() << ":duration=longest:dropout_transition=1[" << "pout"
        << "];[pout]asetnsamples=n=" << mSamplePerFrame << ":p=0[out]";
    return out.str();
}

// Builds a new graph for each export: sink and sources first, then the links described by the
// text, then the configuration. Returns false when a step fails, and the export then feeds
// nothing.
bool FFAudioComposer::initFilters(const char* description) {
    DNLogInfo("Audio final filter_desc : %s", description);
    filters().graphFree(&mFilterGraph);
    mBufferSinkCtx = nullptr;
    // Freeing the graph freed the sources in it, so the tracks must drop their pointers or their
    // destructors would free them again.
    for (const auto& track : mTracks) {
        track->mBufferSrcCtx = nullptr;
    }
    mFilterGraph = filters().graphAlloc();
    mBufferSink = filters().getByName("abuffersink");
    filters().inoutFree(&mOutputs);
    mOutputs = filters().inoutAlloc();
    if (!mFilterGraph || !mBufferSink || !mOutputs) {
        DNLogError("error avfilter_graph_create_filter :%d", AVERROR(ENOMEM));
        return false;
    }
    int ret = filters().graphCreateFilter(&mBufferSinkCtx, mBufferSink, "out", nullptr, nullptr, mFilterGraph);
    if (ret < 0) {
        DNLogError("error avfilter_graph_create_filter :%d", ret);
        mBufferSinkCtx = nullptr;
        return false;
    }
    bool sourcesMade = true;
    for (const auto& track : mTracks) {
        // The call stands left of the && so that it still runs for the remaining tracks after one
        // has failed.
        sourcesMade = track->setupFilter(mFilterGraph) && sourcesMade;
    }

    // These one-entry lists pin the sink to the output format. FFmpeg then inserts the needed
    // conversions during configuration, so frames from the sink match the FIFO. They have to be
    // set before graphConfig.
    const AVSampleFormat formats[] = {mSampleFormat};
    const int64_t layouts[] = {static_cast<int64_t>(mChannelLayout)};
    const int rates[] = {static_cast<int>(mSampleRate)};
    if (av_opt_set_bin(mBufferSinkCtx, "sample_fmts", reinterpret_cast<const uint8_t*>(formats), sizeof(formats),
                       AV_OPT_SEARCH_CHILDREN) < 0) {
        DNLogWarn("Filter: failed to call av_opt_set_bin -- sample_fmts\n");
        return false;
    }
    if (av_opt_set_bin(mBufferSinkCtx, "channel_layouts", reinterpret_cast<const uint8_t*>(layouts),
                       sizeof(layouts), AV_OPT_SEARCH_CHILDREN) < 0) {
        DNLogWarn("Filter: failed to call av_opt_set_bin -- channel_layouts\n");
        return false;
    }
    if (av_opt_set_bin(mBufferSinkCtx, "sample_rates", reinterpret_cast<const uint8_t*>(rates), sizeof(rates),
                       AV_OPT_SEARCH_CHILDREN) < 0) {
        DNLogWarn("Filter: failed to call av_opt_set_bin -- sample_rates\n");
        return false;
    }

    // The open ends of the description: the tracks' sources in order, and
    // the sink.
    AVFilterInOut* trackLinks = nullptr;
    // The tail pointer refers to the slot for the next link, so appending keeps the track order
    // and needs no special case for the first one.
    AVFilterInOut** tail = &trackLinks;
    for (const auto& track : mTracks) {
        // The link from the constructor is used up by the first export; later ones need a new one.
        if (!track->mLink) {
            track->mLink = filters().inoutAlloc();
        }
        AVFilterInOut* link = track->mLink;
        // Ownership moves to the list, which is freed at the end of this method. Keeping the
        // pointer would make the track free it a second time.
        track->mLink = nullptr;
        if (!link) {
            continue;
        }
        av_freep(&link->name);
        link->name = av_strdup(track->mFilterName.c_str());
        link->filter_ctx = track->mBufferSrcCtx;
        link->pad_idx = 0;
        link->next = nullptr;
        *tail = link;
        tail = &link->next;
    }
    AVFilterInOut* sinkLink = mOutputs;
    // The sink's link is handed over in the same way and is released through sinkLink.
    mOutputs = nullptr;
    sinkLink->name = av_strdup("out");
    sinkLink->filter_ctx = mBufferSinkCtx;
    sinkLink->pad_idx = 0;
    sinkLink->next = nullptr;

    DNLogInfo("AudioComposer info, sample_rate : %d, sample_siz : %d, format : %s", static_cast<int>(mSampleRate),
              static_cast<int>(mSamplePerFrame), av_get_sample_fmt_name(mSampleFormat));

    // A source that could not be made leaves its label unlinked.
    ret = sourcesMade ? filters().graphParsePtr(mFilterGraph, description, &sinkLink, &trackLinks, nullptr)
                      : AVERROR(EINVAL);
    bool ok = ret >= 0;
    if (ok) {
        ret = filters().graphConfig(mFilterGraph, nullptr);
        DNLogInfo("avfilter_graph_config result:%d", ret);
        ok = ret >= 0;
    }
    // Reached on success and on failure alike, so leftover links are released either way.
    filters().inoutFree(&sinkLink);
    filters().inoutFree(&trackLinks);
    return ok;
}

bool FFAudioComposer::exportLoop() {
    // With no tracks this returns before the flush, so the delegate gets no closing call.
    if (mTracks.empty()) {
        return false;
    }
    bool killed = false;
    if (mGraphReady) {
        double time = 0;
        bool fed = false;
        do {
            // The stop flag is polled once per pass, so a stop takes effect between passes, not
            // within one.
            if (mStopRequested.load()) {
                killed = true;
                break;
            }
            fed = fillAudioFifoBuffer(time);
            // Drains the sink after each feeding pass, which keeps the mix from piling up in the
            // graph. The pass that feeds nothing is drained too, as it has closed the sources and
            // released the end of the mix.
            flushFifoBufferSink(false);
            time += getPresentationTimeForSample(1);
        } while (fed);
    }
    DNLogInfo("export audio loop finished");
    // Runs after a stop or a failed setup as well, so the delegate still gets its closing call.
    // The result is true only for an export that ran to its end.
    flushFifoBufferSink(true);
    return mGraphReady && !killed;
}

bool FFAudioComposer::fillAudioFifoBuffer(double time) {
    // Every track keeps its own time (the samples it was fed); the output
    // time of the pass only orders the passes.
    (void)time;
    bool anyFed = false;
    for (const auto& entry : mTracks) {
        AudioTrack* track = entry.get();
        FFAudioReader* reader = track->mReader.get();
        const int rate = reader->getSampleRate();
        const int64_t fed = track->mSamplesFed;
        const int64_t inSample = secondsToSample(track->mInPoint, rate);
        const int64_t outSample = secondsToSample(track->getOutPoint(), rate);
        const int64_t maxSample = secondsToSample(mMaxDuration, rate);
        // A track passes through silence, audio, silence and close, chosen by its own sample
        // count. At 44100 Hz with in point 1 s, out point 3 s and a 5 s mix, the bounds are
        // samples 44100, 132300 and 220500. Since whole frames are fed, 1024-sample silence ends
        // after 44 frames, at 45056.
        const bool active = !track->mFinished && fed >= inSample && fed < outSample;

        if (active) {
            // Set even if the read then fails, so one more pass follows in which the ended track
            // gets silence or is closed.
            anyFed = true;
            if (!reader->readNextAudioFrame()) {
                track->mFinished = true;
                continue;
            }
            AVFrame* frame = reader->getDecodeResult()->frame;
            if (frame->ch_layout.nb_channels != reader->getChannelCount() || frame->format != reader->getSampleFormat() ||
                frame->sample_rate != rate) {
                // The source was made for the stream's first format.
                DNLogInfo("track:%lu fail to add frame, %d", static_cast<unsigned long>(track->mIndex),
                          AVERROR(EINVAL));
                // A dropped frame does not advance mSamplesFed; the next pass reads the following
                // frame in its place.
                av_frame_unref(frame);
                continue;
            }
            setFrameFormat(frame, reader);
            // Remembers where the stream's timestamps begin, so that the offset can be taken out
            // below.
            if (track->mFirstPts < 0 && frame->pts >= 0) {
                track->mFirstPts = frame->pts;
            }
            const int64_t leading =
                static_cast<int64_t>(track->mLeadingSilence) * silenceFrameSize(reader);
            int64_t pts = samplesToPts(fed, reader);
            if (frame->pts != AV_NOPTS_VALUE) {
                // Moves the stream's timestamps behind the leading silence. With a base of
                // 1/44100, 44 silent frames of 1024, a first timestamp of 2048 and a frame at
                // 3072, the result is 45056 - 2048 + 3072 = 46080. A frame without a timestamp
                // uses the samples fed so far.
                pts = samplesToPts(leading, reader) - track->mFirstPts + frame->pts;
            }
            frame->pts = pts;
            if (frame->nb_samples > 0) {
                // Position in frames of this size: timestamp 46080 in base 1/44100 with 1024
                // samples is frame 45.
                track->mPosition = static_cast<double>(pts) * av_q2d(reader->getTimeBase()) * rate / frame->nb_samples;
            }
            // Counted before the frame is handed over, because buffersrcAddFrame takes its buffers
            // and resets it. A refused frame still counts, so the track keeps moving towards its
            // out point.
            track->mSamplesFed += frame->nb_samples;
            const int ret = track->mBufferSrcCtx ? filters().buffersrcAddFrame(track->mBufferSrcCtx, frame)
                                                 : AVERROR(EINVAL);
            if (ret < 0) {
                DNLogInfo("track:%lu fail to add frame, %d", static_cast<unsigned long>(track->mIndex), ret);
                av_frame_unref(frame);
            }
            continue;
        }

        // The first test covers an in point beyond the mix length; the second pads an ended track
        // up to that length.
        if (fed < inSample || fed < maxSample) {
            const int64_t size = silenceFrameSize(reader);
            // May be fractional after decoded frames of another size; fillSilentFrame multiplies
            // it by the same size and gets the sample position back.
            const double number = static_cast<double>(fed) / static_cast<double>(size);
            if (fed < inSample) {
                track->mLeadingSilence += 1;
            } else {
                track->mPosition = number;
            }
            // If silence cannot be made or there is no source, control falls through to the close
            // below without setting anyFed, so a failing track cannot keep the loop alive.
            if (fillSilentFrame(reader, mSilentFrame, number) >= 0 && track->mBufferSrcCtx) {
                track->mSamplesFed += mSilentFrame->nb_samples;
                const int ret = filters().buffersrcAddFrame(track->mBufferSrcCtx, mSilentFrame);
                if (ret < 0) {
                    DNLogInfo("track:%lu fail to add frame, %d", static_cast<unsigned long>(track->mIndex), ret);
                }
                av_frame_unref(mSilentFrame);
                anyFed = true;
                continue;
            }
            av_frame_unref(mSilentFrame);
        }
        if (track->mBufferSrcCtx) {
            // Closing a closed source again changes nothing.
            const int ret = filters().buffersrcAddFrame(track->mBufferSrcCtx, nullptr);
            (void)ret;
        }
    }
    return anyFed;
}

// Makes one frame of silence whose timestamp is frameNumber frames into the track: number 44 at
// 1024 samples starts at sample 45056. Returns a negative FFmpeg error on failure.
int FFAudioComposer::fillSilentFrame(FFAudioReader* reader, AVFrame* frame, double frameNumber) {
    // The frame is reused, and av_frame_get_buffer needs it without buffers but with format,
    // layout and sample count already set.
    av_frame_unref(frame);
    setFrameFormat(frame, reader);
    const int64_t size = silenceFrameSize(reader);
    frame->nb_samples = static_cast<int>(size);
    frame->pts = samplesToPts(static_cast<int64_t>(std::llround(frameNumber * static_cast<double>(size))), reader);
    int ret = av_frame_get_buffer(frame, 0);
    if (ret < 0) {
        return ret;
    }
    // Silence depends on the format, as unsigned 8-bit samples rest at 0x80, so plain zeroing
    // would not do.
    return av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, frame->ch_layout.nb_channels,
                                  static_cast<AVSampleFormat>(frame->format));
}

int FFAudioComposer::flushFifoBufferSink(bool last) {
    int result = 0;
    // Without a working graph there is nothing to pull, and the method goes straight to the
    // closing call when last is set.
    AVFrame* frame = mBufferSinkCtx && mGraphReady ? av_frame_alloc() : nullptr;
    const int spf = static_cast<int>(mSamplePerFrame);
    bool stop = frame == nullptr;
    while (!stop) {
        int ret = filters().buffersinkGetFrame(mBufferSinkCtx, frame);
        // Not errors: the graph either needs more input first or has delivered everything.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            break;
        }
        if (ret < 0) {
            DNLogInfo("Get frame from sink error %d", ret);
            result = ret;
            break;
        }
        if (frame->nb_samples > 0) {
            if (!mAudioFifo || av_audio_fifo_write(mAudioFifo, reinterpret_cast<void**>(frame->extended_data),
                                                   frame->nb_samples) < frame->nb_samples) {
                av_frame_unref(frame);
                break;
            }
            // mCurrentPTS is the start time of the frame delivered last, so delivery ends after a
            // frame that starts past mMaxDuration.
            while (av_audio_fifo_size(mAudioFifo) > 0 && mCurrentPTS <= mMaxDuration) {
                // The buffer is allocated on first use and reused for later frames and exports.
                if (!mOutputFrame->buf[0]) {
                    mOutputFrame->nb_samples = spf;
                    av_channel_layout_uninit(&mOutputFrame->ch_layout);
                    av_channel_layout_from_mask(&mOutputFrame->ch_layout, mChannelLayout);
                    mOutputFrame->format = mSampleFormat;
                    mOutputFrame->sample_rate = static_cast<int>(mSampleRate);
                    if (av_frame_get_buffer(mOutputFrame, 0) < 0) {
                        stop = true;
                        break;
                    }
                } else if (av_frame_make_writable(mOutputFrame) < 0) {
                    stop = true;
                    break;
                }
                const int got =
                    av_audio_fifo_read(mAudioFifo, reinterpret_cast<void**>(mOutputFrame->extended_data), spf);
                if (got <= 0) {
                    stop = true;
                    break;
                }
                // For example, 300 samples read into a 1024-sample frame leave 724 to silence.
                if (got < spf) {
                    // The last frame: silence after the mix, not the previous frame's tail.
                    av_samples_set_silence(mOutputFrame->extended_data, got, spf - got, mChannelCount,
                                           mSampleFormat);
                }
                mOutputFrame->pts = frame->pts;
                mCurrentPTS = getPresentationTimeForSample(static_cast<unsigned long>(mFrameCount));
                if (mDelegate) {
                    mDelegate->addAudioNewFrame(mOutputFrame, static_cast<long>(spf * mCurrentPTS), false);
                }
                // Incremented after the time is computed, so the first frame of an export starts
                // at 0.
                ++mFrameCount;
            }
        }
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    if (last) {
        if (mDelegate) {
            // A null frame with the flag set tells the delegate that the stream has ended.
            mDelegate->addAudioNewFrame(nullptr, static_cast<long>(spf * mCurrentPTS), true);
        }
        return 0;
    }
    return result;
}

}  // namespace Core
}  // namespace Orvanta
