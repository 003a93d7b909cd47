/*
 * Writes a document's numbers through a finiteness check and parses a whole text with its numbers
 * read at full precision.
 */
#include "Edit/Base/QKJsonUtil.h"

#include <cmath>

#include "Log/corelog.h"
#include "Template/JsonRead.h"

namespace QKEdit {

void writeJsonDouble(QKJsonWriter& writer, double value) {
    if (!std::isfinite(value)) {
        DNLogWarn("QKEdit: number %f is not finite, written as 0.0", value);
        value = 0.0;
    }
    writer.Double(value);
}

bool parseJsonText(const std::string& text, rapidjson::Document& document) {
    size_t start = 0;
    // A text under three bytes can't match, so start never passes its end.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        start = 3;
    }
    return Orvanta::Core::parseJsonDocument<rapidjson::kParseFullPrecisionFlag>(document, text.data() + start,
                                                                                 text.size() - start);
}

}  // namespace QKEdit
