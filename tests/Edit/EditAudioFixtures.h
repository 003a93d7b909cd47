// An edit with its audio manager on the test's GL context, and the mix
// pulled from it, for the audio track and mixing tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Edit/Model/QKAudioManagerImpl.h"
#include "Edit/Tracks/QKAudioTrackImpl.h"
#include "Edit/Model/QKEditManagerInternal.h"
#include "QKDNEditManager.h"
#include "QKDNResource.h"
#include "support/GLTestFixture.h"

namespace EditFixtures {

class AudioEditTest : public TestUtil::GLTestFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // An audio track of the composite (the edit's root when null), made
    // audible as a group would.
    QKEdit::QKAudioTrackImpl* addTrack(const std::string& path, QKEdit::QKCompositeImpl* owner = nullptr,
                                       double duration = 0, bool audible = true);
    // Pulls the mix of seconds in blocks from the current position; one
    // array per channel.
    std::vector<std::vector<float>> pull(double seconds, size_t block = 1024);

    std::unique_ptr<QKEdit::QKDNEditManager> mEdit;
    QKEdit::QKEditManagerInternal* mInternal = nullptr;
    QKEdit::QKAudioManagerImpl* mAudio = nullptr;
};

// Root mean square of data[from, to).
double rms(const std::vector<float>& data, size_t from, size_t to);
// Rising zero crossings in data[from, to).
int risingCrossings(const std::vector<float>& data, size_t from, size_t to);

}  // namespace EditFixtures
