// The request's thread: dxva2.dll loaded, the physical monitors of the pattern's display found and
// their capabilities read while the pattern settles, one write of 0x1E = 1 to each that lists it,
// then 0x1E read back until each says 0, and the monitors' handles destroyed on every way out.
// The final state is set once, by the thread or by StopAutoAdjust, whichever comes first.
#include "auto_adjust.h"

#include <cstdlib>

#include "monitor_configuration.h"
#include "pattern/vcp_capabilities.h"

volatile LONG g_nAutoAdjustMonitors;

namespace {

constexpr BYTE kAutoSetupFeature = 0x1E;
constexpr DWORD kFirstReadMilliseconds = 500;  // from the request to the first read back
constexpr DWORD kReadPauseMilliseconds = 250;  // between reads
// How long the pattern's end waits for the thread: beyond any one read or write, whose time the
// monitor sets; a capabilities read that takes longer is left to the process's end.
constexpr DWORD kStopWaitMilliseconds = 5000;

HANDLE g_hAutoAdjustThread;
HANDLE g_hAutoAdjustStop;    // manual reset: the pattern has ended
HANDLE g_hPatternShown;      // manual reset: g_hAutoAdjustWindow is set
HANDLE g_hPatternPainted;    // auto reset: a paint has just finished
HWND g_hAutoAdjustWindow;
volatile LONG g_bPatternPainted;
volatile LONG g_nPaintedTick;  // GetTickCount() at the last paint's end
volatile LONG g_nAutoAdjustState = kAutoAdjustPreparing;

// The functions looked up at run time: Windows before Vista has no dxva2.dll, and Windows 95 and
// NT 4 no MonitorFromWindow.
struct MonitorControl {
    decltype(&MonitorFromWindow) monitorFromWindow;
    decltype(&GetNumberOfPhysicalMonitorsFromHMONITOR) getNumberOfPhysicalMonitors;
    decltype(&GetPhysicalMonitorsFromHMONITOR) getPhysicalMonitors;
    decltype(&DestroyPhysicalMonitors) destroyPhysicalMonitors;
    decltype(&GetCapabilitiesStringLength) getCapabilitiesStringLength;
    decltype(&CapabilitiesRequestAndCapabilitiesReply) capabilitiesRequest;
    decltype(&GetVCPFeatureAndVCPFeatureReply) getVcpFeature;
    decltype(&SetVCPFeature) setVcpFeature;
};

template <typename Function>
void LookUp(HMODULE module, const char* name, Function& function) {
    // Through void (*)(): a cast between two other function types would say they agree.
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The system's own dxva2.dll, by its full path: a bare name would take a dxva2.dll lying beside the
// program first (the program is often started from a downloads folder), and run its code.
HMODULE LoadSystemDxva2() {
    constexpr char kName[] = "\\dxva2.dll";
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof kName > MAX_PATH) return nullptr;
    lstrcpyA(path + length, kName);
    return LoadLibraryA(path);
}

// dxva2.dll stays loaded: the process ends soon after the pattern.
bool LoadMonitorControl(MonitorControl& control) {
    LookUp(GetModuleHandleA("user32.dll"), "MonitorFromWindow", control.monitorFromWindow);
    HMODULE dxva2 = LoadSystemDxva2();
    if (!dxva2 || !control.monitorFromWindow) return false;
    LookUp(dxva2, "GetNumberOfPhysicalMonitorsFromHMONITOR", control.getNumberOfPhysicalMonitors);
    LookUp(dxva2, "GetPhysicalMonitorsFromHMONITOR", control.getPhysicalMonitors);
    LookUp(dxva2, "DestroyPhysicalMonitors", control.destroyPhysicalMonitors);
    LookUp(dxva2, "GetCapabilitiesStringLength", control.getCapabilitiesStringLength);
    LookUp(dxva2, "CapabilitiesRequestAndCapabilitiesReply", control.capabilitiesRequest);
    LookUp(dxva2, "GetVCPFeatureAndVCPFeatureReply", control.getVcpFeature);
    LookUp(dxva2, "SetVCPFeature", control.setVcpFeature);
    return control.getNumberOfPhysicalMonitors && control.getPhysicalMonitors && control.destroyPhysicalMonitors &&
           control.getCapabilitiesStringLength && control.capabilitiesRequest && control.getVcpFeature &&
           control.setVcpFeature;
}

// Moves the state on from one it is in; false where it was not in it (the other side came first).
bool Advance(AutoAdjustState from, AutoAdjustState to) {
    return InterlockedCompareExchange(&g_nAutoAdjustState, to, from) == from;
}

// The thread's result, unless StopAutoAdjust has set one already.
void Finish(AutoAdjustState outcome) {
    if (!Advance(kAutoAdjustPreparing, outcome)) Advance(kAutoAdjustAsked, outcome);
}

AutoAdjustState CurrentState() {
    return static_cast<AutoAdjustState>(InterlockedCompareExchange(&g_nAutoAdjustState, 0, 0));  // a read, with a barrier
}

// False once the pattern ends first.
bool Pause(DWORD milliseconds) {
    return WaitForSingleObject(g_hAutoAdjustStop, milliseconds) == WAIT_TIMEOUT;
}

// Waits until the pattern has been painted and no paint has come for the settling time; false
// once the pattern ends first.
bool WaitForStillPattern() {
    HANDLE events[] = {g_hAutoAdjustStop, g_hPatternPainted};
    for (;;) {
        DWORD wait = INFINITE;
        if (InterlockedCompareExchange(&g_bPatternPainted, TRUE, TRUE)) {
            const DWORD since = GetTickCount() - static_cast<DWORD>(g_nPaintedTick);
            if (since >= kSettleMilliseconds) return true;
            wait = kSettleMilliseconds - since;
        }
        if (WaitForMultipleObjects(2, events, FALSE, wait) == WAIT_OBJECT_0) return false;
    }
}

// The physical monitors behind the pattern's display, and how far each has come. Arrays from
// calloc: the program that ships links no C++ library.
enum MonitorStage : unsigned char { kMonitorRefused, kMonitorOffers, kMonitorAdjusting, kMonitorDone };

struct PhysicalMonitors {
    DWORD count;
    PHYSICAL_MONITOR* monitors;
    MonitorStage* stages;
};

// What the monitor offers: auto setup (kAutoAdjustDone), or why it cannot be asked.
AutoAdjustState ReadOffer(const MonitorControl& control, HANDLE monitor) {
    DWORD length = 0;
    if (control.getCapabilitiesStringLength(monitor, &length) && length > 0) {
        char* capabilities = static_cast<char*>(std::calloc(length, 1));
        AutoAdjustState offer = kAutoAdjustNoCapabilities;
        if (capabilities && control.capabilitiesRequest(monitor, capabilities, length)) {
            capabilities[length - 1] = '\0';  // whatever the monitor sent
            offer = ListsVcpCode(capabilities, kAutoSetupFeature) ? kAutoAdjustDone : kAutoAdjustNoAutoSetup;
        }
        std::free(capabilities);
        if (offer != kAutoAdjustNoCapabilities) return offer;
    }
    // No capabilities: whether it answers over DDC/CI at all. A read asks nothing of it.
    MC_VCP_CODE_TYPE type;
    DWORD current = 0, maximum = 0;
    return control.getVcpFeature(monitor, kAutoSetupFeature, &type, &current, &maximum) ? kAutoAdjustNoCapabilities
                                                                                         : kAutoAdjustNoAnswer;
}

// Reads 0x1E back from the monitors adjusting until each says 0, its auto setup done. A read that
// fails is tried again: a monitor may not answer while it adjusts. Preparing where the pattern
// ended first.
AutoAdjustState WaitForDone(const MonitorControl& control, PhysicalMonitors& found) {
    const DWORD asked = GetTickCount();
    if (!Pause(kFirstReadMilliseconds)) return kAutoAdjustPreparing;
    for (;;) {
        bool adjusting = false;
        for (DWORD i = 0; i < found.count; ++i) {
            if (found.stages[i] != kMonitorAdjusting) continue;
            MC_VCP_CODE_TYPE type;
            DWORD current = 1, maximum = 0;
            if (control.getVcpFeature(found.monitors[i].hPhysicalMonitor, kAutoSetupFeature, &type, &current,
                                      &maximum) &&
                current == 0)
                found.stages[i] = kMonitorDone;
            else
                adjusting = true;
        }
        if (!adjusting) return kAutoAdjustDone;
        if (GetTickCount() - asked >= kAdjustLimitMilliseconds) return kAutoAdjustStillBusy;
        if (!Pause(kReadPauseMilliseconds)) return kAutoAdjustPreparing;
    }
}

// Asks each monitor that lists 0x1E, once the pattern stands still; the first reason found why a
// monitor could not be asked, else how the asking went. Preparing where the pattern ended first.
AutoAdjustState AskMonitors(const MonitorControl& control, PhysicalMonitors& found) {
    AutoAdjustState refused = kAutoAdjustDone;
    bool anyOffers = false;
    for (DWORD i = 0; i < found.count; ++i) {
        if (!Pause(0)) return kAutoAdjustPreparing;
        const AutoAdjustState offer = ReadOffer(control, found.monitors[i].hPhysicalMonitor);
        found.stages[i] = offer == kAutoAdjustDone ? kMonitorOffers : kMonitorRefused;
        anyOffers = anyOffers || offer == kAutoAdjustDone;
        if (offer != kAutoAdjustDone && refused == kAutoAdjustDone) refused = offer;
    }
    if (!anyOffers) return refused;

    if (!WaitForStillPattern() || !Advance(kAutoAdjustPreparing, kAutoAdjustAsked)) return kAutoAdjustPreparing;
    bool anyAsked = false;
    for (DWORD i = 0; i < found.count && CurrentState() == kAutoAdjustAsked; ++i) {
        if (found.stages[i] != kMonitorOffers) continue;
        if (control.setVcpFeature(found.monitors[i].hPhysicalMonitor, kAutoSetupFeature, 1)) {
            found.stages[i] = kMonitorAdjusting;
            anyAsked = true;
        } else if (refused == kAutoAdjustDone) {
            refused = kAutoAdjustNoAnswer;
        }
    }
    if (!anyAsked) return refused;
    const AutoAdjustState adjusted = WaitForDone(control, found);
    return adjusted == kAutoAdjustDone ? refused : adjusted;
}

AutoAdjustState AdjustPatternDisplay() {
    MonitorControl control{};
    if (!LoadMonitorControl(control)) return kAutoAdjustNoMonitorControl;
    HANDLE events[] = {g_hAutoAdjustStop, g_hPatternShown};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) return kAutoAdjustPreparing;

