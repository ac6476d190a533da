// Test helper: stands in for dxva2.dll's monitor configuration functions, put beside the program
// and loaded in place of the system's with WINEDLLOVERRIDES=dxva2=n. It emulates physical monitors
// behind the displays, answers as slowly as Microsoft documents, logs every call and rejects the
// uses a program must not make.
//
// dxva2-monitors.txt beside it: a line "monitor X,Y" puts a monitor behind the display whose
// top-left is at X,Y (two behind one display: clone mode); the lines after it set that monitor's
//   capabilities TEXT   its capabilities string; "capabilities none": it gives none, though it
//                       answers reads (by default a vcp list with 1E)
//   answers 0           nothing answers over DDC/CI: every call to it fails (DDC/CI off)
//   busy-ms MS          how long 0x1E reads 1 after 1 is written to it; -1 for ever; 1000 by default
//   call-ms MS          how long each read or write takes; 40 by default
//   capabilities-ms MS  how long reading the capabilities takes; 500 by default
//
// dxva2.log beside it: a line per event, the system clock's time in microseconds since 1970, then
//   loaded                   the process has loaded it
//   CALL ARGUMENTS -> RESULT each call on its return, monitors by their number in the file
//   rejected: WHY            a wrong use: a call from the pattern window's own thread; a write of
//                            anything but 0x1E = 1, a second write to a monitor, a write to a
//                            monitor of a display the pattern does not cover, or one before the
//                            pattern window holds the pattern; a handle never given, used after it
//                            was destroyed, or never destroyed (said as the process lets go)
//   unloaded                 the process has let go of it
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pattern/layout.h"
#include "pattern/raster.h"
#include "win/monitor_configuration.h"

