// Text helpers on byte strings and wide strings (one code point per element).
#pragma once

#include <string>

class StringUtil {
public:
    // Every "\r\n", then every remaining "\r", becomes "\n".
    static std::string formatNewLine(const std::string& text);
    static std::string strToLower(const std::string& text);
    static std::string strToUpper(const std::string& text);

    // UTF-8; malformed input is reported on standard error and gives "".
    static std::wstring UTF8ToUnicode(const std::string& text);
    static std::string UnicodeToUTF8(const std::wstring& text);

    // The current C locale's multibyte encoding; "" when it cannot convert.
    static std::wstring ANSIToUnicode(const std::string& text);
    static std::string UnicodeToANSI(const std::wstring& text);

    static std::string UTF8ToANSI(const std::string& text);
    static std::string ANSIToUTF8(const std::string& text);
};
