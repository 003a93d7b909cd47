// Root of every public editing object: no copies, and a map of user fields
// (string keys to string values, in byte order of the keys) that travels
// with the object through the edit document.
#pragma once

#include <map>
#include <string>

#include "orvanta/OrvantaExport.h"

namespace QKEdit {

class DN_EXPORT QKDNNoneCopyable {
public:
    QKDNNoneCopyable();
    QKDNNoneCopyable(const QKDNNoneCopyable&) = delete;
    QKDNNoneCopyable& operator=(const QKDNNoneCopyable&) = delete;
    virtual ~QKDNNoneCopyable();

    // The map itself.
    std::map<std::string, std::string>& fields();
    // "" for an absent key.
    std::string getField(const std::string& key) const;
    void setField(const std::string& key, const std::string& value);
    void removeField(const std::string& key);
    void clearFields();

private:
    std::map<std::string, std::string> mFields;
};

}  // namespace QKEdit
