// Host tests of the Windows program's switch, found on its command line.
#include <gtest/gtest.h>

#include "win/command_line.h"

namespace {

TEST(CommandLine, FindsTheSwitchAsAWordOfItsOwn) {
    const struct {
        const char* commandLine;  // as WinMain gets it: the words after the program's name
        bool asks;
    } cases[] = {
        {"--auto-adjust", true},
        {"/auto-adjust", true},          // as Windows people write switches
        {"/AUTO-ADJUST", true},          // in any case
        {"  --Auto-Adjust\t", true},     // spaces and tabs around it
        {"other --auto-adjust", true},   // among other words, which are ignored
        {"--auto-adjust other", true},
        {"\"--auto-adjust\"", true},     // quoted, as a shortcut may hold it
        {"\"/auto-adjust\" \"C:\\a b\"", true},
        {"", false},
        {nullptr, false},
        {"--auto", false},               // no abbreviation
        {"-auto-adjust", false},
        {"auto-adjust", false},
        {"--auto-adjust=1", false},
        {"--auto-adjusting", false},
        {"x--auto-adjust", false},
        {"\"--auto-adjust other\"", false},  // one quoted word with a space in it
        {"--auto-\"adjust", true},       // a quote within a word is not part of it
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsksForAutoAdjust(c.commandLine), c.asks) << (c.commandLine ? c.commandLine : "(null)");
}

}  // namespace
