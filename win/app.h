// Process-wide state set at start-up.
#pragma once

#include <windows.h>

extern HINSTANCE g_hInst;  // every resource is loaded from here
extern HWND g_hMainWnd;
extern bool g_bAutoAdjust;  // --auto-adjust: the monitor is asked to adjust itself to the pattern
