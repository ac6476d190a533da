// The RandR output under the display: the CRTC whose area holds the display's centre, and the
// connected output it drives, asked on a connection of its own; and whether another connected
// output carries the same EDID, which leaves the two monitors untold apart.
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <string>
#include <vector>

#include "pattern/printable.h"
#include "shown_output.h"

namespace {

// The deleters hand each Xlib and RandR result back when its holder goes, so the early returns and
// the continues in the loops below need no cleanup of their own.
struct DisplayDone {
    void operator()(Display* x) const { XCloseDisplay(x); }
};
struct ResourcesDone {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct CrtcDone {
    void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};
struct OutputDone {
    void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};

// An output gone between the listing and the question is an error to pass over, not the end of
// the program that Xlib's default handler makes of it.
int IgnoreError(Display*, XErrorEvent*) {
    // Xlib ignores this value. A request that failed shows as a null or unsuccessful result
    // instead, which is why the callers below test each one.
    return 0;
}

struct Output {
    RROutput id;
    std::string name;
};

using Resources = std::unique_ptr<XRRScreenResources, ResourcesDone>;

// May return several outputs: one CRTC can drive more than one, and mirrored CRTCs can cover the
// same point. The caller goes on to the EDID only when there is exactly one.
std::vector<Output> OutputsAt(Display* x, XRRScreenResources* resources, const SDL_Point& point) {
    std::vector<Output> found;
    for (int i = 0; i < resources->ncrtc; ++i) {
        const std::unique_ptr<XRRCrtcInfo, CrtcDone> crtc(XRRGetCrtcInfo(x, resources, resources->crtcs[i]));
        // A CRTC without a mode is switched off. The right and bottom edges are exclusive: one
        // 1920 wide at x 0 holds 0 to 1919, so a neighbour starting at 1920 is not matched as
        // well.
        if (!crtc || crtc->mode == None || point.x < crtc->x || point.y < crtc->y ||
            point.x >= crtc->x + static_cast<int>(crtc->width) || point.y >= crtc->y + static_cast<int>(crtc->height))
            continue;
        for (int j = 0; j < crtc->noutput; ++j) {
            const std::unique_ptr<XRROutputInfo, OutputDone> output(XRRGetOutputInfo(x, resources, crtc->outputs[j]));
            if (output && output->connection == RR_Connected) found.push_back({crtc->outputs[j], output->name});
        }
    }
    return found;
}

// Empty when the output has no EDID or it cannot be read.
EdidBytes OutputEdid(Display* x, RROutput output) {
    EdidBytes edid;
    // True asks for the atom only if it exists already; if it does not, no output can have the
    // property.
    const Atom name = XInternAtom(x, "EDID", True);
    if (name == None) return edid;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 256 reads at most 1024 bytes.
    if (XRRGetOutputProperty(x, output, name, 0, 256, False, False, AnyPropertyType, &type, &format, &count, &after,
                             &data) == Success && data) {
        // Only in format 8 is count a number of bytes; in the wider formats it counts larger
        // items.
        if (format == 8) edid.assign(data, data + count);
        XFree(data);
    }
    return edid;
}

// Another connected output whose monitor gives the same EDID, or an empty name.
std::string OutputAlike(Display* x, XRRScreenResources* resources, const Output& shown, const EdidBytes& edid) {
    // Goes through the outputs of the whole screen, not just those at the display's centre, as the
    // twin monitor usually shows another part of the desktop.
    for (int i = 0; i < resources->noutput; ++i) {
        if (resources->outputs[i] == shown.id) continue;
        const std::unique_ptr<XRROutputInfo, OutputDone> output(XRRGetOutputInfo(x, resources, resources->outputs[i]));
        if (output && output->connection == RR_Connected && SameEdid(OutputEdid(x, resources->outputs[i]), edid))
            return output->name;
    }
    return "";
}

}  // namespace

ShownMonitor X11ShownMonitor(int display) {
    ShownMonitor monitor;
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(display, &bounds);
    const std::unique_ptr<Display, DisplayDone> x(XOpenDisplay(nullptr));
    if (!x) {
        monitor.unknown = "cannot ask the X server";
        return monitor;
    }
    int event = 0, error = 0;
    if (!XRRQueryExtension(x.get(), &event, &error)) {
        monitor.unknown = "the X server has no RandR";
        return monitor;
    }
    // The handler is one for the whole process, SDL's connection included, so it is put back
    // below; no return may come in between.
    const auto before = XSetErrorHandler(IgnoreError);
    const Resources resources(XRRGetScreenResourcesCurrent(x.get(), DefaultRootWindow(x.get())));
    std::vector<Output> outputs;
    // The centre of a 1920x1080 display at 1920,0 is 2880,540.
    if (resources) outputs = OutputsAt(x.get(), resources.get(), {bounds.x + bounds.w / 2, bounds.y + bounds.h / 2});
    std::string alike;
    if (outputs.size() == 1) monitor.edid = OutputEdid(x.get(), outputs.front().id);
    // An EDID was read only if there are resources and exactly one output, so both can be used
    // here without another test.
    if (!monitor.edid.empty()) alike = OutputAlike(x.get(), resources.get(), outputs.front(), monitor.edid);
    // Waits for the server to answer everything sent, so that a late error still meets IgnoreError
    // and not the handler restored next.
    XSync(x.get(), False);
    XSetErrorHandler(before);
    // The order matters: the later branches read the first output, or the first two, and rely on
    // this one having ruled out an empty list.
    if (outputs.empty())
        monitor.unknown = "no RandR output shows display " + std::to_string(display + 1);
    else if (outputs.size() > 1)
        monitor.unknown = "outputs " + Quoted(outputs[0].name) + " and " + Quoted(outputs[1].name) + " both show it";
    else if (monitor.edid.empty())
        monitor.unknown =
            "the output " + Quoted(outputs.front().name) + " reports no monitor (a virtual or remote display)";
    else if (!alike.empty())
        monitor.alike = "another output (" + Quoted(alike) + ") shows a monitor with the same EDID";
    return monitor;
}
