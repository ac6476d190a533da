// Test helper: stands in for dxva2.dll's monitor configuration functions, put in the Wine prefix's
// system folder, where the program loads dxva2.dll from, and loaded in place of Wine's own with
// WINEDLLOVERRIDES=dxva2=n. It emulates physical monitors behind the displays, answers as slowly
// as Microsoft documents, logs every call and rejects the uses a program must not make.
//
// dxva2-monitors.txt beside the program: "check-painted 0" first leaves out the check that a
// write comes after the pattern is painted, which reads the window's pixels (the benchmark's
// choice, so that it times the program alone). A line "monitor X,Y" puts a monitor behind the
// display whose top-left is at X,Y (two behind one display: clone mode); the lines after it set
// that monitor's
//   capabilities TEXT   its capabilities string; "capabilities none": it gives none, though it
//                       answers reads (by default a vcp list with 1E)
//   answers 0           nothing answers over DDC/CI: every call to it fails (DDC/CI off)
//   busy-ms MS          how long 0x1E reads 1 after 1 is written to it; -1 for ever; 1000 by default
//   call-ms MS          how long each read or write takes; 40 by default
//   capabilities-ms MS  how long reading the capabilities takes; 500 by default
//
// dxva2.log beside the program: a line per event, the system clock's time in microseconds since 1970, then
//   loaded                   the process has loaded it
//   CALL ARGUMENTS -> RESULT each call on its return, monitors by their number in the file
//   rejected: WHY            a wrong use: a call from the pattern window's own thread; a write of
//                            anything but 0x1E = 1, a second write to a monitor, a write to a
//                            monitor of a display the pattern does not cover, or one before the
//                            pattern window is up and holds the pattern (texts aside); room for
//                            another number of monitors than the display has; a handle never
//                            given, used after it was destroyed, or never destroyed (said as the
//                            process lets go)
//   unloaded                 the process has let go of it
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "pattern/layout.h"
#include "pattern/raster.h"
#include "top_down_dib.h"
#include "win/monitor_configuration.h"

