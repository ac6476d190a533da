// Matching the shown monitor with the buses' EDIDs.
#include "bus_choice.h"

#include <strings.h>

#include <cstdio>

namespace {

bool SameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool NamesMatch(const ShownMonitor& monitor, const EdidBytes& edid) {
    EdidIdentity identity;
    if (monitor.model.empty() || !ReadEdidIdentity(edid, identity)) return false;
    char product[8];
    std::snprintf(product, sizeof product, "%04X", identity.product);
    const bool model = SameText(monitor.model, identity.name) || SameText(monitor.model, product) ||
                       monitor.model == std::to_string(identity.product);
    const bool make = monitor.make.size() != 3 || SameText(monitor.make, identity.maker);
    const bool serial = monitor.serial.empty() || monitor.serial == identity.serialText ||
                        monitor.serial == std::to_string(identity.serial);
    return model && make && serial;
}

bool Matches(const ShownMonitor& monitor, const DetectedBus& bus) {
    return monitor.edid.empty() ? NamesMatch(monitor, bus.edid) : SameEdid(monitor.edid, bus.edid);
}

}  // namespace

BusChoice ChooseBus(const ShownMonitor& monitor, const std::vector<DetectedBus>& buses) {
    BusChoice choice;
    for (const DetectedBus& bus : buses) {
        if (!Matches(monitor, bus)) continue;
        if (choice.bus < 0) {
            choice.bus = bus.bus;
            choice.edid = bus.edid;
            choice.result = bus.answers ? BusChoice::Result::One : BusChoice::Result::NoAnswer;
        } else if (bus.answers && choice.result == BusChoice::Result::NoAnswer) {
            choice.bus = bus.bus;
            choice.edid = bus.edid;
            choice.result = BusChoice::Result::One;
        } else if (bus.answers && choice.result != BusChoice::Result::NoAnswer) {
            choice.otherBus = bus.bus;
            choice.result = BusChoice::Result::Several;
        }
    }
    return choice;
}
