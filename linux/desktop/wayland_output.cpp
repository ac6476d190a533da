// The Wayland output under the display, asked on a connection of its own: SDL numbers the outputs
// in the order the compositor announces them, and so does this, the output's mode telling it is
// the same one. Its name leads to a DRM connector only where the connector's EDID is of the
// monitor the compositor names: a nested or remote compositor's names may be another machine's.
#include <SDL.h>
#include <strings.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linux/ddc/bus_choice.h"
#include "pattern/printable.h"
#include "shown_output.h"

namespace {

constexpr std::uint32_t kOutputVersion = 4;  // the first with the output's name

struct WaylandOutput {
    wl_output* proxy = nullptr;
    std::string make, model, name;
    int width = 0, height = 0;  // its current mode
};

struct Outputs {
    std::vector<std::unique_ptr<WaylandOutput>> list;
};

void Geometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char* make, const char* model,
              int32_t) {
    auto* output = static_cast<WaylandOutput*>(data);
    output->make = make ? make : "";
    output->model = model ? model : "";
}

void Mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    auto* output = static_cast<WaylandOutput*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    output->width = width;
    output->height = height;
}

void Done(void*, wl_output*) {}
void Scale(void*, wl_output*, int32_t) {}

void Name(void* data, wl_output*, const char* name) {
    static_cast<WaylandOutput*>(data)->name = name ? name : "";
}

void Description(void*, wl_output*, const char*) {}

constexpr wl_output_listener kOutputListener = {Geometry, Mode, Done, Scale, Name, Description};

void Global(void* data, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) != 0) return;
    auto output = std::make_unique<WaylandOutput>();
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, id, &wl_output_interface, std::min(version, kOutputVersion)));
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    static_cast<Outputs*>(data)->list.push_back(std::move(output));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

constexpr wl_registry_listener kRegistryListener = {Global, GlobalRemove};

struct ConnectionDone {
    void operator()(wl_display* display) const { wl_display_disconnect(display); }
};

bool SameSize(const WaylandOutput& output, const SDL_DisplayMode& mode) {
    return (output.width == mode.w && output.height == mode.h) || (output.width == mode.h && output.height == mode.w);
}

// SDL's display among the outputs: the one at its place, else the only one of its size.
const WaylandOutput* OutputOf(const Outputs& outputs, int display) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(display, 0, &mode) != 0) return nullptr;
    const auto index = static_cast<std::size_t>(display);
    if (index < outputs.list.size() && SameSize(*outputs.list[index], mode)) return outputs.list[index].get();
    const WaylandOutput* found = nullptr;
    for (const auto& output : outputs.list) {
        if (!SameSize(*output, mode)) continue;
        if (found) return nullptr;
        found = output.get();
    }
    return found;
}

bool SameText(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// What, with the output's name where the compositor gives one (from version 4 on).
std::string Named(const char* what, const WaylandOutput& output) {
    std::string named = what;
    if (!output.name.empty()) {
        named += ' ';
        named += Quoted(output.name);
    }
    return named;
}

// Another output of the same make and model (the compositor gives no serial), or null.
const WaylandOutput* OutputAlike(const Outputs& outputs, const WaylandOutput& shown) {
    for (const auto& output : outputs.list)
        if (output.get() != &shown && SameText(output->make, shown.make) && SameText(output->model, shown.model))
            return output.get();
    return nullptr;
}

// What is known of the output's monitor: its connector where the connector of its name holds the
// EDID of the monitor of its make and model, else those names alone.
ShownMonitor MonitorOf(const Outputs& outputs, const WaylandOutput& output) {
    ShownMonitor monitor;
    monitor.make = output.make;
    monitor.model = output.model;
    if (monitor.model.empty()) {
        monitor.unknown = Named("the output", output) + " names no monitor model (a nested or remote session)";
        return monitor;
    }
    monitor.connectorFolder = ConnectorOfNames("/sys", output.name, monitor);
    if (const WaylandOutput* alike = OutputAlike(outputs, output))
        monitor.alike = Named("another output", *alike) + " names the same make and model";
    return monitor;
}

}  // namespace

ShownMonitor WaylandShownMonitor(int display) {
    ShownMonitor monitor;
    const std::unique_ptr<wl_display, ConnectionDone> connection(wl_display_connect(nullptr));
    if (!connection) {
        monitor.unknown = "cannot ask the Wayland compositor";
        return monitor;
    }
    Outputs outputs;
    wl_registry* registry = wl_display_get_registry(connection.get());
    wl_registry_add_listener(registry, &kRegistryListener, &outputs);
    // The first round trip announces the outputs, the second their events.
    wl_display_roundtrip(connection.get());
    wl_display_roundtrip(connection.get());
    if (const WaylandOutput* output = OutputOf(outputs, display))
        monitor = MonitorOf(outputs, *output);
    else
        monitor.unknown = "no Wayland output is display " + std::to_string(display + 1);
    for (const auto& output : outputs.list) wl_output_destroy(output->proxy);
    wl_registry_destroy(registry);
    return monitor;
}
