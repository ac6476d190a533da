// Test helper: draws the pattern with the program's own drawing code into a 32-bit DIB
// section and writes it as a binary PPM.
//   render W H OUT.ppm
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "top_down_dib.h"
#include "win/app.h"
#include "win/paint.h"

HINSTANCE g_hInst;
HWND g_hMainWnd;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: render W H OUT.ppm\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
    g_hInst = GetModuleHandleA(nullptr);
    CreatePatternObjects();

    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP surface = CreateTopDownDib(dc, width, height, &bits);
    if (!surface) return 1;
    HGDIOBJ oldBitmap = SelectObject(dc, surface);

    DrawPattern(dc, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    GdiFlush();

    std::FILE* out = std::fopen(argv[3], "wb");
    if (!out) return 1;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    const auto* pixels = static_cast<const unsigned char*>(bits);  // blue, green, red, unused
    for (long i = 0; i < static_cast<long>(width) * height; ++i) {
        const unsigned char rgb[3] = {pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]};
        std::fwrite(rgb, 1, 3, out);
    }
    const bool written = std::fclose(out) == 0;

    SelectObject(dc, oldBitmap);
    DeleteObject(surface);
    DeleteDC(dc);
    return written ? 0 : 1;
}
