// The full-screen pattern window: a modal dialog that ends on the first key press or click.
#pragma once

#include <windows.h>

extern HWND g_hTrayWnd;  // the taskbar, hidden while the pattern shows; null when there is none

// Returns when the pattern has been closed; by then the quit message is posted.
void RunPatternWindow(HWND owner);

INT_PTR CALLBACK PatternDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM lParam);
