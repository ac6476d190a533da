// The low-level monitor configuration functions of dxva2.dll (Windows Vista and later), as
// Microsoft documents them; MinGW-w64 has no header of its own for them. The program never links
// them: it looks each one up at run time, so that its import table names no dxva2.dll.
#pragma once

#include <windows.h>

extern "C" {

constexpr DWORD kPhysicalMonitorDescriptionSize = 128;

#pragma pack(push, 1)
struct PHYSICAL_MONITOR {
    HANDLE hPhysicalMonitor;
    WCHAR szPhysicalMonitorDescription[kPhysicalMonitorDescriptionSize];
};
#pragma pack(pop)
typedef PHYSICAL_MONITOR* LPPHYSICAL_MONITOR;

enum MC_VCP_CODE_TYPE { MC_MOMENTARY, MC_SET_PARAMETER };
typedef MC_VCP_CODE_TYPE* LPMC_VCP_CODE_TYPE;

BOOL WINAPI GetNumberOfPhysicalMonitorsFromHMONITOR(HMONITOR hMonitor, LPDWORD pdwNumberOfPhysicalMonitors);
BOOL WINAPI GetPhysicalMonitorsFromHMONITOR(HMONITOR hMonitor, DWORD dwPhysicalMonitorArraySize,
                                            LPPHYSICAL_MONITOR pPhysicalMonitorArray);
BOOL WINAPI DestroyPhysicalMonitor(HANDLE hMonitor);
BOOL WINAPI DestroyPhysicalMonitors(DWORD dwPhysicalMonitorArraySize, LPPHYSICAL_MONITOR pPhysicalMonitorArray);
// The length counts the terminating null.
BOOL WINAPI GetCapabilitiesStringLength(HANDLE hMonitor, LPDWORD pdwCapabilitiesStringLengthInCharacters);
BOOL WINAPI CapabilitiesRequestAndCapabilitiesReply(HANDLE hMonitor, LPSTR pszASCIICapabilitiesString,
                                                    DWORD dwCapabilitiesStringLengthInCharacters);
BOOL WINAPI GetVCPFeatureAndVCPFeatureReply(HANDLE hMonitor, BYTE bVCPCode, LPMC_VCP_CODE_TYPE pvct,
                                            LPDWORD pdwCurrentValue, LPDWORD pdwMaximumValue);
BOOL WINAPI SetVCPFeature(HANDLE hMonitor, BYTE bVCPCode, DWORD dwNewValue);

}  // extern "C"
