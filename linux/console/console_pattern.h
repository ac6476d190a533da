// The pattern on the Linux console, where no X or Wayland display is named: one output of the
// kernel's mode setting (DRM) in its current mode, shown from one dumb buffer, with no GL and no
// display server; keys from /dev/input where this user may read it, else from the terminal it was
// started from.
#pragma once

#include <cstdint>
#include <string>

#include "linux/ddc/auto_setup.h"

// Whether the environment names no display server (DISPLAY, WAYLAND_DISPLAY, WAYLAND_SOCKET) and
// no SDL video driver: then the pattern goes to the console.
bool OnConsole();

// Shows the pattern on the connected output displayNumber (1 is the first) until a key press, a
// left or right click, SIGINT, SIGTERM, SIGHUP or SIGQUIT ends it, then puts the output and the
// terminal back as they were; a signal that ends the process at once puts them back first. Returns
// the exit code, having said why where it is not 0. The auto setup, where wanted, asks the monitor
// on the output's connector.
int ShowConsolePattern(int displayNumber, AutoSetup& adjust);

// The size of the output's current mode; returns the exit code of the failure, with why in error
// (1: no output could be opened), or 0.
int ConsoleDisplaySize(int displayNumber, std::uint32_t& width, std::uint32_t& height, std::string& error);
