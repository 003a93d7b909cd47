// Helpers of the edit document's writers and readers.
#pragma once

#include <string>

#include "QKJsonTypes.h"

namespace QKEdit {

class QKDNResource;

// RapidJSON stops mid-text on a number that is not finite; such a number is
// written as 0.0 with a logged warning.
void writeJsonDouble(QKJsonWriter& writer, double value);

// Parses one JSON value: a leading UTF-8 byte-order mark is skipped and
// anything but white space after the value is an error.
// A resource entry of the edit document; "link_id" only with a key.
void writeResourceEntry(QKDNResource& resource, const std::string* key, QKJsonWriter& writer);

bool parseJsonText(const std::string& text, rapidjson::Document& document);

}  // namespace QKEdit
