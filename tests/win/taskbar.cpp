// Test helper: stands in for the shell's taskbar.
//   taskbar       owns a visible top-level window of class "Shell_TrayWnd" with an empty title
//                 along the bottom of the screen and reports on standard output, a line each,
//                 flushed at once:
//                   ready  the window is up and FindWindowA("Shell_TrayWnd", "") finds it
//                   hide   the window was hidden
//                   show   the window was shown
//                 Runs until it is ended; exits with 3 if that search finds some other window.
//   taskbar none  leaves no window for FindWindowA("Shell_TrayWnd", "") to find, as on a system
//                 without a shell, prints "none" and exits. Wine's own hidden tray window answers
//                 that search until it has a title.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kHeight = 30;

bool g_bReady;  // its own first show is not reported

void Report(const char* event) {
    if (!g_bReady) return;
    std::printf("%s\n", event);
    std::fflush(stdout);
}

LRESULT CALLBACK TaskbarWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGED) {
        // Showing and hiding, whoever asks, ends up here with these flags.
        const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (pos->flags & SWP_HIDEWINDOW) Report("hide");
        if (pos->flags & SWP_SHOWWINDOW) Report("show");
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int RemoveTaskbars() {
    for (int tries = 0; tries < 10; ++tries) {
        HWND found = FindWindowA("Shell_TrayWnd", "");
        if (!found) {
            std::printf("none\n");
            return 0;
        }
        SetWindowTextA(found, "not a taskbar");
    }
    std::fprintf(stderr, "taskbar: a window of class Shell_TrayWnd keeps its empty title\n");
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "none") == 0) return RemoveTaskbars();

    WNDCLASSA wc{};
    wc.lpfnWndProc = TaskbarWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
    wc.lpszClassName = "Shell_TrayWnd";
    RegisterClassA(&wc);

    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HWND taskbar = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP, 0, height - kHeight, width,
                                   kHeight, nullptr, nullptr, wc.hInstance, nullptr);
    ShowWindow(taskbar, SW_SHOWNOACTIVATE);
    UpdateWindow(taskbar);
    if (FindWindowA("Shell_TrayWnd", "") != taskbar) {
        std::fprintf(stderr, "taskbar: FindWindowA(\"Shell_TrayWnd\", \"\") does not find this window\n");
        return 3;
    }
    g_bReady = true;
    Report("ready");

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
