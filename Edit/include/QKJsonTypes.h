// The JSON types of the edit document: a compact RapidJSON writer over a
// string buffer, and values of a parsed document.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace QKEdit {

using QKJsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

}  // namespace QKEdit
