// Host tests of the Windows program's platform-free parts of --auto-adjust: the switch found on its
// command line, and feature 0x1E found in a monitor's capabilities string.
#include <gtest/gtest.h>

#include "win/command_line.h"
#include "win/vcp_capabilities.h"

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

TEST(VcpCapabilities, ListsAutoSetup) {
    const struct {
        const char* capabilities;
        bool listed;
    } cases[] = {
        {"(prot(monitor)type(lcd)cmds(01 02 03 07 0C E3 F3)vcp(02 04 05 08 10 12 14(05 08 0B) 16 18 1A 1E 52 "
         "60(0F 11) AC AE B6 C8 DF)mswhql(1)mccs_ver(2.1))",
         true},
        {"(vcp(1e))", true},                               // lower case
        {"vcp(1E)", true},                                 // no outer parentheses
        {"(prot(monitor)VCP(10 1E))", true},               // the name in capitals
        {"(vcp(0210121E14(050608)))", true},               // codes without spaces
        {"(vcp(02 14(05 1E 08) 60(1E)))", false},          // 1E only among a feature's values
        {"(cmds(1E)vcp(02 04))", false},                   // 1E among the commands
        {"(vcpname(1E(Auto))vcp(02))", false},             // the names' group, not the codes'
        {"(vcp(01E))", false},                             // 01 and a lone E
        {"(vcp(21E2))", false},                            // 21 and E2
        {"(vcp(02 04)", false},                            // unclosed, no 1E
        {"(vcp(02 1E", true},                              // cut short after it
        {"(prot(monitor)type(lcd))", false},               // no vcp list at all
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListsVcpCode(c.capabilities, 0x1E), c.listed) << (c.capabilities ? c.capabilities : "(null)");
}

}  // namespace
