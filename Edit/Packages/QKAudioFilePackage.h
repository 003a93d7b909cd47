// An audio file, probed by opening it with the audio engine's reader.
#pragma once

#include <string>

#include "Edit/Packages/QKPackage.h"

namespace QKEdit {

class QKAudioFilePackage : public QKPackage {
public:
    explicit QKAudioFilePackage(const std::string& path);

    // An audio file with at least one channel.
    bool isValid() const override;
    const std::string& audioFile() const;
    double sampleRate() const;
    int channels() const;
};

}  // namespace QKEdit
