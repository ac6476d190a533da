// The monitor that shows the pattern, as the display server knows it, for --auto-adjust: the X11
// RandR output, or the Wayland output, that covers the display (SDL's index).
#pragma once

#include "linux/ddc/shown_monitor.h"

// Its EDID, from the output's EDID property.
ShownMonitor X11ShownMonitor(int display);

// Its DRM connector, where the output is named after one in sysfs, else the output's make and
// model.
ShownMonitor WaylandShownMonitor(int display);
