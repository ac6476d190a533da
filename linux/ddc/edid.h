// What a monitor's EDID says of which monitor it is: the base block's maker, product code,
// serial number and the names in its descriptors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using EdidBytes = std::vector<unsigned char>;

struct EdidIdentity {
    std::string maker;        // the three-letter PNP id, as "DEL"
    unsigned product = 0;     // the maker's product code
    std::uint32_t serial = 0; // the binary serial number; 0 when none is given
    std::string serialText;   // the serial number descriptor, else empty
    std::string name;         // the monitor name descriptor, else empty
};

// False when the bytes hold no EDID base block (128 bytes starting with its header).
bool ReadEdidIdentity(const EdidBytes& edid, EdidIdentity& identity);

// Whether two EDIDs have the same base block: the same monitor, as far as they can tell.
bool SameEdid(const EdidBytes& a, const EdidBytes& b);

// The monitor's name for a message: its name descriptor, else its maker and product code; empty
// when the bytes hold no EDID.
std::string MonitorName(const EdidBytes& edid);
