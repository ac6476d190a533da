// A monitor's capabilities string, as both programs read it for feature 0x1E, auto setup.
#include <gtest/gtest.h>

#include "pattern/vcp_capabilities.h"

namespace {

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
        {"(prot(monitor)cmds(01 1E))", false},             // no vcp list, 1E elsewhere
        {"(model(vcp(1E)))", false},                       // a vcp inside another group's value
        {"((((vcp(1E)))))", false},
        {"prot(monitor)vcp(1e 60(01 03))", true},          // no outer parentheses, lower case
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListsVcpCode(c.capabilities, 0x1E), c.listed) << (c.capabilities ? c.capabilities : "(null)");
}

}  // namespace
