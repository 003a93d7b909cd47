// Carries the file-use notices of a video sequence to the application's
// listener.
#pragma once

#include <string>

#include "Media/VideoSequenceDelegate.h"

namespace QKEdit {

class QKDNVideoSequenceDelegate;

class QKVideoSequenceDelegate : public Orvanta::Core::VideoSequenceDelegate {
public:
    // The listener is borrowed.
    explicit QKVideoSequenceDelegate(QKDNVideoSequenceDelegate* delegate);
    bool fileUsed(const std::string& path, double localTime) override;
    void fileUnused(const std::string& path) override;
    void unusedAll() override;

private:
    QKDNVideoSequenceDelegate* mDelegate;
};

}  // namespace QKEdit
