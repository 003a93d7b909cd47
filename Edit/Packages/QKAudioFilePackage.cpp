/*
 * Probes an audio file once, in the constructor, and keeps the results in the resource record that
 * the getters read from. The path and file type are stored only after the reader has accepted the
 * file, so a failed probe leaves isValid false.
 */
#include "Edit/Packages/QKAudioFilePackage.h"

#include "Audio/AudioFFmpegReader.h"
#include "Base/FileManager.h"

namespace QKEdit {

using Orvanta::Core::FileManager;

QKAudioFilePackage::QKAudioFilePackage(const std::string& path) : QKPackage(QKDNResourceTypeAudioFile) {
    if (!FileManager::exist(path)) {
        return;
    }
    QKDNResourceData* data = resourceData();
    // Set before the probe, so a file that exists but cannot be read still has a name.
    data->setDescription(FileManager::getFileName(path, true));
    Orvanta::Audio::AudioFFmpegReader reader(path.c_str());
    if (!reader.valid()) {
        return;
    }
    data->setResourcePath(path);
    data->setFileType(QKDNResourceFileAudio);
    const double rate = reader.sampleRate();
    // A length of 441000 at rate 44100 gives 10 seconds.
    data->setDuration(rate > 0 ? static_cast<double>(reader.length()) / rate : 0.0);
    data->setSampleRate(rate);
    data->setChannels(reader.channelCount());
}

bool QKAudioFilePackage::isValid() const {
    return resourceData()->fileType() == QKDNResourceFileAudio && resourceData()->channels() != 0;
}

const std::string& QKAudioFilePackage::audioFile() const {
    return resourceData()->resourcePath();
}

double QKAudioFilePackage::sampleRate() const {
    return resourceData()->sampleRate();
}

int QKAudioFilePackage::channels() const {
    return resourceData()->channels();
}

}  // namespace QKEdit
