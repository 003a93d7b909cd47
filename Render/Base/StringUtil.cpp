/*
 * Converts text between UTF-8, wide strings and the multibyte encoding of the current C locale,
 * and normalises line breaks and letter case. The wide string is the hub: UTF8ToANSI() and
 * ANSIToUTF8() chain two conversions through it. A conversion that meets one bad unit returns an
 * empty string instead of a partial result, so the result alone does not tell failure from empty
 * input. The direct UTF-8 conversions also write a message to stderr.
 */
#include "Base/StringUtil.h"

#include <cctype>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        // Steps over the inserted text, so a replacement that contains from is not found again.
        // from must not be empty, since find() would then match at every step and the loop would
        // not end.
        pos += to.size();
    }
}

void reportConversionError(const char* message) {
    fprintf(stderr, "%s\n", message);
}

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

}  // namespace

std::string StringUtil::formatNewLine(const std::string& text) {
    std::string result = text;
    // CR LF pairs go first; the other order would turn each pair into two line breaks.
    replaceAll(result, "\r\n", "\n");
    replaceAll(result, "\r", "\n");
    return result;
}

std::string StringUtil::strToLower(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        // The cast matters because tolower is undefined for negative values other than EOF, and
        // bytes from 0x80 up are negative where char is signed.
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

std::string StringUtil::strToUpper(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

std::wstring StringUtil::UTF8ToUnicode(const std::string& text) {
    std::wstring result;
    result.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        unsigned length;
        char32_t code;
        // Smallest code point that needs this length, used below to reject overlong forms such as
        // C0 80 for 0.
        char32_t minimum;
        if (lead < 0x80) {
            length = 1, code = lead, minimum = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        } else {
            reportConversionError("UTF8ToUnicode: invalid UTF-8 lead byte");
            return std::wstring();
        }
        if (size - i < length) {
            reportConversionError("UTF8ToUnicode: truncated UTF-8 sequence");
            return std::wstring();
        }
        for (unsigned k = 1; k < length; ++k) {
            unsigned char c = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(c)) {
                reportConversionError("UTF8ToUnicode: invalid UTF-8 continuation byte");
                return std::wstring();
            }
            // Each byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            code = (code << 6) | (c & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            reportConversionError("UTF8ToUnicode: invalid UTF-8 code point");
            return std::wstring();
        }
        // One element per code point, which needs a 32-bit wchar_t, as on Linux and Android.
        result.push_back(static_cast<wchar_t>(code));
        i += length;
    }
    return result;
}

std::string StringUtil::UnicodeToUTF8(const std::wstring& text) {
    std::string result;
    result.reserve(text.size());
    for (wchar_t wc : text) {
        char32_t code = static_cast<char32_t>(wc);
        // A negative wchar_t becomes a large char32_t and is refused here too.
        if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            reportConversionError("UnicodeToUTF8: code point out of range");
            return std::string();
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | (code >> 6)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            // 0x20AC becomes E2 82 AC: the top four bits, then two groups of six.
            result.push_back(static_cast<char>(0xE0 | (code >> 12)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | (code >> 18)));
            result.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

std::wstring StringUtil::ANSIToUnicode(const std::string& text) {
    mbstate_t state{};
    const char* source = text.c_str();
    // The null destination makes this pass only count, without the terminator. The text is read as
    // a C string, so it ends at the first NUL.
    size_t length = mbsrtowcs(nullptr, &source, 0, &state);
    if (length == static_cast<size_t>(-1)) {
        return std::wstring();
    }
    std::vector<wchar_t> buffer(length + 1, L'\0');
    // The second pass starts again from the initial shift state and the first character.
    state = mbstate_t{};
    source = text.c_str();
    size_t converted = mbsrtowcs(buffer.data(), &source, length + 1, &state);
    if (converted == static_cast<size_t>(-1)) {
        return std::wstring();
    }
    return std::wstring(buffer.data(), converted);
}

std::string StringUtil::UnicodeToANSI(const std::wstring& text) {
    mbstate_t state{};
    const wchar_t* source = text.c_str();
    // Same two passes, counting bytes; a character that the locale's encoding lacks fails the
    // whole conversion.
    size_t length = wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<size_t>(-1)) {
        return std::string();
    }
    std::vector<char> buffer(length + 1, '\0');
    state = mbstate_t{};
    source = text.c_str();
    size_t converted = wcsrtombs(buffer.data(), &source, length + 1, &state);
    if (converted == static_cast<size_t>(-1)) {
        return std::string();
    }
    return std::string(buffer.data(), converted);
}

std::string StringUtil::UTF8ToANSI(const std::string& text) {
    return UnicodeToANSI(UTF8ToUnicode(text));
}

std::string StringUtil::ANSIToUTF8(const std::string& text) {
    return UnicodeToUTF8(ANSIToUnicode(text));
}
