// The bus of the monitor that shows the pattern, among the buses ddcutil found: the one whose
// EDID is that monitor's, and never a guess.
#pragma once

#include <vector>

#include "ddcutil_reports.h"
#include "shown_monitor.h"

struct BusChoice {
    enum class Result {
        One,       // bus leads to the monitor
        None,      // no bus gives its EDID
        NoAnswer,  // buses give its EDID, none answers over DDC/CI: bus is the first
        Several,   // more than one bus that gives its EDID answers: bus and otherBus are two
    } result = Result::None;
    int bus = -1, otherBus = -1;
    EdidBytes edid;  // the chosen bus's
};

// Buses whose EDID is the monitor's: the same base block, or where only a compositor's names are
// known, the same model (name or product code), maker (its PNP id, where the make is one) and
// serial (where one is given). Among them the ones that answer over DDC/CI, as one monitor
// cabled twice answers on one bus only.
BusChoice ChooseBus(const ShownMonitor& monitor, const std::vector<DetectedBus>& buses);
