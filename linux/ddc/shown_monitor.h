// What each front end knows of the monitor that shows the pattern, for finding the I2C bus that
// leads to it.
#pragma once

#include <string>

#include "edid.h"

struct ShownMonitor {
    // Why no monitor can be told (outputs in clone mode, no EDID, a nested session); else empty.
    std::string unknown;
    // Why its monitor cannot be told from another's by what the front end knows of it (two
    // outputs with the same EDID, or the same make and model); else empty. Only the kernel's own
    // link from its connector to a bus then tells it.
    std::string alike;
    std::string connectorFolder;  // its DRM connector in sysfs, where the front end knows it for certain
    EdidBytes edid;               // its EDID, where known
    // As a Wayland compositor names it, where neither of the above is known.
    std::string make, model, serial;
};
