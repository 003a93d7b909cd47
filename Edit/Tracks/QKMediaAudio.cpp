/*
 * Passes a clip's sound settings straight to its audio track, which holds the values and does the
 * locking and dirty marking.
 */
#include "Edit/Tracks/QKMediaAudio.h"

#include "Edit/Tracks/QKAudioTrackImpl.h"

namespace QKEdit {

// The track must not be null, since the methods use it directly.
QKMediaAudio::QKMediaAudio(QKAudioTrackImpl* track) : mTrack(track) {}

// Deletes the track; QKMediaTrackImpl::releaseClipAudio takes it out of the audio manager before
// this runs.
QKMediaAudio::~QKMediaAudio() {
    delete mTrack;
}

void QKMediaAudio::setEnable(bool enable) {
    mTrack->setEnable(enable);
}

void QKMediaAudio::setFadeInDuration(double seconds) {
    mTrack->setFadeInDuration(seconds);
}

void QKMediaAudio::setFadeOutDuration(double seconds) {
    mTrack->setFadeOutDuration(seconds);
}

void QKMediaAudio::setVolume(float volume) {
    mTrack->setVolume(volume);
}

void QKMediaAudio::setPitch(float pitch) {
    mTrack->setPitch(pitch);
}

bool QKMediaAudio::enabled() const {
    return mTrack->enabled();
}

double QKMediaAudio::fadeInDuration() const {
    return mTrack->fadeInDuration();
}

double QKMediaAudio::fadeOutDuration() const {
    return mTrack->fadeOutDuration();
}

float QKMediaAudio::volume() const {
    return mTrack->volume();
}

float QKMediaAudio::pitch() const {
    return mTrack->pitch();
}

}  // namespace QKEdit
