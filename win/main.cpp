// The program's entry and main window. The main window's creation runs the whole pattern
// display; its class and title mark the running instance.
#include <windows.h>

#include "app.h"
#include "paint.h"
#include "pattern_window.h"
#include "res/resource.h"

HINSTANCE g_hInst;
HWND g_hMainWnd;

namespace {

constexpr char kMainClass[] = "Class_CWIN";
constexpr char kMainTitle[] = "Tavrel Pattern";

}  // namespace

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        CreatePatternObjects();
        RunPatternWindow(hwnd);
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

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int nCmdShow) {
    // Another instance is showing its pattern: leave it alone.
    if (FindWindowA(kMainClass, kMainTitle)) return 0;

    g_hInst = hInstance;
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
    return static_cast<int>(msg.wParam);
}