    HMONITOR display = control.monitorFromWindow(g_hAutoAdjustWindow, MONITOR_DEFAULTTONEAREST);
    PhysicalMonitors found{};
    if (!control.getNumberOfPhysicalMonitors(display, &found.count) || found.count == 0)
        return kAutoAdjustNoPhysicalMonitor;
    found.monitors = static_cast<PHYSICAL_MONITOR*>(std::calloc(found.count, sizeof *found.monitors));
    found.stages = static_cast<MonitorStage*>(std::calloc(found.count, sizeof *found.stages));
    AutoAdjustState outcome = kAutoAdjustNoPhysicalMonitor;
    if (found.monitors && found.stages && control.getPhysicalMonitors(display, found.count, found.monitors)) {
        InterlockedExchange(&g_nAutoAdjustMonitors, static_cast<LONG>(found.count));
        outcome = AskMonitors(control, found);
        control.destroyPhysicalMonitors(found.count, found.monitors);
    }
    std::free(found.stages);
    std::free(found.monitors);
    return outcome;
}

DWORD WINAPI AutoAdjustThread(LPVOID) {
    const AutoAdjustState outcome = AdjustPatternDisplay();
    if (outcome != kAutoAdjustPreparing) Finish(outcome);
    return 0;
}

}  // namespace