// Its state is plain data, ready before anything runs: the 32-bit build's DllMain was seen to run
// before the constructors of its globals.
namespace {

constexpr BYTE kAutoSetup = 0x1E;
constexpr char kDefaultCapabilities[] = "(prot(monitor)type(lcd)model(Tavrel)cmds(01 02 03 07 0C E3 F3)"
                                        "vcp(02 04 05 08 10 12 14(05 08 0B) 16 18 1A 1E 52 60(0F 11) AC AE B6 C8 "
                                        "DF)mswhql(1)mccs_ver(2.1))";
constexpr DWORD kNoAnswer = 0xC0262582;         // ERROR_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA
constexpr DWORD kNoCapabilities = 0xC0262587;  // ERROR_GRAPHICS_DDCCI_INVALID_CAPABILITIES_STRING
constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;  // 1970 in FILETIME's 100 ns since 1601
constexpr int kMonitorsMax = 8;
constexpr int kHandlesMax = 64;

struct Monitor {
    POINT display;  // the top-left of the display it is behind
    char capabilities[512];
    bool hasCapabilities;
    bool answers;
    long busyMs;
    long callMs;
    long capabilitiesMs;
    bool written;
    ULONGLONG writtenAt;
};

struct Handle {
    HANDLE handle;
    int monitor;
    bool live;
};

CRITICAL_SECTION g_lock;  // guards what follows; never held while a call waits out its time
char g_folder[MAX_PATH];  // the stand-in's, with its last backslash
bool g_bConfigured;
bool g_bCheckPainted;
Monitor g_monitors[kMonitorsMax];
int g_nMonitors;
Handle g_handles[kHandlesMax];
int g_nHandles;

void Log(const char* format, ...) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - kUnixEpoch;
    char line[1024];
    int length = std::snprintf(line, sizeof line, "%llu ", ticks / 10);
    va_list arguments;
    va_start(arguments, format);
    length += std::vsnprintf(line + length, sizeof line - static_cast<std::size_t>(length) - 1, format, arguments);
    va_end(arguments);
    if (length > static_cast<int>(sizeof line) - 2) length = static_cast<int>(sizeof line) - 2;
    line[length++] = '\n';
    char path[MAX_PATH + 16];
    std::snprintf(path, sizeof path, "%sdxva2.log", g_folder);
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// One line of the settings: its key, and in value the rest after one space.
void ConfigureLine(char* line) {
    char* value = std::strchr(line, ' ');
    if (value) *value++ = '\0';
    if (!value) value = line + std::strlen(line);
    if (std::strcmp(line, "check-painted") == 0) {
        g_bCheckPainted = std::strcmp(value, "0") != 0;
        return;
    }
    if (std::strcmp(line, "monitor") == 0 && g_nMonitors < kMonitorsMax) {
        Monitor& monitor = g_monitors[g_nMonitors++];
        monitor = {};
        std::sscanf(value, "%ld,%ld", &monitor.display.x, &monitor.display.y);
        std::snprintf(monitor.capabilities, sizeof monitor.capabilities, "%s", kDefaultCapabilities);
        monitor.hasCapabilities = monitor.answers = true;
        monitor.busyMs = 1000;
        monitor.callMs = 40;
        monitor.capabilitiesMs = 500;
        return;
    }
    if (g_nMonitors == 0) return;
    Monitor& monitor = g_monitors[g_nMonitors - 1];
    if (std::strcmp(line, "capabilities") == 0) {
        monitor.hasCapabilities = std::strcmp(value, "none") != 0;
        std::snprintf(monitor.capabilities, sizeof monitor.capabilities, "%s", value);
    } else if (std::strcmp(line, "answers") == 0) {
        monitor.answers = std::strcmp(value, "0") != 0;
    } else if (std::strcmp(line, "busy-ms") == 0) {
        monitor.busyMs = std::strtol(value, nullptr, 10);
    } else if (std::strcmp(line, "call-ms") == 0) {
        monitor.callMs = std::strtol(value, nullptr, 10);
    } else if (std::strcmp(line, "capabilities-ms") == 0) {
        monitor.capabilitiesMs = std::strtol(value, nullptr, 10);
    }
}

// Reads dxva2-monitors.txt once; called with the lock held.
void Configure() {
    if (g_bConfigured) return;
    g_bConfigured = true;
    g_bCheckPainted = true;
    char path[MAX_PATH + 32];
    std::snprintf(path, sizeof path, "%sdxva2-monitors.txt", g_folder);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    static char text[16384];
    DWORD read = 0;
    ReadFile(file, text, sizeof text - 1, &read, nullptr);
    CloseHandle(file);
    text[read] = '\0';
    for (char* line = std::strtok(text, "\r\n"); line; line = std::strtok(nullptr, "\r\n")) ConfigureLine(line);
}

// The program's main window, which marks its pattern's run, in this process; null before it exists.
HWND MainWindow() {
    HWND main = FindWindowA("Class_CWIN", "Tavrel Pattern");
    DWORD process = 0;
    if (main) GetWindowThreadProcessId(main, &process);
    return process == GetCurrentProcessId() ? main : nullptr;
}

BOOL CALLBACK FindOwned(HWND window, LPARAM found) {
    auto* pattern = reinterpret_cast<HWND*>(found);
    if (GetWindow(window, GW_OWNER) != *pattern) return TRUE;
    *pattern = window;
    return FALSE;
}

// The pattern window: the top-level window that the main window owns; null before it exists.
HWND PatternWindow() {
    HWND main = MainWindow();
    if (!main) return nullptr;
    HWND found = main;
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&found));
    return found == main ? nullptr : found;
}

POINT DisplayOrigin(HMONITOR display) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoA(display, &info);
    return {info.rcMonitor.left, info.rcMonitor.top};
}

bool SamePoint(POINT a, POINT b) {
    return a.x == b.x && a.y == b.y;
}

