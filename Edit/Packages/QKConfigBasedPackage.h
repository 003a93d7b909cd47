// A package folder: a template folder whose config.json declares a module
// type under "mod_type". The folder's template configuration is loaded on
// first request.
#pragma once

#include <string>

#include <rapidjson/document.h>

#include "Edit/Packages/QKPackage.h"

namespace Orvanta {
namespace Core {
class Config;
}  // namespace Core
}  // namespace Orvanta

namespace QKEdit {

class QKConfigBasedPackage : public QKPackage {
public:
    QKConfigBasedPackage(QKDNResourceType type, const std::string& folder);
    ~QKConfigBasedPackage() override;

    // The folder's config.json was read as a template configuration.
    bool isValid() const override;
    // Loaded with the folder constructor on the first call and kept; never
    // null.
    Orvanta::Core::Config* configObject();
    int moduleType() const;

    // The module type that a folder of a package type (5 to 13) declares;
    // -1 for every other type.
    static int moduleTypeOf(QKDNResourceType type);

protected:
    // The file kind says a template configuration and the module type is
    // the given one.
    bool isValidOfModule(int moduleType) const;
    // Reads and parses the folder's config.json again; false when it cannot
    // be read or does not parse.
    bool readConfigDocument(rapidjson::Document& document) const;

private:
    Orvanta::Core::Config* mConfig = nullptr;
    int mModuleType = 0;
};

}  // namespace QKEdit
