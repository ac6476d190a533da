// The I2C buses as the kernel's i2c-dev shows them: /dev/i2c-N, the right to use one, and the bus
// of a DRM connector in sysfs.
#pragma once

#include <string>
#include <vector>

#include "edid.h"

// N of each /dev/i2c-N in folder (/dev), in order.
std::vector<int> DeviceBuses(const std::string& folder);

std::string BusPath(int bus);

enum class BusAccess { Usable, Missing, Forbidden };

// Whether this process may read and write /dev/i2c-N: Missing without the device.
BusAccess BusAccessOf(int bus);

// The folder of a DRM connector in sysfs (root /sys): the card's device name (card0) and the
// connector's name (HDMI-A-1), as /sys/class/drm/card0-HDMI-A-1.
std::string ConnectorFolder(const std::string& root, const std::string& card, const std::string& connector);

// The folders of the connectors of that name on every card: /sys/class/drm/card*-NAME.
std::vector<std::string> ConnectorFoldersNamed(const std::string& root, const std::string& connector);

// The folders of the connectors that hold that EDID, on every card.
std::vector<std::string> ConnectorFoldersWithEdid(const std::string& root, const EdidBytes& edid);

// The bus its driver names as the connector's DDC channel (its "ddc" link), or -1.
int ConnectorDdcBus(const std::string& connectorFolder);

// The EDID the connector holds; empty without one.
EdidBytes ConnectorEdid(const std::string& connectorFolder);

// How the user named gets the right to the buses where the seat's own (ddcutil's rule for display
// adapters) does not give it: one command line.
std::string BusRightsFix(const std::string& user);