void StartAutoAdjust() {
    g_hAutoAdjustStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_hPatternShown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_hPatternPainted = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_hAutoAdjustStop && g_hPatternShown && g_hPatternPainted)
        g_hAutoAdjustThread = CreateThread(nullptr, 0, AutoAdjustThread, nullptr, 0, nullptr);
    if (!g_hAutoAdjustThread) g_nAutoAdjustState = kAutoAdjustNotStarted;
}

void NoteAutoAdjustWindow(HWND hDlg) {
    if (!g_hAutoAdjustThread) return;
    g_hAutoAdjustWindow = hDlg;
    SetEvent(g_hPatternShown);
}

void NoteAutoAdjustPainted() {
    if (!g_hAutoAdjustThread) return;
    InterlockedExchange(&g_nPaintedTick, static_cast<LONG>(GetTickCount()));
    InterlockedExchange(&g_bPatternPainted, TRUE);
    SetEvent(g_hPatternPainted);
}

void StopAutoAdjust() {
    if (!g_hAutoAdjustThread) return;
    if (!Advance(kAutoAdjustPreparing, kAutoAdjustEndedBeforeAsked))
        Advance(kAutoAdjustAsked, kAutoAdjustEndedWhileAdjusting);
    SetEvent(g_hAutoAdjustStop);
    WaitForSingleObject(g_hAutoAdjustThread, kStopWaitMilliseconds);
}

AutoAdjustState AutoAdjustOutcome() {
    return CurrentState();
}
