/*
 * Loads a sticker folder through the base class and accepts one module type.
 */
#include "Edit/Packages/QKStickerPackage.h"

namespace QKEdit {

QKStickerPackage::QKStickerPackage(const std::string& folder) : QKConfigBasedPackage(QKDNResourceTypeSticker, folder) {}

bool QKStickerPackage::isValid() const {
    return isValidOfModule(kModuleType);
}

}  // namespace QKEdit
