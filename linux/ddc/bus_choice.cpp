// Matching the shown monitor with the buses' EDIDs.
#include "bus_choice.h"

#include <strings.h>

#include <cstdio>

#include "i2c_buses.h"
#include "pattern/printable.h"

namespace {

// Finds the I2C bus of a shown monitor in two separate ways. ChooseBus goes through detected buses
// and compares EDIDs, or the compositor's names through NamesMatch where the monitor brings no
// EDID. TieToConnector works from sysfs connector folders instead, and ConnectorOfNames turns an
// output name into such a folder once NamesMatch confirms its EDID. A bus of -1 means that none
// was found.
bool SameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

bool Matches(const ShownMonitor& monitor, const DetectedBus& bus) {
    return monitor.edid.empty() ? NamesMatch(monitor, bus.edid) : SameEdid(monitor.edid, bus.edid);
}

}  // namespace

bool NamesMatch(const ShownMonitor& monitor, const EdidBytes& edid) {
    EdidIdentity identity;
    if (monitor.model.empty() || !ReadEdidIdentity(edid, identity)) return false;
    char product[8];
    // Product 0x0A3C matches a model given as "0A3C", "0x0A3C" or "2620"; the padding to four
    // digits means "A3C" does not match.
    std::snprintf(product, sizeof product, "%04X", identity.product);
    const bool model = SameText(monitor.model, identity.name) || SameText(monitor.model, product) ||
                       SameText(monitor.model, std::string("0x") + product) ||
                       monitor.model == std::to_string(identity.product);
    // A make that is not three characters long cannot be compared with a PNP id, so it rejects
    // nothing.
    const bool make = monitor.make.size() != 3 || SameText(monitor.make, identity.maker);
    const bool serial = monitor.serial.empty() || monitor.serial == identity.serialText ||
                        monitor.serial == std::to_string(identity.serial);
    return model && make && serial;
}

BusChoice ChooseBus(const ShownMonitor& monitor, const std::vector<DetectedBus>& buses) {
    BusChoice choice;
    for (const DetectedBus& bus : buses) {
        if (!Matches(monitor, bus)) continue;
        // A second match ends the search: bus and edid stay the first one's, and Several replaces
        // One or NoAnswer.
        if (choice.bus >= 0) {
            choice.otherBus = bus.bus;
            choice.result = BusChoice::Result::Several;
            return choice;
        }
        choice.bus = bus.bus;
        choice.edid = bus.edid;
        choice.result = bus.answers ? BusChoice::Result::One : BusChoice::Result::NoAnswer;
    }
    return choice;
}

ConnectorTie TieToConnector(const std::string& root, const ShownMonitor& monitor) {
    ConnectorTie tie;
    tie.connector = monitor.connectorFolder;
    tie.edid = monitor.edid;
    tie.alike = monitor.alike;
    // This has to come before the search below, which compares every connector with tie.edid;
    // while that is empty, no folder matches.
    if (tie.edid.empty() && !tie.connector.empty()) tie.edid = ConnectorEdid(tie.connector);
    const std::vector<std::string> holding = ConnectorFoldersWithEdid(root, tie.edid);
    if (tie.connector.empty() && tie.alike.empty() && holding.size() == 1) tie.connector = holding.front();
    if (!tie.connector.empty()) tie.bus = ConnectorDdcBus(tie.connector);
    // With a bus already known, twin EDIDs do no harm and go unreported.
    if (tie.bus < 0 && tie.alike.empty() && holding.size() > 1) {
        const auto name = [](const std::string& folder) { return Quoted(folder.substr(folder.rfind('/') + 1)); };
        tie.alike = "connectors " + name(holding[0]) + " and " + name(holding[1]) + " hold the same EDID";
    }
    return tie;
}

std::string ConnectorOfNames(const std::string& root, const std::string& name, const ShownMonitor& monitor) {
    const std::vector<std::string> folders = ConnectorFoldersNamed(root, name);
    // The same name on two cards gives two folders and so an empty result; the size test also
    // guards front().
    return folders.size() == 1 && NamesMatch(monitor, ConnectorEdid(folders.front())) ? folders.front() : "";
}