// What every call checks first: the pattern window's thread must never wait on a monitor.
void CheckThread(const char* call) {
    HWND main = MainWindow();
    if (main && GetWindowThreadProcessId(main, nullptr) == GetCurrentThreadId())
        Log("rejected: %s called on the pattern window's own thread", call);
}

Handle* FindHandle(HANDLE handle) {
    for (int i = 0; i < g_nHandles; ++i)
        if (g_handles[i].handle == handle) return &g_handles[i];
    return nullptr;
}

// The monitor of a handle that was given and not destroyed, or -1 having said why not.
int MonitorOf(const char* call, HANDLE handle) {
    EnterCriticalSection(&g_lock);
    const Handle* found = FindHandle(handle);
    int monitor = -1;
    if (!found)
        Log("rejected: %s with handle %p, which was never given", call, handle);
    else if (!found->live)
        Log("rejected: %s with the handle of monitor %d after it was destroyed", call, found->monitor);
    else
        monitor = found->monitor;
    LeaveCriticalSection(&g_lock);
    return monitor;
}

Monitor Settings(int monitor) {
    EnterCriticalSection(&g_lock);
    Monitor copy = g_monitors[monitor];
    LeaveCriticalSection(&g_lock);
    return copy;
}

// Whether the pattern window holds the pattern, its texts aside: the program has painted it. The
// frame's rows and every seventh are read, one at a time: while a copy from the window runs, the
// window's own thread waits to show what it drew, and the check must not hold up the pattern.
bool PatternPainted(HWND pattern) {
    constexpr std::uint32_t kRowStep = 7;
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateTopDownDib(memory, width, 1, &bits);
    if (!copy) {
        DeleteDC(memory);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, copy);
    HDC window = GetDC(pattern);

    const auto W = static_cast<std::uint32_t>(width), H = static_cast<std::uint32_t>(height);
    const PatternLayout layout = ComputePatternLayout(W, H);
    const PatternRect texts[] = {layout.titleBox, layout.labelBox, layout.captionBox, layout.valueBox};
    const PatternRaster raster = PrepareRaster(W, H, kPixelFormatXrgb);
    std::vector<std::uint32_t> row(W);
    const auto* shown = static_cast<const std::uint32_t*>(bits);
    bool same = true;
    for (std::uint32_t y = 0; y < H && same; ++y) {
        if (y >= 2 && y + 2 < H && y % kRowStep != 0) continue;
        BitBlt(memory, 0, 0, width, 1, window, 0, static_cast<int>(y), SRCCOPY);
        GdiFlush();
        PaintRasterRows(raster, y, 1, row.data(), W);
        for (const PatternRect& box : texts)  // the glyphs are the font's: whatever shows there is taken
            if (static_cast<LONG>(y) >= box.top && static_cast<LONG>(y) < box.bottom)
                for (LONG x = std::max<LONG>(box.left, 0); x < std::min<LONG>(box.right, width); ++x)
                    row[static_cast<std::size_t>(x)] = shown[x] & 0xFFFFFF;
        for (std::uint32_t x = 0; x < W && same; ++x) same = (shown[x] & 0xFFFFFF) == row[x];
    }
    ReleaseDC(pattern, window);
    SelectObject(memory, old);
    DeleteObject(copy);
    DeleteDC(memory);
    return same;
}

