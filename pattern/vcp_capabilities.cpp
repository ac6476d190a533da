// A capabilities string is nested groups, name(...), as
// (prot(monitor)type(lcd)cmds(01 02 03)vcp(02 04 10 12 14(05 08 0B) 1E 60(0F 11))mccs_ver(2.1)),
// in which vcp lists the feature codes in hex, each optionally followed by its values.
#include "vcp_capabilities.h"

namespace {

bool IsNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The opening parenthesis of the group named vcp at the top level (inside the parentheses around
// the whole string, which some monitors leave out), or null. The name is matched whole and in any
// case (not vcpname, which some monitors add).
const char* VcpGroup(const char* text) {
    int depth = 0;
    for (const char* c = text; *c; ++c) {
        if (*c == ')') --depth;
        if (*c != '(') continue;
        const char* name = c;
        while (name > text && IsNameCharacter(name[-1])) --name;
        if (depth <= 1 && c - name == 3 && (name[0] | 0x20) == 'v' && (name[1] | 0x20) == 'c' &&
            (name[2] | 0x20) == 'p')
            return c;
        ++depth;
    }
    return nullptr;
}

}  // namespace

bool ListsVcpCode(const char* capabilities, unsigned code) {
    const char* group = capabilities ? VcpGroup(capabilities) : nullptr;
    if (!group) return false;
    int depth = 0;  // within the vcp group's own parentheses: 0 at the codes
    int high = -1;  // the first digit of a code, once read
    for (const char* c = group + 1; *c; ++c) {
        if (*c == '(') {
            ++depth;
            high = -1;
        } else if (*c == ')') {
            if (depth-- == 0) return false;
            high = -1;
        } else if (depth == 0) {
            const int digit = HexDigit(*c);
            if (digit < 0) {
                high = -1;
            } else if (high < 0) {
                high = digit;
            } else {
                if (static_cast<unsigned>(high * 16 + digit) == code) return true;
                high = -1;
            }
        }
    }
    return false;
}
