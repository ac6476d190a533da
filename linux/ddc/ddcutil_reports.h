// Reading what ddcutil prints: the displays that `ddcutil detect --verbose` finds, the
// capabilities string of `capabilities --terse`, a value of `getvcp --terse`, and why a run failed.
#pragma once

#include <string>
#include <vector>

#include "edid.h"

struct DetectedBus {
    int bus = -1;          // N of /dev/i2c-N
    EdidBytes edid;        // as the bus gives it at 0x50
    bool answers = false;  // it answered over DDC/CI ("Display N", not "Invalid display")
};

std::vector<DetectedBus> ReadDetectReport(const std::string& out);

// The monitor's capabilities string as ddcutil read it; false when the report holds none.
bool ReadCapabilities(const std::string& out, std::string& capabilities);

// The current value of a non-continuous feature ("VCP 1E SNC x01") or a continuous one
// ("VCP 10 C 50 100"); false when the report holds no value of it.
bool ReadFeatureValue(const std::string& out, unsigned code, unsigned& value);

enum class DdcutilFailure {
    NoRight,   // a bus could not be opened for want of rights
    NoAnswer,  // nothing answered over DDC/CI where the monitor is
    Other,
};

DdcutilFailure ClassifyFailure(const std::string& out, const std::string& err);

// The last line that is not empty, of the errors or else of the output: what to quote.
std::string LastLine(const std::string& out, const std::string& err);
