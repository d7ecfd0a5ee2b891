// The rule every configuration value meets: an exact form in the ANSI code
// page (1252 in the test prefix). Natively there is no code page to miss, so
// only malformed UTF-8 fails there.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "config/exact_ansi_value.h"

namespace {

const struct TextCase {
    const char* name;
    const char* utf8;
} kOutsideCodePage1252[] = {
    // Without WC_NO_BEST_FIT_CHARS Windows (and Wine) put a look-alike in
    // these characters' place: U+FF02 becomes '"', U+FF3C '\'.
    {"fullwidth quote U+FF02", "C:\\Tolva\xEF\xBC\x82 TRANSFORMS=\xEF\xBC\x82x.mst"},
    {"fullwidth backslash U+FF3C", "C:\\Tolva\xEF\xBC\xBC..\xEF\xBC\xBCx"},
    {"fullwidth apostrophe U+FF07", "\xEF\xBC\x87"},
    {"double prime U+2033", "a\xE2\x80\xB3"},
    {"A with macron U+0100", "\xC4\x80"},
    {"L with stroke U+0141", "C:\\Users\\\xC5\x81ukasz"},
    // No look-alike: '?'.
    {"CJK U+8868", "C:\\\xE8\xA1\xA8"},
    {"emoji U+1F600", "\xF0\x9F\x98\x80"},
};

const TextCase kInCodePage1252[] = {
    {"empty", ""},
    {"ASCII", "C:\\Program Files\\Tolva"},
    {"U with diaeresis and euro sign", "C:\\\xC3\x9C" "bung \xE2\x82\xAC"},
    {"question mark", "?"},
};

const TextCase kMalformed[] = {
    {"cut sequence", "\xC3"},
    {"overlong slash", "\xC0\xAF"},
    {"encoded surrogate", "\xED\xA0\x80"},
    {"above U+10FFFF", "\xF4\x90\x80\x80"},
};

TEST(HasExactAnsiForm, CharactersOutsideTheCodePageFail) {
#ifdef _WIN32
    ASSERT_EQ(GetACP(), 1252u) << "the cases are written for code page 1252";
    for (const TextCase& c : kOutsideCodePage1252)
        EXPECT_FALSE(HasExactAnsiForm(c.utf8)) << c.name;
#else
    for (const TextCase& c : kOutsideCodePage1252)
        EXPECT_TRUE(HasExactAnsiForm(c.utf8)) << c.name;
#endif
}

TEST(HasExactAnsiForm, CharactersOfTheCodePagePass) {
    for (const TextCase& c : kInCodePage1252)
        EXPECT_TRUE(HasExactAnsiForm(c.utf8)) << c.name;
}

TEST(HasExactAnsiForm, MalformedUtf8Fails) {
    for (const TextCase& c : kMalformed)
        EXPECT_FALSE(HasExactAnsiForm(c.utf8)) << c.name;
}

}  // namespace
