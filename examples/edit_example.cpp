// Builds an edit through the editing model: two video clips with their own
// sound laid end to end, music under them, and writes it to a video file
// with progress. Given the folder of the example packages, the first clip
// slides in, gets a warm filter and, in its second half, the tilted-card
// video effect; the second clip opens with the zoom-frame overlay animation.
// The two clips cross-fade with the cross-fade transition. Given a
// green-screen clip as well, it is keyed over the clips; given a font file,
// a title stands over the whole edit (fading in with the text animation
// package) and a caption in the caption-bubble package.
//
//   edit_example <first clip> <second clip> <music> <output file>
//                [packages folder [green-screen clip [title font]]]
#include <cstdio>
#include <string>
#include <vector>

#include "GL/GLContext.h"
#include "QKDNAnimationEffect.h"
#include "QKDNAudioTrack.h"
#include "QKDNFilterEffect.h"
#include "QKDNGenericEffect.h"
#include "QKDNEditManager.h"
#include "QKDNMediaTrack.h"
#include "QKDNResource.h"
#include "QKDNTextTrack.h"
#include "QKDNTrackGroup.h"
#include "QKDNVideoEffect.h"

using namespace QKEdit;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 30;

// The example packages on the two clips; false when one is refused.
bool addEffects(QKDNMediaTrack* first, QKDNMediaTrack* second, const std::string& packages) {
    QKDN_ERROR_CODE error = 0;
    QKDNFilterEffect* filter = first->addFilter(
        QKDNResource(QKDNResourceTypeFilter, packages + "/warm_filter"), first->trackDuration(), -1, &error);
    if (!filter) {
        fprintf(stderr, "edit_example: the filter was refused (%d)\n", error);
        return false;
    }
    filter->setAlpha(0.3f);
    const double half = first->trackDuration() / 2;
    QKDNVideoEffect* card = first->addVideoEffect(
        QKDNResource(QKDNResourceTypeVideoEffect, packages + "/tilted_card"), half, -1, &error);
    if (!card) {
        fprintf(stderr, "edit_example: the video effect was refused (%d)\n", error);
        return false;
    }
    card->setStartTime(half);
    QKDNAnimationEffect* zoom = second->addAnimation(
        QKDNResource(QKDNResourceTypeAnimation, packages + "/zoom_frame"), 1.0, -1, &error);
    if (!zoom) {
        fprintf(stderr, "edit_example: the overlay animation was refused (%d)\n", error);
        return false;
    }
    return true;
}

