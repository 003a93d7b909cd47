/*
 * Guards both ends of JSON traffic: numbers are made finite before writing, and text is stripped
 * of a byte order mark before parsing.
 */
#include "Edit/QKJsonUtil.h"

#include <cmath>

#include "Log/corelog.h"

namespace QKEdit {

void writeJsonDouble(QKJsonWriter& writer, double value) {
    // JSON has no form for NaN or infinity, so either one becomes 0.0 and the output stays
    // parseable.
    if (!std::isfinite(value)) {
        DNLogWarn("QKEdit: number %f is not finite, written as 0.0", value);
        value = 0.0;
    }
    writer.Double(value);
}

bool parseJsonText(const std::string& text, rapidjson::Document& document) {
    size_t start = 0;
    // Skips a UTF-8 byte order mark, which is not part of JSON. Text shorter than three bytes
    // simply compares unequal.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        start = 3;
    }
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data() + start, text.size() - start);
    return !document.HasParseError();
}

}  // namespace QKEdit