// Why the program must not write this now, or null.
const char* WrongWrite(int monitor, BYTE code, DWORD value) {
    if (code != kAutoSetup || value != 1) return "a write of another feature or value";
    if (Settings(monitor).written) return "a second write to the monitor";
    HWND pattern = PatternWindow();
    if (!pattern || !IsWindowVisible(pattern)) return "a write with no pattern window up";
    if (!SamePoint(DisplayOrigin(MonitorFromWindow(pattern, MONITOR_DEFAULTTONEAREST)), Settings(monitor).display))
        return "a write to a monitor of a display that the pattern does not cover";
    if (g_bCheckPainted && !PatternPainted(pattern)) return "a write before the pattern window holds the pattern";
    return nullptr;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// What a call on a monitor's handle does first: checks the thread, finds the handle's monitor
// (false, the error set, for a handle not to be used) and waits out the call's time, if given.
bool BeginCall(const char* call, HANDLE handle, long Monitor::*time, int& monitor, Monitor& settings) {
    CheckThread(call);
    monitor = MonitorOf(call, handle);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    settings = Settings(monitor);
    if (time) Sleep(static_cast<DWORD>(settings.*time));
    return true;
}

// A call the monitor does not answer, or answers without capabilities where they were asked for.
BOOL NoReply(const char* call, int monitor, const Monitor& settings) {
    Log("%s monitor %d -> fails", call, monitor);
    return Fail(settings.answers ? kNoCapabilities : kNoAnswer);
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI GetNumberOfPhysicalMonitorsFromHMONITOR(HMONITOR hMonitor,
                                                                          LPDWORD pdwNumberOfPhysicalMonitors) {
    CheckThread(__func__);
    const POINT origin = DisplayOrigin(hMonitor);
    EnterCriticalSection(&g_lock);
    Configure();
    DWORD count = 0;
    for (int i = 0; i < g_nMonitors; ++i) count += SamePoint(g_monitors[i].display, origin) ? 1u : 0u;
    LeaveCriticalSection(&g_lock);
    *pdwNumberOfPhysicalMonitors = count;
    Log("%s display %ld,%ld -> %lu", __func__, origin.x, origin.y, count);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI GetPhysicalMonitorsFromHMONITOR(HMONITOR hMonitor, DWORD dwPhysicalMonitorArraySize,
                                                                  LPPHYSICAL_MONITOR pPhysicalMonitorArray) {
    CheckThread(__func__);
    const POINT origin = DisplayOrigin(hMonitor);
    char given[256] = "";
    DWORD count = 0;
    EnterCriticalSection(&g_lock);
    Configure();
    for (int i = 0; i < g_nMonitors; ++i) {
        if (!SamePoint(g_monitors[i].display, origin)) continue;
        if (count < dwPhysicalMonitorArraySize && g_nHandles < kHandlesMax) {
            const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x7A000 + 4 * g_nHandles));
            g_handles[g_nHandles++] = {handle, i, true};
            PHYSICAL_MONITOR& physical = pPhysicalMonitorArray[count];
            physical.hPhysicalMonitor = handle;
            std::swprintf(physical.szPhysicalMonitorDescription, kPhysicalMonitorDescriptionSize,
                          L"Emulated monitor %d", i);
            std::snprintf(given + std::strlen(given), sizeof given - std::strlen(given), " monitor %d", i);
        }
        ++count;
    }
    LeaveCriticalSection(&g_lock);
    if (count != dwPhysicalMonitorArraySize) {
        Log("rejected: %s with room for %lu monitors where the display has %lu", __func__, dwPhysicalMonitorArraySize,
            count);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Log("%s display %ld,%ld ->%s", __func__, origin.x, origin.y, given);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI DestroyPhysicalMonitor(HANDLE hMonitor) {
    int monitor;
    Monitor settings;
    if (!BeginCall(__func__, hMonitor, nullptr, monitor, settings)) return FALSE;
    EnterCriticalSection(&g_lock);
    FindHandle(hMonitor)->live = false;
    LeaveCriticalSection(&g_lock);
    Log("%s monitor %d", __func__, monitor);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI DestroyPhysicalMonitors(DWORD dwPhysicalMonitorArraySize,
                                                          LPPHYSICAL_MONITOR pPhysicalMonitorArray) {
    BOOL all = TRUE;
    for (DWORD i = 0; i < dwPhysicalMonitorArraySize; ++i)
        all = DestroyPhysicalMonitor(pPhysicalMonitorArray[i].hPhysicalMonitor) && all;
    return all;
}

__declspec(dllexport) BOOL WINAPI GetCapabilitiesStringLength(HANDLE hMonitor,
                                                              LPDWORD pdwCapabilitiesStringLengthInCharacters) {
    int monitor;
    Monitor settings;
    if (!BeginCall(__func__, hMonitor, &Monitor::capabilitiesMs, monitor, settings)) return FALSE;
    if (!settings.answers || !settings.hasCapabilities) return NoReply(__func__, monitor, settings);
    const std::size_t length = std::strlen(settings.capabilities) + 1;
    *pdwCapabilitiesStringLengthInCharacters = static_cast<DWORD>(length);
    Log("%s monitor %d -> %zu", __func__, monitor, length);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI CapabilitiesRequestAndCapabilitiesReply(HANDLE hMonitor,
                                                                          LPSTR pszASCIICapabilitiesString,
                                                                          DWORD dwCapabilitiesStringLengthInCharacters) {
    int monitor;
    Monitor settings;
    if (!BeginCall(__func__, hMonitor, &Monitor::callMs, monitor, settings)) return FALSE;
    if (!settings.answers || !settings.hasCapabilities) return NoReply(__func__, monitor, settings);
    const std::size_t length = std::strlen(settings.capabilities) + 1;
    if (dwCapabilitiesStringLengthInCharacters < length) {
        Log("%s monitor %d -> fails: room for %lu characters", __func__, monitor,
            dwCapabilitiesStringLengthInCharacters);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    std::memcpy(pszASCIICapabilitiesString, settings.capabilities, length);
    Log("%s monitor %d -> %s", __func__, monitor, settings.capabilities);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE hMonitor, BYTE bVCPCode,
                                                                  LPMC_VCP_CODE_TYPE pvct, LPDWORD pdwCurrentValue,
                                                                  LPDWORD pdwMaximumValue) {
    int monitor;
    Monitor settings;
    if (!BeginCall(__func__, hMonitor, &Monitor::callMs, monitor, settings)) return FALSE;
    if (!settings.answers) return NoReply(__func__, monitor, settings);
    DWORD value = 0;
    if (bVCPCode == kAutoSetup && settings.written)
        value = settings.busyMs < 0 || GetTickCount64() - settings.writtenAt < static_cast<ULONGLONG>(settings.busyMs);
    if (pvct) *pvct = MC_SET_PARAMETER;
    if (pdwCurrentValue) *pdwCurrentValue = value;
    if (pdwMaximumValue) *pdwMaximumValue = bVCPCode == kAutoSetup ? 2 : 100;
    Log("%s monitor %d %02X -> %lu", __func__, monitor, bVCPCode, value);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetVCPFeature(HANDLE hMonitor, BYTE bVCPCode, DWORD dwNewValue) {
    int monitor;
    Monitor settings;
    if (!BeginCall(__func__, hMonitor, nullptr, monitor, settings)) return FALSE;
    if (const char* wrong = WrongWrite(monitor, bVCPCode, dwNewValue)) {
        Log("rejected: %s monitor %d %02X %lu: %s", __func__, monitor, bVCPCode, dwNewValue, wrong);
        return Fail(ERROR_ACCESS_DENIED);
    }
    Sleep(static_cast<DWORD>(settings.callMs));
    if (!settings.answers) return NoReply(__func__, monitor, settings);
    EnterCriticalSection(&g_lock);
    g_monitors[monitor].written = true;
    g_monitors[monitor].writtenAt = GetTickCount64();
    LeaveCriticalSection(&g_lock);
    Log("%s monitor %d %02X %lu -> done", __func__, monitor, bVCPCode, dwNewValue);
    return TRUE;
}

}  // extern "C"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_lock);
        GetModuleFileNameA(nullptr, g_folder, MAX_PATH);  // the program's, which each test has its own
        if (char* name = std::strrchr(g_folder, '\\')) name[1] = '\0';
        Log("loaded process %lu", GetCurrentProcessId());
    } else if (reason == DLL_PROCESS_DETACH) {
        // Other threads may have been ended holding the lock: the handles are read without it.
        for (int i = 0; i < g_nHandles; ++i)
            if (g_handles[i].live) Log("rejected: the handle of monitor %d was never destroyed", g_handles[i].monitor);
        Log("unloaded");
    }
    return TRUE;
}