namespace {

constexpr BYTE kAutoSetup = 0x1E;
constexpr char kDefaultCapabilities[] = "(prot(monitor)type(lcd)model(Tavrel)cmds(01 02 03 07 0C E3 F3)"
                                        "vcp(02 04 05 08 10 12 14(05 08 0B) 16 18 1A 1E 52 60(0F 11) AC AE B6 C8 "
                                        "DF)mswhql(1)mccs_ver(2.1))";
constexpr DWORD kNoAnswer = 0xC0262582;         // ERROR_GRAPHICS_I2C_ERROR_TRANSMITTING_DATA
constexpr DWORD kNoCapabilities = 0xC0262587;  // ERROR_GRAPHICS_DDCCI_INVALID_CAPABILITIES_STRING
constexpr ULONGLONG kUnixEpoch = 116444736000000000ULL;  // 1970 in FILETIME's 100 ns since 1601

struct Monitor {
    POINT display = {0, 0};  // the top-left of the display it is behind
    std::string capabilities = kDefaultCapabilities;
    bool hasCapabilities = true;
    bool answers = true;
    long busyMs = 1000;
    long callMs = 40;
    long capabilitiesMs = 500;
    bool written = false;
    ULONGLONG writtenAt = 0;
};

struct Handle {
    std::size_t monitor;
    bool live;
};

CRITICAL_SECTION g_lock;  // guards what follows; never held while a call waits out its time
std::string g_folder;
bool g_bConfigured;
std::vector<Monitor> g_monitors;
std::map<HANDLE, Handle> g_handles;
std::uintptr_t g_nextHandle = 0x7A000;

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
    HANDLE file = CreateFileA((g_folder + "dxva2.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// Reads dxva2-monitors.txt once; called with the lock held.
void Configure() {
    if (g_bConfigured) return;
    g_bConfigured = true;
    std::ifstream file(g_folder + "dxva2-monitors.txt");
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key, value;
        words >> key;
        std::getline(words >> std::ws, value);
        if (key == "monitor") {
            g_monitors.emplace_back();
            std::sscanf(value.c_str(), "%ld,%ld", &g_monitors.back().display.x, &g_monitors.back().display.y);
        } else if (g_monitors.empty() || key.empty() || key[0] == '#') {
            continue;
        } else if (key == "capabilities") {
            g_monitors.back().hasCapabilities = value != "none";
            g_monitors.back().capabilities = value;
        } else if (key == "answers") {
            g_monitors.back().answers = value != "0";
        } else if (key == "busy-ms") {
            g_monitors.back().busyMs = std::stol(value);
        } else if (key == "call-ms") {
            g_monitors.back().callMs = std::stol(value);
        } else if (key == "capabilities-ms") {
            g_monitors.back().capabilitiesMs = std::stol(value);
        }
    }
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

// The monitor of a handle that was given and not destroyed, or -1 having said why not.
long MonitorOf(const char* call, HANDLE handle) {
    EnterCriticalSection(&g_lock);
    const auto found = g_handles.find(handle);
    long monitor = -1;
    if (found == g_handles.end())
        Log("rejected: %s with handle %p, which was never given", call, handle);
    else if (!found->second.live)
        Log("rejected: %s with the handle of monitor %zu after it was destroyed", call, found->second.monitor);
    else
        monitor = static_cast<long>(found->second.monitor);
    LeaveCriticalSection(&g_lock);
    return monitor;
}

Monitor Settings(long monitor) {
    EnterCriticalSection(&g_lock);
    Monitor copy = g_monitors[static_cast<std::size_t>(monitor)];
    LeaveCriticalSection(&g_lock);
    return copy;
}

// Whether the pattern window holds the whole pattern, its texts aside: the program has painted it.
bool PatternPainted(HWND pattern) {
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(nullptr);
    HBITMAP copy = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!copy) {
        DeleteDC(memory);
        return false;
    }
    HGDIOBJ old = SelectObject(memory, copy);
    HDC window = GetDC(pattern);
    BitBlt(memory, 0, 0, width, height, window, 0, 0, SRCCOPY);
    ReleaseDC(pattern, window);
    GdiFlush();

    const auto W = static_cast<std::uint32_t>(width), H = static_cast<std::uint32_t>(height);
    const PatternLayout layout = ComputePatternLayout(W, H);
    const PatternRect texts[] = {layout.titleBox, layout.labelBox, layout.captionBox, layout.valueBox};
    const PatternRaster raster = PrepareRaster(W, H, kPixelFormatXrgb);
    std::vector<std::uint32_t> row(W);
    const auto* shown = static_cast<const std::uint32_t*>(bits);
    bool same = true;
    for (std::uint32_t y = 0; y < H && same; ++y) {
        PaintRasterRows(raster, y, 1, row.data(), W);
        for (std::uint32_t x = 0; x < W && same; ++x) {
            bool inText = false;
            for (const PatternRect& box : texts)
                inText = inText || (static_cast<LONG>(x) >= box.left && static_cast<LONG>(x) < box.right &&
                                    static_cast<LONG>(y) >= box.top && static_cast<LONG>(y) < box.bottom);
            same = inText || (shown[y * W + x] & 0xFFFFFF) == row[x];
        }
    }
    SelectObject(memory, old);
    DeleteObject(copy);
    DeleteDC(memory);
    return same;
}

// Why the program must not write this now, or null.
const char* WrongWrite(long monitor, BYTE code, DWORD value) {
    if (code != kAutoSetup || value != 1) return "a write of another feature or value";
    if (Settings(monitor).written) return "a second write to the monitor";
    HWND pattern = PatternWindow();
    if (!pattern || !IsWindowVisible(pattern)) return "a write with no pattern window up";
    if (!SamePoint(DisplayOrigin(MonitorFromWindow(pattern, MONITOR_DEFAULTTONEAREST)), Settings(monitor).display))
        return "a write to a monitor of a display that the pattern does not cover";
    if (!PatternPainted(pattern)) return "a write before the pattern window holds the pattern";
    return nullptr;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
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
    for (const Monitor& monitor : g_monitors) count += SamePoint(monitor.display, origin) ? 1u : 0u;
    LeaveCriticalSection(&g_lock);
    *pdwNumberOfPhysicalMonitors = count;
    Log("%s display %ld,%ld -> %lu", __func__, origin.x, origin.y, count);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI GetPhysicalMonitorsFromHMONITOR(HMONITOR hMonitor, DWORD dwPhysicalMonitorArraySize,
                                                                  LPPHYSICAL_MONITOR pPhysicalMonitorArray) {
    CheckThread(__func__);
    const POINT origin = DisplayOrigin(hMonitor);
    std::string given;
    DWORD count = 0;
    EnterCriticalSection(&g_lock);
    Configure();
    for (std::size_t i = 0; i < g_monitors.size(); ++i) {
        if (!SamePoint(g_monitors[i].display, origin)) continue;
        if (count < dwPhysicalMonitorArraySize) {
            const auto handle = reinterpret_cast<HANDLE>(g_nextHandle += 4);
            g_handles[handle] = {i, true};
            PHYSICAL_MONITOR& physical = pPhysicalMonitorArray[count];
            physical.hPhysicalMonitor = handle;
            std::swprintf(physical.szPhysicalMonitorDescription, kPhysicalMonitorDescriptionSize,
                          L"Emulated monitor %zu", i);
            given += " monitor " + std::to_string(i);
        }
        ++count;
    }
    LeaveCriticalSection(&g_lock);
    if (count != dwPhysicalMonitorArraySize) {
        Log("rejected: %s with room for %lu monitors where the display has %lu", __func__, dwPhysicalMonitorArraySize,
            count);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    Log("%s display %ld,%ld ->%s", __func__, origin.x, origin.y, given.c_str());
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI DestroyPhysicalMonitor(HANDLE hMonitor) {
    CheckThread(__func__);
    const long monitor = MonitorOf(__func__, hMonitor);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    EnterCriticalSection(&g_lock);
    g_handles[hMonitor].live = false;
    LeaveCriticalSection(&g_lock);
    Log("%s monitor %ld", __func__, monitor);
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
    CheckThread(__func__);
    const long monitor = MonitorOf(__func__, hMonitor);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    const Monitor settings = Settings(monitor);
    Sleep(static_cast<DWORD>(settings.capabilitiesMs));
    if (!settings.answers || !settings.hasCapabilities) {
        Log("%s monitor %ld -> fails", __func__, monitor);
        return Fail(settings.answers ? kNoCapabilities : kNoAnswer);
    }
    *pdwCapabilitiesStringLengthInCharacters = static_cast<DWORD>(settings.capabilities.size() + 1);
    Log("%s monitor %ld -> %zu", __func__, monitor, settings.capabilities.size() + 1);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI CapabilitiesRequestAndCapabilitiesReply(HANDLE hMonitor,
                                                                          LPSTR pszASCIICapabilitiesString,
                                                                          DWORD dwCapabilitiesStringLengthInCharacters) {
    CheckThread(__func__);
    const long monitor = MonitorOf(__func__, hMonitor);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    const Monitor settings = Settings(monitor);
    Sleep(static_cast<DWORD>(settings.callMs));
    if (!settings.answers || !settings.hasCapabilities) {
        Log("%s monitor %ld -> fails", __func__, monitor);
        return Fail(settings.answers ? kNoCapabilities : kNoAnswer);
    }
    if (dwCapabilitiesStringLengthInCharacters < settings.capabilities.size() + 1) {
        Log("%s monitor %ld -> fails: room for %lu characters", __func__, monitor,
            dwCapabilitiesStringLengthInCharacters);
        return Fail(ERROR_INVALID_PARAMETER);
    }
    settings.capabilities.copy(pszASCIICapabilitiesString, settings.capabilities.size());
    pszASCIICapabilitiesString[settings.capabilities.size()] = '\0';
    Log("%s monitor %ld -> %s", __func__, monitor, settings.capabilities.c_str());
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE hMonitor, BYTE bVCPCode,
                                                                  LPMC_VCP_CODE_TYPE pvct, LPDWORD pdwCurrentValue,
                                                                  LPDWORD pdwMaximumValue) {
    CheckThread(__func__);
    const long monitor = MonitorOf(__func__, hMonitor);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    const Monitor settings = Settings(monitor);
    Sleep(static_cast<DWORD>(settings.callMs));
    if (!settings.answers) {
        Log("%s monitor %ld %02X -> fails", __func__, monitor, bVCPCode);
        return Fail(kNoAnswer);
    }
    DWORD value = 0;
    if (bVCPCode == kAutoSetup && settings.written)
        value = settings.busyMs < 0 || GetTickCount64() - settings.writtenAt < static_cast<ULONGLONG>(settings.busyMs);
    if (pvct) *pvct = MC_SET_PARAMETER;
    if (pdwCurrentValue) *pdwCurrentValue = value;
    if (pdwMaximumValue) *pdwMaximumValue = bVCPCode == kAutoSetup ? 2 : 100;
    Log("%s monitor %ld %02X -> %lu", __func__, monitor, bVCPCode, value);
    return TRUE;
}

__declspec(dllexport) BOOL WINAPI SetVCPFeature(HANDLE hMonitor, BYTE bVCPCode, DWORD dwNewValue) {
    CheckThread(__func__);
    const long monitor = MonitorOf(__func__, hMonitor);
    if (monitor < 0) return Fail(ERROR_INVALID_HANDLE);
    if (const char* wrong = WrongWrite(monitor, bVCPCode, dwNewValue)) {
        Log("rejected: %s monitor %ld %02X %lu: %s", __func__, monitor, bVCPCode, dwNewValue, wrong);
        return Fail(ERROR_ACCESS_DENIED);
    }
    const Monitor settings = Settings(monitor);
    Sleep(static_cast<DWORD>(settings.callMs));
    if (!settings.answers) {
        Log("%s monitor %ld %02X %lu -> fails", __func__, monitor, bVCPCode, dwNewValue);
        return Fail(kNoAnswer);
    }
    EnterCriticalSection(&g_lock);
    g_monitors[static_cast<std::size_t>(monitor)].written = true;
    g_monitors[static_cast<std::size_t>(monitor)].writtenAt = GetTickCount64();
    LeaveCriticalSection(&g_lock);
    Log("%s monitor %ld %02X %lu -> done", __func__, monitor, bVCPCode, dwNewValue);
    return TRUE;
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&g_lock);
        char path[MAX_PATH] = {};
        GetModuleFileNameA(instance, path, MAX_PATH);
        g_folder = path;
        g_folder.erase(g_folder.find_last_of("\\/") + 1);
        Log("loaded process %lu", GetCurrentProcessId());
    } else if (reason == DLL_PROCESS_DETACH) {
        // Other threads may have been ended holding the lock: the handles are read without it.
        for (const auto& [handle, known] : g_handles)
            if (known.live) Log("rejected: the handle of monitor %zu was never destroyed", known.monitor);
        Log("unloaded");
    }
    return TRUE;
}
