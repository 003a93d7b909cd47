/*
 * Keeps the settings of an edit in a separately allocated QKDNOptionsData that each QKDNOptions
 * owns alone, so copies never share state. Constructors enter the object in QKLiveObjects and the
 * destructor takes it out, while assignment leaves that entry as it is. The size is stored
 * unscaled, and the preview scale is applied only when a caller asks for the scaled value.
 */
#include "QKDNOptions.h"
#include "Edit/Base/QKLiveObjects.h"

#include <cmath>

namespace QKEdit {

struct QKDNOptionsData {
    // Width and height have no default here, so a constructor has to assign them before they are
    // read.
    int width;
    int height;
    int fps = 30;
    bool audioEnabled = true;
    std::string defaultFont;
    QKDNPreviewScale previewScale = QKDNPreviewScaleFull;
    bool sourceManagerEnabled = false;
    int sourceManagerCacheSize = 300;
};

namespace {

// scale * size as a 32-bit product, divided by 100 in single precision,
// then floor(+ 0.001) in double.
int scaledSize(int size, QKDNPreviewScale scale) {
    if (scale == QKDNPreviewScaleFull) {
        return size;
    }
    // The product is formed in unsigned arithmetic, where overflow wraps instead of being
    // undefined. With a scale value of 75 and a size of 1081 it is 81075, which gives 810.75 and
    // then 810.
    const int product = static_cast<int>(static_cast<unsigned int>(scale) * static_cast<unsigned int>(size));
    const float scaled = static_cast<float>(product) / 100.0f;
    return static_cast<int>(std::floor(static_cast<double>(scaled) + 0.001));
}

}  // namespace

QKDNOptions::QKDNOptions(int width, int height) : d(new QKDNOptionsData) {
    d->width = width;
    d->height = height;
    QKLiveObjects::add(QKLiveKind::Options, this);
}

// The constructor it delegates to already registers the object, so registering again here would be
// one add too many for the single remove.
QKDNOptions::QKDNOptions(int width, int height, int fps) : QKDNOptions(width, height) {
    d->fps = fps;
}

QKDNOptions::QKDNOptions(const QKDNOptions& other) : d(new QKDNOptionsData(*other.d)) {
    QKLiveObjects::add(QKLiveKind::Options, this);
}

QKDNOptions& QKDNOptions::operator=(const QKDNOptions& other) {
    // Copying before deleting makes self-assignment work and keeps the old data if the allocation
    // throws.
    QKDNOptionsData* copy = new QKDNOptionsData(*other.d);
    delete d;
    d = copy;
    return *this;
}

QKDNOptions::~QKDNOptions() {
    QKLiveObjects::remove(QKLiveKind::Options, this);
    delete d;
}

int QKDNOptions::width(bool scaled) const {
    return scaled ? scaledSize(d->width, d->previewScale) : d->width;
}

int QKDNOptions::height(bool scaled) const {
    return scaled ? scaledSize(d->height, d->previewScale) : d->height;
}

int QKDNOptions::fps() const {
    return d->fps;
}

QKDNPreviewScale QKDNOptions::previewScale() const {
    return d->previewScale;
}

std::string QKDNOptions::defaultFont() const {
    return d->defaultFont;
}

bool QKDNOptions::audioManagerEnabled() const {
    return d->audioEnabled;
}

bool QKDNOptions::sourceManagerEnabled() const {
    return d->sourceManagerEnabled;
}

int QKDNOptions::sourceManagerCacheSize() const {
    return d->sourceManagerCacheSize;
}

void QKDNOptions::setSize(int width, int height) {
    d->width = width;
    d->height = height;
}

void QKDNOptions::setFps(int fps) {
    d->fps = fps;
}

void QKDNOptions::setPreviewScale(QKDNPreviewScale scale) {
    d->previewScale = scale;
}

void QKDNOptions::setDefaultFontFile(const std::string& path) {
    d->defaultFont = path;
}

void QKDNOptions::setEnableAudio(bool enable) {
    d->audioEnabled = enable;
}

void QKDNOptions::setEnableSourceManager(bool enable) {
    d->sourceManagerEnabled = enable;
}

// Counted in units of 1048576 bytes when the render is built; the default of 300 gives 314572800
// bytes.
void QKDNOptions::setSourceManagerCacheSize(int megabytes) {
    d->sourceManagerCacheSize = megabytes;
}

}  // namespace QKEdit