int run(const std::string& first, const std::string& second, const std::string& music, const std::string& output,
        const std::string& packages, const std::string& keyed, const std::string& font) {
    QKDNEditManager edit(QKDNOptions(kWidth, kHeight, kFps), true, 0, -1);
    edit.setBackgroundColor("#FF202020");
    QKDNTrackGroup* clips = edit.addGroupAtIndex(0);
    std::vector<QKDNMediaTrack*> made;
    for (const std::string& path : {first, second}) {
        QKDN_ERROR_CODE error = 0;
        QKDNMediaTrack* clip = edit.createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, path), &error);
        if (!clip) {
            fprintf(stderr, "edit_example: %s was refused (%d)\n", path.c_str(), error);
            return 1;
        }
        clip->fitToComposite(false, 0);
        clips->addTrack(clip, 0);
        if (path == first && !packages.empty() &&
            !clip->addTrackAnimation(QKDNResource(QKDNResourceTypeTrackAnimation, packages + "/slide-in"), 1.0, -1,
                                     &error)) {
            fprintf(stderr, "edit_example: the track animation was refused (%d)\n", error);
        }
        made.push_back(clip);
    }
    if (!packages.empty()) {
        QKDN_ERROR_CODE error = 0;
        if (!made[0]->setTransition(QKDNResource(QKDNResourceTypeTransition, packages + "/cross_fade"), 1.0,
                                    &error)) {
            fprintf(stderr, "edit_example: the transition was refused (%d)\n", error);
            return 1;
        }
    }
    // Laid end to end, overlapping by the transition.
    clips->arrangeTracks(true);
    if (!packages.empty() && !addEffects(made[0], made[1], packages)) {
        return 1;
    }
    const double length = clips->duration(true);
    edit.setDuration(length);

    QKDN_ERROR_CODE error = 0;
    if (!keyed.empty()) {
        QKDNMediaTrack* screen = edit.createMediaTrack(QKDNResource(QKDNResourceTypeMediaFile, keyed), &error);
        if (!screen) {
            fprintf(stderr, "edit_example: %s was refused (%d)\n", keyed.c_str(), error);
            return 1;
        }
        screen->fitToComposite(false, 0);
        // Its green goes, the clips show through.
        QKDNGenericEffect* key = screen->addGenericEffect(QKDNGenericEffectChromaKey, length, -1, &error);
        if (!key) {
            fprintf(stderr, "edit_example: no chroma key (%d)\n", error);
            return 1;
        }
        key->setAttributeColor("color", "#FF00FF00");
        key->setAttributeFloat("similarity", 0.3f);
        edit.addGroupAtIndex(-1)->addTrack(screen, 0);
    }

    if (!font.empty()) {
        QKDNTextTrack* title = edit.createTextTrack(length, &error);
        if (!title) {
            fprintf(stderr, "edit_example: no title (%d)\n", error);
            return 1;
        }
        title->setFontFile(font);
        title->setFontSize(36);
        title->setContent("Orvanta");
        title->setFillColor("#FFFFFFFF");
        title->setStrokeColor("#FF000000");
        title->setStrokeWidth(2);
        title->setTrackPosition(kWidth / 2.0f, 40);
        if (!packages.empty() &&
            !title->addTextAnimation(QKDNResource(QKDNResourceTypeTextAnimation, packages + "/fade_in_text"), 1.0,
                                     -1, &error)) {
            fprintf(stderr, "edit_example: no text animation (%d)\n", error);
            return 1;
        }
        edit.addGroupAtIndex(-1)->addTrack(title, 0);
        if (!packages.empty()) {
            QKDNTextTrack* caption = edit.createTextTrack(length, &error);
            if (!caption || !caption->setBubble(QKDNResource(QKDNResourceTypeTextBubble, packages + "/caption_bubble"),
                                                &error)) {
                fprintf(stderr, "edit_example: no text bubble (%d)\n", error);
                return 1;
            }
            caption->setFontFile(font);
            caption->setContent("A text bubble");
            caption->setTrackPosition(kWidth / 2.0f, kHeight - 44);
            edit.addGroupAtIndex(-1)->addTrack(caption, 0);
        }
    }

    QKDNAudioTrack* tune = edit.createAudioTrack(QKDNResource(QKDNResourceTypeAudioFile, music), &error);
    if (tune) {
        tune->setDuration(length);
        tune->setLoop(true);
        tune->setVolume(0.3f);
        tune->setFadeOutDuration(0.5);
        edit.addGroupAtIndex(1)->addTrack(tune, 0);
    } else {
        fprintf(stderr, "edit_example: no music (%d)\n", error);
    }

    int lastShown = -1;
    edit.setExportVideoCallback([&](float progress, QKDNExportVideoState state) {
        const int percent = static_cast<int>(progress);
        if (state != QKDNExportVideoStateProgress || percent / 10 != lastShown / 10) {
            printf("edit_example: %3d%% (state %d)\n", percent, static_cast<int>(state));
            fflush(stdout);
            lastShown = percent;
        }
        return false;
    });
    printf("edit_example: %.2f s at %dx%d, %d fps into %s\n", length, kWidth, kHeight, kFps, output.c_str());
    if (!edit.exportVideo(output, 0.25f)) {
        fprintf(stderr, "edit_example: the export failed\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 8) {
        fprintf(stderr,
                "usage: %s <first clip> <second clip> <music> <output file> [packages folder [green-screen clip "
                "[title font]]]\n",
                argv[0]);
        return 2;
    }
    Orvanta::Core::GLContext* context = Orvanta::Core::GLContextGet(kWidth, kHeight, nullptr);
    if (!context || !Orvanta::Core::GLContextMakeCurrent(context)) {
        fprintf(stderr, "edit_example: no GL context\n");
        return 1;
    }
    const int result = run(argv[1], argv[2], argv[3], argv[4], argc >= 6 ? argv[5] : "", argc >= 7 ? argv[6] : "",
                           argc == 8 ? argv[7] : "");
    Orvanta::Core::GLContextDoneUse(context);
    return result;
}
