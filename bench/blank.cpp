// The yardstick for the program's start-up: about the least a Win32 program does to cover the
// screen. A full-screen popup, painted once with one fill, closed by a key press or a click.
// Built with BLANK_TEXT, the second yardstick: the same, with the pattern's title drawn over the
// fill by the program's own code, a first text in a font made as the pattern makes its fonts.
#include <windows.h>

#ifdef BLANK_TEXT
#include "pattern/layout.h"
#include "win/paint.h"

HINSTANCE g_hInst;  // the drawing code's; the title needs no resource
#endif

namespace {

void PaintBlank(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    FillRect(dc, &screen, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
#ifdef BLANK_TEXT
    DrawTitle(dc, ComputePatternLayout(static_cast<std::uint32_t>(screen.right),
                                       static_cast<std::uint32_t>(screen.bottom)));
#endif
    EndPaint(hwnd, &ps);
}

LRESULT CALLBACK BlankWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT:
        PaintBlank(hwnd);
        return 0;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        DestroyWindow(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = BlankWndProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = "TavrelBenchBlank";
    RegisterClassA(&wc);
    CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP | WS_VISIBLE, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                    GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, hInstance, nullptr);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
