// The pattern window: covers the screen with the taskbar and cursor hidden, and closes on the
// first key press or left or right click.
#include "pattern_window.h"

#include "app.h"
#include "auto_adjust.h"
#include "paint.h"
#include "res/resource.h"

HWND g_hTrayWnd;

namespace {

// Gives the hidden window the maximised window's place as its restored place too, so that a
// restore cannot uncover the screen: Wine's dialog manager restores a modal dialog when its
// queue first runs empty, and Windows restores a maximised window on Win+Down.
void CoverScreenWhenRestored(HWND hDlg) {
    RECT r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongA(hDlg, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongA(hDlg, GWL_EXSTYLE)));
    SetWindowPos(hDlg, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowPattern(HWND hDlg) {
    g_hTrayWnd = FindWindowA("Shell_TrayWnd", "");  // the name is empty, not absent
    ShowWindow(g_hTrayWnd, SW_HIDE);
    CoverScreenWhenRestored(hDlg);
    ShowWindow(hDlg, SW_SHOWMAXIMIZED);
    ShowCursor(FALSE);  // for good: the process ends right after the pattern
}

// Shows the taskbar whether or not it was visible before.
void ClosePattern(HWND hDlg) {
    ShowWindow(g_hTrayWnd, SW_SHOW);
    EndDialog(hDlg, IDOK);
    PostQuitMessage(0);
}

}  // namespace

void RunPatternWindow(HWND owner) {
    DialogBoxParamA(g_hInst, MAKEINTRESOURCEA(IDD_PATTERN), owner, PatternDlgProc, 0);
}

// Returns FALSE for every message, those it acts on included.
INT_PTR CALLBACK PatternDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        ShowPattern(hDlg);
        NoteAutoAdjustWindow(hDlg);
        break;
    case WM_PAINT:
        PaintPattern(hDlg);
        NoteAutoAdjustPainted();
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        ClosePattern(hDlg);
        break;
    case WM_COMMAND:
        // Enter and Escape arrive as IDOK and IDCANCEL; a notification code in the high word
        // means some other command, which does not close.
        if (wParam == IDOK || wParam == IDCANCEL) SendMessageA(hDlg, WM_KEYDOWN, 0, 0);
        break;
    }
    return FALSE;
}
