// What ddcutil prints, read as the auto setup reads it: detect's report (and the bus chosen from
// it), a capabilities report and the features it lists, a terse value, a failure's words.
#include <cstddef>
#include <cstdint>
#include <string>

#include "linux/ddc/bus_choice.h"
#include "linux/ddc/ddcutil_reports.h"
#include "pattern/vcp_capabilities.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string out(reinterpret_cast<const char*>(data), size);
    const std::vector<DetectedBus> buses = ReadDetectReport(out);
    if (!buses.empty()) {
        ShownMonitor monitor;
        monitor.edid = buses.front().edid;
        const BusChoice choice = ChooseBus(monitor, buses);
        if (choice.result == BusChoice::Result::One && !choice.edid.empty() && !SameEdid(choice.edid, monitor.edid))
            __builtin_trap();  // the bus chosen is one that gives the monitor's EDID
        monitor.edid.clear();
        monitor.model = MonitorName(buses.front().edid);
        ChooseBus(monitor, buses);
    }
    std::string capabilities;
    if (ReadCapabilities(out, capabilities))
        for (unsigned code = 0; code < 0x100; code += 0x1E) ListsVcpCode(capabilities.c_str(), code);
    ListsVcpCode(out.c_str(), 0x1E);
    unsigned value = 0;
    ReadFeatureValue(out, 0x1E, value);
    ClassifyFailure(out, out);
    LastLine(out, out);
    return 0;
}
