/*
 * Enters an object among the live ones in its constructor, takes it out in its destructor, and
 * keeps a map of string fields for it.
 */
#include "QKDNNoneCopyable.h"

#include "Edit/Base/QKLiveObjects.h"

namespace QKEdit {

QKDNNoneCopyable::QKDNNoneCopyable() {
    QKLiveObjects::add(QKLiveKind::Object, this);
}

QKDNNoneCopyable::~QKDNNoneCopyable() {
    QKLiveObjects::remove(QKLiveKind::Object, this);
}

std::map<std::string, std::string>& QKDNNoneCopyable::fields() {
    return mFields;
}

// find adds no entry for an absent key, which reads the same as one stored empty.
std::string QKDNNoneCopyable::getField(const std::string& key) const {
    auto it = mFields.find(key);
    return it == mFields.end() ? std::string() : it->second;
}

void QKDNNoneCopyable::setField(const std::string& key, const std::string& value) {
    mFields[key] = value;
}

void QKDNNoneCopyable::removeField(const std::string& key) {
    mFields.erase(key);
}

void QKDNNoneCopyable::clearFields() {
    mFields.clear();
}

}  // namespace QKEdit
