// The resolution text: padding, reuse of the field between paints, and sizes of 5 or more digits.
#include "pattern/resolution.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Takes the whole array by its size, not up to the first zero, so a comparison also sees bytes an
// earlier, longer text left behind the terminator.
std::string Field() {
    return std::string(g_ResField, sizeof g_ResField);
}

struct ResolutionCase {
    std::uint32_t W, H;
    const char* text;  // the whole field up to its terminator
};

const ResolutionCase kCases[] = {
    {1024, 768, "1024x768 "},
    {800, 600, "800x600  "},
    {1280, 1024, "1280x1024"},
    {640, 480, "640x480  "},
    {1, 1, "1x1      "},
    {0, 0, "0x0      "},
    {10240, 4320, "10240x4320"},
    {15360, 8640, "15360x8640"},
    {65535, 65535, "65535x65535"},
    {4294967295u, 4294967295u, "4294967295x4294967295"},  // the field's whole width
};

TEST(FormatResolution, WritesSizePaddedToNineCharacters) {
    for (const ResolutionCase& c : kCases) {
        FormatResolution(c.W, c.H);
        // Every byte after the text must be zero, not just the first one.
        const std::string want = std::string(c.text) + std::string(sizeof g_ResField - std::strlen(c.text), '\0');
        EXPECT_EQ(Field(), want) << c.W << "x" << c.H;
        // The position stops after the last digit, before the padding: "800x600  " is 9 characters
        // long but leaves it at 7.
        EXPECT_EQ(g_nResPos, static_cast<std::int8_t>(std::string(c.text).find_last_not_of(' ') + 1));
    }
}

TEST(FormatResolution, LeavesNothingOfALongerText) {
    FormatResolution(1280, 1024);
    FormatResolution(1024, 768);
    EXPECT_STREQ(g_ResField, "1024x768 ");

    // This text has 11 characters, two more than the padded width, so padding the next one to nine
    // cannot hide its tail; the text must also end there.
    FormatResolution(65535, 65535);
    FormatResolution(800, 600);
    EXPECT_STREQ(g_ResField, "800x600  ");
}

TEST(AppendDecimal, WritesDigitsAtThePositionWithoutTerminator) {
    FormatResolution(1024, 768);
    g_nResPos = 0;
    AppendDecimal(0);
    EXPECT_EQ(g_nResPos, 1);
    EXPECT_STREQ(g_ResField, "0024x768 ");

    // Position 5 is the height's first digit: 93 replaces the 76 of 768 and the 8 stays.
    g_nResPos = 5;
    AppendDecimal(93);
    EXPECT_EQ(g_nResPos, 7);
    EXPECT_STREQ(g_ResField, "0024x938 ");
}

TEST(AppendDecimal, NeverWritesOverTheTerminator) {
    FormatResolution(0, 0);
    // Five numbers of ten digits ask for far more room than the field has, so the position must
    // stop at the limit.
    for (int i = 0; i < 5; ++i) AppendDecimal(4294967295u);
    EXPECT_EQ(static_cast<std::size_t>(g_nResPos), kResTextMaxLength);
    EXPECT_EQ(g_ResField[kResTextMaxLength], '\0');
}

}  // namespace
