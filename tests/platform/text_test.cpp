/*
 * Tests the platform text helpers: UTF-8 checking and lossy repair, trimming Unicode white space
 * from both ends or only the end, and, except on Windows, the wording of I/O error text, which
 * ends with the numeric code.
 */
#include "platform/platform.h"
#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, ValidatesAndReplacesMaximalParts) {
    struct Case {
        std::string_view in;
        bool valid;
        std::string_view lossy;
    };
    // Each case gives the input, whether it is valid, and its lossy form: a valid sequence cut
    // short takes one replacement mark in all, while a byte that no valid sequence can begin with,
    // as in the surrogate, overlong and too-large cases, takes one mark each.
    const Case cases[] = {
        {"", true, ""},
        {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFFz", false, "a\xEF\xBF\xBDz"},
        {"\xE2\x82", false, "\xEF\xBF\xBD"},                     // one cut-short sequence, one mark
        {"\xF0\x9F\x98z", false, "\xEF\xBF\xBDz"},
        {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: byte by byte
        {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
        {"\xF4\x90\x80\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::utf8_valid(c.in), c.valid) << c.in;
        EXPECT_EQ(platform::utf8_lossy(c.in), c.lossy) << c.in;
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
    EXPECT_EQ(platform::trim_white_space(" \t\r\n key\n"), "key");
    EXPECT_EQ(platform::trim_white_space("\xC2\xA0" "a b\xE3\x80\x80"), "a b");
    EXPECT_EQ(platform::trim_white_space("  "), "");
    EXPECT_EQ(platform::trim_white_space_end(" a \n"), " a");
    EXPECT_EQ(platform::trim_white_space("\xC3\xA9"), "\xC3\xA9");
}

#ifndef _WIN32  // the Windows texts are the system's message table's: tests/win32
TEST(IoErrorText, HasTheSystemTextAndTheCode) {
    EXPECT_EQ(platform::io_error_text(13), "Permission denied (os error 13)");
    EXPECT_EQ(platform::io_error_text(32), "Broken pipe (os error 32)");
    EXPECT_EQ(platform::io_error_text(2), "No such file or directory (os error 2)");
}
#endif

}  // namespace
