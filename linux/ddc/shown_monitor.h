// What each front end knows of the monitor that shows the pattern, for finding the I2C bus that
// leads to it.
#pragma once

#include <string>

#include "edid.h"

struct ShownMonitor {
    std::string unknown;          // why no monitor can be told (outputs in clone mode, no EDID); else empty
    std::string connectorFolder;  // its DRM connector in sysfs, where the front end knows it
    EdidBytes edid;               // its EDID, where known
    // As a Wayland compositor names it, where neither of the above is known.
    std::string make, model, serial;
};
