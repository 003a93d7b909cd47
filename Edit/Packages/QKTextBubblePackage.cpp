/*
 * Loads a text bubble folder through the base class and accepts one module type.
 */
#include "Edit/Packages/QKTextBubblePackage.h"

namespace QKEdit {

QKTextBubblePackage::QKTextBubblePackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeTextBubble, folder) {}

bool QKTextBubblePackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
