// Test helper: reports on a running pattern window from outside its process.
//   probe            one line: window, visibility, maximised, window and client rectangles, cursor,
//                    whether the program would find a taskbar, and its GDI object count (gdi=n/a
//                    where the system does not say)
//   probe repaint N  asks the pattern window to repaint itself N times, each completed
//   probe reshape    shrinks the pattern window and gives it back its place, so that its picture
//                    is gone and must be painted afresh, and has it repainted
//   probe message    the text of the program's message box, and its title on the line before;
//                    exits with 1 where there is none
//   probe message close  presses the message box's OK button
//   probe stall MS   for MS milliseconds, sends the pattern window one message after another and
//                    prints the longest it took to answer one, in milliseconds
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

HWND g_hFound;

BOOL CALLBACK FindOwned(HWND hwnd, LPARAM owner) {
    if (GetWindow(hwnd, GW_OWNER) != reinterpret_cast<HWND>(owner)) return TRUE;
    g_hFound = hwnd;
    return FALSE;
}

// The pattern window is the one top-level window the main window owns.
HWND FindPatternWindow() {
    HWND main = FindWindowA("Class_CWIN", "Tavrel Pattern");
    if (!main) return nullptr;
    g_hFound = nullptr;
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(main));
    return g_hFound;
}

// Wine passes a window's new size through the window manager and later takes back whatever the
// manager reports, so a move is done only once the window has kept its place for a while.
bool PlaceWindow(HWND window, const RECT& place) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        SetWindowPos(window, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
        int steady = 0;
        for (int wait = 0; wait < 20 && steady < 5; ++wait) {
            Sleep(50);
            RECT now;
            GetWindowRect(window, &now);
            steady = EqualRect(&now, &place) ? steady + 1 : 0;
        }
        if (steady == 5) return true;
    }
    return false;
}

// GetGuiResources answers 0 where it is not implemented; no process of this program has none.
void PrintGdiObjects(HWND pattern) {
    DWORD processId = 0;
    GetWindowThreadProcessId(pattern, &processId);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId);
    const DWORD objects = process ? GetGuiResources(process, GR_GDIOBJECTS) : 0;
    if (process) CloseHandle(process);
    if (objects)
        std::printf(" gdi=%lu", static_cast<unsigned long>(objects));
    else
        std::printf(" gdi=n/a");
}

// The program's message box: a dialog box of the system's class with the program's title.
HWND FindMessageBox() {
    return FindWindowA("#32770", "Tavrel Pattern");
}

int ReportMessageBox(bool close) {
    HWND box = FindMessageBox();
    if (!box) return 1;
    if (close) {
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        std::printf("closed\n");
        return 0;
    }
    char title[256] = {}, text[2048] = {};
    GetWindowTextA(box, title, sizeof title);
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the box's static text control
    std::printf("%s\n%s\n", title, text);
    return 0;
}

// Round trips through the pattern window's message loop: WM_NULL does nothing but be answered.
int ReportStall(HWND pattern, long milliseconds) {
    LARGE_INTEGER frequency, start, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    double longest = 0;
    for (;;) {
        QueryPerformanceCounter(&before);
        if ((before.QuadPart - start.QuadPart) * 1000 >= milliseconds * frequency.QuadPart) break;
        DWORD_PTR result;
        if (!SendMessageTimeoutA(pattern, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &result)) return 3;
        QueryPerformanceCounter(&after);
        const double took = static_cast<double>(after.QuadPart - before.QuadPart) * 1000 /
                            static_cast<double>(frequency.QuadPart);
        if (took > longest) longest = took;
    }
    std::printf("%.3f\n", longest);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "message") == 0)
        return ReportMessageBox(argc == 3 && std::strcmp(argv[2], "close") == 0);
    HWND pattern = FindPatternWindow();
    if (argc == 3 && std::strcmp(argv[1], "stall") == 0)
        return pattern ? ReportStall(pattern, std::strtol(argv[2], nullptr, 10)) : 2;
    if (argc == 3 && std::strcmp(argv[1], "repaint") == 0) {
        if (!pattern) return 2;
        const long times = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < times; ++i)
            RedrawWindow(pattern, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::printf("repainted %ld\n", times);
        return 0;
    }

    if (argc == 2 && std::strcmp(argv[1], "reshape") == 0) {
        if (!pattern) return 2;
        RECT place;
        GetWindowRect(pattern, &place);
        const RECT dot = {place.left, place.top, place.left + 1, place.top + 1};
        if (!PlaceWindow(pattern, dot) || !PlaceWindow(pattern, place)) {
            std::fprintf(stderr, "probe: the pattern window does not keep its place\n");
            return 3;
        }
        RedrawWindow(pattern, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        std::printf("reshaped\n");
        return 0;
    }

    CURSORINFO cursor{};
    cursor.cbSize = sizeof cursor;
    GetCursorInfo(&cursor);
    const int cursorShown = (cursor.flags & CURSOR_SHOWING) ? 1 : 0;
    const int taskbar = FindWindowA("Shell_TrayWnd", "") ? 1 : 0;  // the program's search
    if (!pattern) {
        std::printf("window=none cursor=%d taskbar=%d\n", cursorShown, taskbar);
        return 0;
    }
    RECT window, client;
    GetWindowRect(pattern, &window);
    GetClientRect(pattern, &client);
    POINT origin = {0, 0};
    ClientToScreen(pattern, &origin);
    std::printf("window=found visible=%d maximized=%d rect=%ld,%ld,%ld,%ld client=%ld,%ld,%ld,%ld style=%08lx cursor=%d taskbar=%d",
                IsWindowVisible(pattern) ? 1 : 0, IsZoomed(pattern) ? 1 : 0, window.left, window.top, window.right,
                window.bottom, origin.x, origin.y, origin.x + client.right, origin.y + client.bottom,
                static_cast<unsigned long>(GetWindowLongA(pattern, GWL_STYLE)), cursorShown, taskbar);
    PrintGdiObjects(pattern);
    std::printf("\n");
    return 0;
}
