/*
 * Checks StringUtil's newline, case and encoding conversions against fixed expectations and
 * against glibc's iconv as an independent reference. The helpers move data between byte strings
 * and wide strings, so iconv's raw WCHAR_T output can be compared with what StringUtil returns.
 * Invalid UTF-8 or code points must give an empty result and exactly one line on stderr.
 * Locale-dependent conversions run inside scopes that set LC_CTYPE and put the old value back.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <clocale>
#include <string>

#include "Base/StringUtil.h"

namespace {

// Converts with glibc's iconv; false when iconv refuses the input.
bool iconvConvert(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure with the value -1 cast to its handle type, not with null, so a
    // null test would miss it.
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    // iconv takes a non-const source pointer and advances it, so it works on a copy of the
    // caller's string.
    std::string input = in;
    char* src = input.empty() ? nullptr : &input[0];
    size_t srcLeft = input.size();
    // One UTF-8 byte yields at most one four-byte wchar_t, so four times the input always has
    // room: 3 ASCII bytes need 12.
    std::string buffer(input.size() * 4 + 16, '\0');
    char* dst = &buffer[0];
    size_t dstLeft = buffer.size();
    size_t rc = input.empty() ? 0 : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // An incomplete sequence at the end also makes iconv return -1; input left unread counts as a
    // refusal too.
    if (rc == static_cast<size_t>(-1) || srcLeft != 0)
        return false;
    // dstLeft counts the unused tail. Assigning by length keeps embedded zero bytes.
    out.assign(buffer.data(), buffer.size() - dstLeft);
    return true;
}

std::wstring wideFromBytes(const std::string& bytes) {
    // The length is in bytes, so it is divided by the width of wchar_t: 8 bytes become 2
    // characters on Linux.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::string bytesFromWide(const std::wstring& wide) {
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t));
}

// Restores the C locale's character type when leaving a test.
class CTypeLocale {
public:
    // Passing null only queries the locale. The name is copied into mOld at once, because the next
    // setlocale call may overwrite the returned text.
    explicit CTypeLocale(const char* name) : mOld(setlocale(LC_CTYPE, nullptr)) {
        mOk = setlocale(LC_CTYPE, name) != nullptr;
    }
    ~CTypeLocale() { setlocale(LC_CTYPE, mOld.c_str()); }
    bool ok() const { return mOk; }

private:
    std::string mOld;
    bool mOk = false;
};

}  // namespace

TEST(StringUtil, FormatNewLine) {
    // A "\r\n" pair counts as one line end and a lone '\r' as another, so "\r\r\n" gives two
    // newlines, and so does "\n\r". The last case passes its length because a plain literal would
    // stop at the zero byte.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"\r\r\n", "\n\n"},
        {"\r\n\r\n", "\n\n"},
        {"\n\r", "\n\n"},
        {"plain", "plain"},
        {"", ""},
        {std::string("x\0\r", 3), std::string("x\0\n", 3)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StringUtil::formatNewLine(c.in), c.out);
    }
}

TEST(StringUtil, CaseConversion) {
    EXPECT_EQ(StringUtil::strToLower("MP4"), "mp4");
    EXPECT_EQ(StringUtil::strToLower("Clip.MOV"), "clip.mov");
    EXPECT_EQ(StringUtil::strToUpper("webm-1"), "WEBM-1");
    // Bytes of a multi-byte character must pass through unchanged; case conversion touches ASCII
    // letters alone.
    EXPECT_EQ(StringUtil::strToUpper("\xc3\xa9"), "\xc3\xa9");
    EXPECT_EQ(StringUtil::strToLower("\xc3\x89"), "\xc3\x89");
    std::string all;
    for (int c = 0; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    std::string lower = StringUtil::strToLower(all);
    ASSERT_EQ(lower.size(), 256u);
    for (int c = 0; c < 256; ++c) {
        int expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        // The cast to unsigned char matters where char is signed: byte 0xE9 would otherwise read
        // as -23 and not match 233.
        EXPECT_EQ(static_cast<unsigned char>(lower[c]), expected) << c;
    }
}

TEST(StringUtil, Utf8MatchesIconv) {
    const std::string samples[] = {
        "",
        "ascii text",
        "\xc3\xa9",
        "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80",
        "\xef\xbf\xbf\xf4\x8f\xbf\xbf",  // U+FFFF, U+10FFFF
        std::string("nul\0inside", 10),
    };
    for (const auto& utf8 : samples) {
        std::string wideBytes;
        ASSERT_TRUE(iconvConvert("WCHAR_T", "UTF-8", utf8, wideBytes));
        std::wstring wide = wideFromBytes(wideBytes);
        EXPECT_EQ(StringUtil::UTF8ToUnicode(utf8), wide) << utf8;
        EXPECT_EQ(StringUtil::UnicodeToUTF8(wide), utf8) << utf8;
    }
    // Fixed values that don't depend on iconv: bits 3 and 0x29 of the two bytes join to 3 * 64 +
    // 41 = 0xE9.
    EXPECT_EQ(StringUtil::UTF8ToUnicode("\xc3\xa9"), std::wstring(1, wchar_t(0xE9)));
    EXPECT_EQ(StringUtil::UnicodeToUTF8(std::wstring(1, wchar_t(0x1F600))), "\xf0\x9f\x98\x80");
}

TEST(StringUtil, Utf8Failures) {
    struct Bad {
        std::string bytes;
        bool iconvRejects;  // glibc's iconv takes code points above U+10FFFF
    } badUtf8[] = {
        {"\xc3", true},               // lone lead byte
        {"a\xc3(", true},             // continuation missing
        {"\x80", true},               // stray continuation
        {"\xc0\xaf", true},           // overlong
        {"\xe0\x80\xaf", true},       // overlong
        {"\xed\xa0\x80", true},       // surrogate
        {"\xf4\x90\x80\x80", false},  // above U+10FFFF
        {"\xff", true},
    };
    for (const auto& b : badUtf8) {
        const std::string& bad = b.bytes;
        std::string ignored;
        if (b.iconvRejects) {
            EXPECT_FALSE(iconvConvert("WCHAR_T", "UTF-8", bad, ignored));
        }
        // Capturing must start before the call and end right after it, so that err holds the
        // output of this one conversion.
        testing::internal::CaptureStderr();
        std::wstring result = StringUtil::UTF8ToUnicode(bad);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.empty());
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
    }
    // The first value past U+10FFFF and both ends of the surrogate range. The valid "ok" in front
    // shows that one bad character empties the whole result.
    for (wchar_t bad : {wchar_t(0x110000), wchar_t(0xD800), wchar_t(0xDFFF)}) {
        testing::internal::CaptureStderr();
        std::string result = StringUtil::UnicodeToUTF8(std::wstring(L"ok") + bad);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(result.empty());
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(StringUtil, LocaleConversions) {
    {
        // The "C" locale has no é, so a string containing it converts to an empty one, while plain
        // ASCII survives.
        CTypeLocale locale("C");
        ASSERT_TRUE(locale.ok());
        EXPECT_EQ(StringUtil::UnicodeToANSI(std::wstring(1, wchar_t(0xE9))), "");
        EXPECT_EQ(StringUtil::ANSIToUnicode("plain ASCII"), L"plain ASCII");
        EXPECT_EQ(StringUtil::UnicodeToANSI(L"plain ASCII"), "plain ASCII");
        EXPECT_EQ(StringUtil::UTF8ToANSI("caf\xc3\xa9"), "");
        EXPECT_EQ(StringUtil::ANSIToUTF8("abc"), "abc");
        EXPECT_EQ(StringUtil::ANSIToUnicode(""), L"");
    }
    {
        CTypeLocale locale("C.UTF-8");
        // The skip leaves the test function here; the checks in the "C" block have already run.
        if (!locale.ok())
            GTEST_SKIP() << "C.UTF-8 locale not available";
        const std::string utf8 = "caf\xc3\xa9 \xf0\x9f\x98\x80";
        std::string wideBytes;
        ASSERT_TRUE(iconvConvert("WCHAR_T", "UTF-8", utf8, wideBytes));
        EXPECT_EQ(bytesFromWide(StringUtil::ANSIToUnicode(utf8)), wideBytes);
        EXPECT_EQ(StringUtil::UnicodeToANSI(wideFromBytes(wideBytes)), utf8);
        EXPECT_EQ(StringUtil::UTF8ToANSI(utf8), utf8);
        EXPECT_EQ(StringUtil::ANSIToUTF8(utf8), utf8);
        EXPECT_EQ(StringUtil::ANSIToUnicode("\xc3"), L"");
    }
}
