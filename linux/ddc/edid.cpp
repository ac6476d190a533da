// Reading the EDID base block (VESA E-EDID 1.3 and 1.4 share its layout).
#include "edid.h"

#include <algorithm>
#include <cstdio>

namespace {

// Reads a monitor's identity from fixed offsets in the 128-byte EDID base block. HasBaseBlock is
// the gate: ReadEdidIdentity and SameEdid ask it before touching a byte, and DescriptorText relies
// on its caller having done so. MonitorName builds on ReadEdidIdentity to give a text for
// messages.
constexpr std::size_t kBaseBlock = 128;
constexpr unsigned char kHeader[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kFirstDescriptor = 54, kDescriptorSize = 18, kDescriptors = 4;
constexpr unsigned char kSerialTag = 0xFF, kNameTag = 0xFC;

bool HasBaseBlock(const EdidBytes& edid) {
    return edid.size() >= kBaseBlock && std::equal(std::begin(kHeader), std::end(kHeader), edid.begin());
}

// A display descriptor's text: up to 13 bytes, ended by a line feed, padded with spaces.
std::string DescriptorText(const EdidBytes& edid, unsigned char tag) {
    for (std::size_t i = 0; i < kDescriptors; ++i) {
        // The descriptors start at 54, 72, 90 and 108; the last ends at byte 125, inside the
        // block.
        const std::size_t at = kFirstDescriptor + i * kDescriptorSize;
        // Two leading zero bytes set a display descriptor apart from a detailed timing; the fourth
        // byte is its tag.
        if (edid[at] != 0 || edid[at + 1] != 0 || edid[at + 3] != tag) continue;
        std::string text;
        for (std::size_t j = at + 5; j < at + kDescriptorSize && edid[j] != '\n'; ++j)
            text += static_cast<char>(edid[j]);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    return "";
}

}  // namespace

bool ReadEdidIdentity(const EdidBytes& edid, EdidIdentity& identity) {
    if (!HasBaseBlock(edid)) return false;
    const unsigned id = static_cast<unsigned>(edid[8] << 8 | edid[9]);
    identity.maker.clear();
    // Five bits a letter, with 1 for A: bytes 10 AC give 4, 5 and 12, which is "DEL".
    for (const unsigned shift : {10u, 5u, 0u}) identity.maker += static_cast<char>('A' - 1 + ((id >> shift) & 0x1F));
    // The low byte comes first here, unlike the maker's id: 3C 0A is 0x0A3C.
    identity.product = static_cast<unsigned>(edid[10] | edid[11] << 8);
    identity.serial = static_cast<std::uint32_t>(edid[12]) | static_cast<std::uint32_t>(edid[13]) << 8 |
                      static_cast<std::uint32_t>(edid[14]) << 16 | static_cast<std::uint32_t>(edid[15]) << 24;
    identity.serialText = DescriptorText(edid, kSerialTag);
    identity.name = DescriptorText(edid, kNameTag);
    return true;
}

bool SameEdid(const EdidBytes& a, const EdidBytes& b) {
    // Extension blocks are not compared, and two empty EDIDs are not the same.
    return HasBaseBlock(a) && HasBaseBlock(b) && std::equal(a.begin(), a.begin() + kBaseBlock, b.begin());
}

std::string MonitorName(const EdidBytes& edid) {
    EdidIdentity identity;
    if (!ReadEdidIdentity(edid, identity)) return "";
    if (!identity.name.empty()) return identity.name;
    char product[8];
    std::snprintf(product, sizeof product, "%04X", identity.product);
    // Without a name descriptor the result looks like "DEL 0A3C".
    return identity.maker + " " + product;
}
