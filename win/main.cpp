// The program's entry and main window. The main window's creation runs the whole pattern
// display; its class and title mark the running instance.
#include <windows.h>

#include "app.h"
#include "auto_adjust.h"
#include "auto_adjust_message.h"
#include "command_line.h"
#include "paint.h"
#include "pattern_window.h"
#include "res/resource.h"

HINSTANCE g_hInst;
HWND g_hMainWnd;
bool g_bAutoAdjust;

namespace {

constexpr char kMainClass[] = "Class_CWIN";
constexpr char kMainTitle[] = "Tavrel Pattern";

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreatePatternObjects();
        if (g_bAutoAdjust) StartAutoAdjust();
        RunPatternWindow(hwnd);
        StopAutoAdjust();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

ATOM RegisterMainWindowClass() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = g_hInst;
    wc.hIcon = LoadIconA(g_hInst, MAKEINTRESOURCEA(IDI_APP));
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kMainClass;
    return RegisterClassA(&wc);
}

// Before the outcome's box, which stands alone once the pattern has gone: the main window, which
// would show behind it and keep a new start from running, goes, and the quit message that its end
// posts is taken back, as it would close the box at once.
void CloseMainWindow() {
    DestroyWindow(g_hMainWnd);
    MSG quit;
    PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
    // Another instance is showing its pattern: leave it alone.
    if (FindWindowA(kMainClass, kMainTitle)) return 0;

    g_hInst = hInstance;
    g_bAutoAdjust = AsksForAutoAdjust(lpCmdLine);
    RegisterMainWindowClass();
    g_hMainWnd = CreateWindowExA(0, kMainClass, kMainTitle, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                 g_hInst, nullptr);

    // By now the pattern has come and gone and the quit message waits; the window shows only
    // until the loop reaches it.
    ShowWindow(g_hMainWnd, nCmdShow);
    UpdateWindow(g_hMainWnd);

    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);  // -1 is an error, not a message
    if (g_bAutoAdjust) SayAutoAdjustOutcome(CloseMainWindow);
    return static_cast<int>(msg.wParam);
}
