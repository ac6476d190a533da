// Text from outside made printable: known texts escape by escape, then over every string of two
// bytes, that nothing a terminal takes as a control is left and that the original reads back.
#include "pattern/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Holds Printable to two promises: its output carries no terminal control, and the original bytes
// can be recovered from it. A table fixes the exact escapes for known texts, then every two-byte
// string is run through Printable and back through ReadBack.
TEST(Printable, KnownTexts) {
    const struct {
        const char* name;
        // Strings with a length of their own, so the text with a NUL byte is not cut at it.
        std::string text, printed;
    } cases[] = {
        {"plain", "DELL U2415", "DELL U2415"},
        {"empty", "", ""},
        {"a title escape", "\x1b]2;owned\x07", "\\x1b]2;owned\\x07"},
        {"line ends and tabs", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
        {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"the backslash", "C:\\x1b", "C:\\\\x1b"},
        {"UTF-8 kept", "Écran 日本 🖥", "Écran 日本 🖥"},
        {"a C1 control (CSI)", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"the first character past C1", "\xc2\xa0", "\xc2\xa0"},
        {"Latin-1, not UTF-8", "caf\xe9", "caf\\xe9"},
        {"a sequence cut short", "ab\xe6\x97", "ab\\xe6\\x97"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"an overlong of three bytes", "\xe0\x80\xaf", "\\xe0\\x80\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"U+10FFFF itself", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
        {"a continuation byte alone", "\x80x", "\\x80x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.text), c.printed) << c.name;
}

// The text the escapes stand for.
std::string ReadBack(const std::string& printed) {
    // Expects well-formed escapes and does not check for a backslash at the end.
    std::string text;
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (printed[i] != '\\') {
            text += printed[i];
        } else if (printed[i + 1] == '\\') {
            // A doubled backslash is taken as a pair, so the x1b after it stays plain text.
            text += '\\';
            ++i;
        } else {
            text += static_cast<char>(std::stoi(printed.substr(i + 2, 2), nullptr, 16));
            // With the loop's own step this passes all four characters of an escape such as \x1b.
            i += 3;
        }
    }
    return text;
}

TEST(Printable, NoControlIsLeftAndTheTextReadsBack) {
    for (unsigned first = 0; first < 256; ++first) {
        for (unsigned second = 0; second < 256; ++second) {
            const std::string text = {static_cast<char>(first), static_cast<char>(second)};
            const std::string printed = Printable(text);
            for (std::size_t i = 0; i < printed.size(); ++i) {
                // Unsigned, or bytes from 0x80 up could turn negative and fail the range check.
                const auto byte = static_cast<unsigned char>(printed[i]);
                // At the last byte this reads the string's terminating NUL, so a lone 0xC2 at the
                // end fails too.
                const auto next = static_cast<unsigned char>(printed[i + 1]);
                ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << first << " " << second;
                ASSERT_FALSE(byte == 0xC2 && next < 0xA0) << first << " " << second;  // C1
            }
            ASSERT_EQ(ReadBack(printed), text) << first << " " << second;
        }
    }
}

}  // namespace
