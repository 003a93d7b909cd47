/*
 * Passes each notice straight through to the application's listener on the calling thread, so the
 * listener must be non-null and outlive this object.
 */
#include "Edit/Tracks/QKVideoSequenceDelegate.h"

#include "QKDNVideoSequenceDelegate.h"

namespace QKEdit {

QKVideoSequenceDelegate::QKVideoSequenceDelegate(QKDNVideoSequenceDelegate* delegate) : mDelegate(delegate) {}

// The listener's answer goes back unchanged.
bool QKVideoSequenceDelegate::fileUsed(const std::string& path, double localTime) {
    return mDelegate->fileUsed(path, localTime);
}

void QKVideoSequenceDelegate::fileUnused(const std::string& path) {
    mDelegate->fileUnused(path);
}

void QKVideoSequenceDelegate::unusedAll() {
    mDelegate->unusedAll();
}

}  // namespace QKEdit
