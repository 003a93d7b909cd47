// Settings of one edit: output size, frame rate, preview scale, default font
// and the switches for audio and the prefetching source manager. One owned
// record; copies are deep. Nothing is validated.
#pragma once

#include <string>

#include "orvanta/OrvantaExport.h"
#include "QKDNPreviewScale.h"

namespace QKEdit {

struct QKDNOptionsData;

class DN_EXPORT QKDNOptions {
public:
    // 30 fps, preview scale 100, audio on, source manager off with a cache
    // of 300 MiB, no default font.
    QKDNOptions(int width, int height);
    QKDNOptions(int width, int height, int fps);
    QKDNOptions(const QKDNOptions& other);
    QKDNOptions& operator=(const QKDNOptions& other);
    ~QKDNOptions();

    // With scaled set, the size at the preview scale, rounded down.
    int width(bool scaled) const;
    int height(bool scaled) const;
    int fps() const;
    QKDNPreviewScale previewScale() const;
    std::string defaultFont() const;
    bool audioManagerEnabled() const;
    bool sourceManagerEnabled() const;
    // Megabytes (MiB).
    int sourceManagerCacheSize() const;

    void setSize(int width, int height);
    void setFps(int fps);
    void setPreviewScale(QKDNPreviewScale scale);
    void setDefaultFontFile(const std::string& path);
    void setEnableAudio(bool enable);
    void setEnableSourceManager(bool enable);
    void setSourceManagerCacheSize(int megabytes);

private:
    QKDNOptionsData* d;
};

}  // namespace QKEdit
