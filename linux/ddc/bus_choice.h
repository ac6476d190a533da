// The bus of the monitor that shows the pattern: the one the kernel ties to its connector, else
// among the buses ddcutil found the one whose EDID is that monitor's; never a guess.
#pragma once

#include <string>
#include <vector>

#include "ddcutil_reports.h"
#include "shown_monitor.h"

struct BusChoice {
    enum class Result {
        One,       // bus leads to the monitor
        None,      // no bus gives its EDID
        NoAnswer,  // one bus gives its EDID, and does not answer over DDC/CI
        Several,   // more than one bus gives its EDID: bus and otherBus are two
    } result = Result::None;
    int bus = -1, otherBus = -1;
    EdidBytes edid;  // the chosen bus's
};

// Whether the EDID is of the monitor a compositor names so: the same model (its name, or its
// product code in decimal or hexadecimal), maker (its PNP id, where the make is one) and serial
// (where one is given).
bool NamesMatch(const ShownMonitor& monitor, const EdidBytes& edid);

// The one bus whose EDID is the monitor's: the same base block, or where only a compositor's
// names are known, as NamesMatch says. Two buses that give it are two monitors as far as can be
// told, whichever of them answers over DDC/CI: a monitor with DDC/CI off in its menu still gives
// its EDID.
BusChoice ChooseBus(const ShownMonitor& monitor, const std::vector<DetectedBus>& buses);

// What the DRM connectors in sysfs (root /sys) tell of the monitor.
struct ConnectorTie {
    int bus = -1;           // the DDC channel the driver names for its connector, or -1
    std::string connector;  // the connector's folder, where one is known
    EdidBytes edid;         // the front end's EDID, else the connector's
    std::string alike;      // without a bus: the front end's, else where two connectors hold that EDID
};

// The monitor's connector: the one the front end knows, else the one connector that holds its
// EDID where no other output's monitor gives that EDID too; its bus where its driver names one
// (VGA, DVI and HDMI have such a link, DisplayPort not).
ConnectorTie TieToConnector(const std::string& root, const ShownMonitor& monitor);

// The folder of the one connector named so (a Wayland output's name) whose EDID is of the monitor
// the names say (NamesMatch); empty where there is none: a nested or remote compositor's output
// names may be another machine's connectors.
std::string ConnectorOfNames(const std::string& root, const std::string& name, const ShownMonitor& monitor);
