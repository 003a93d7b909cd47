/*
 * Generates a flash video and a click sound in the folder, then lays them into one edit, the clip
 * in group 0 and the audio in group 1, both from time 0. If a track cannot be made, the test is
 * marked failed and the edit is returned as far as it was built.
 */
#include "support/FlashEdit.h"

#include <gtest/gtest.h>

#include "QKDNAudioTrack.h"
#include "QKDNMediaTrack.h"
#include "QKDNOptions.h"
#include "QKDNResource.h"
#include "QKDNTrackGroup.h"
#include "support/AVSync.h"

namespace FlashEdit {

using namespace QKEdit;

std::unique_ptr<QKDNEditManager> make(const std::string& folder) {
    const std::string picture = folder + "/flash.mp4";
    const std::string sound = folder + "/click.wav";
    AVSync::makeFlash(picture, 64, 64, 30, 2.0, 1.0, 0.2);
    AVSync::makeClick(sound, 2.0, 1.0);

    QKDNOptions options(64, 64, 30);
    options.setEnableAudio(true);
    auto edit = std::make_unique<QKDNEditManager>(options, true, 0, -1);
    // Starts nonzero, so the first check passes only if createMediaTrack really stored 0.
    QKDN_ERROR_CODE error = 1;
    QKDNMediaTrack* clip = edit->createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, picture), 2.0, &error);
    EXPECT_EQ(error, 0);
    if (!clip) {
        ADD_FAILURE() << "no clip of " << picture;
        return edit;
    }
    clip->fitToComposite(false, 0);
    edit->addGroupAtIndex(0)->addTrack(clip, 0);
    QKDNAudioTrack* click = edit->createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, sound), &error);
    EXPECT_EQ(error, 0);
    if (!click) {
        ADD_FAILURE() << "no audio track of " << sound;
        return edit;
    }
    edit->addGroupAtIndex(1)->addTrack(click, 0);
    edit->setDuration(2.0);
    return edit;
}

}  // namespace FlashEdit
