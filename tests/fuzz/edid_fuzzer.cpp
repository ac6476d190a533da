// A monitor's EDID as it comes: its identity, its name for messages, the comparison with another
// (itself, and itself with its last byte changed), and the match with a compositor's names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "linux/ddc/bus_choice.h"
#include "linux/ddc/edid.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const EdidBytes edid(data, data + size);
    EdidIdentity identity;
    const bool read = ReadEdidIdentity(edid, identity);
    if (read != !MonitorName(edid).empty()) __builtin_trap();  // a name for every EDID, none without
    if (read != SameEdid(edid, edid)) __builtin_trap();
    if (read) {
        EdidBytes changed = edid;
        changed.back() ^= 1;
        if (SameEdid(edid, changed) != (edid.size() > 128)) __builtin_trap();  // only the base block counts
        ShownMonitor monitor;
        monitor.make = identity.maker;
        monitor.model = identity.name.empty() ? MonitorName(edid).substr(4) : identity.name;
        monitor.serial = identity.serialText;
        if (!NamesMatch(monitor, edid)) __builtin_trap();  // its own names are its
    }
    return 0;
}
