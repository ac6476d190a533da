// Benchmark: the pattern drawn by the program's own code into a 32-bit DIB section, against
// the floor: the same areas filled with bare PatBlt calls and brushes that already exist.
//   paint_bench             the GDI objects a paint makes and leaves, then the timings
//   paint_bench probes W H  pixels of a W x H pattern that show its paint is complete
//   paint_bench title-probe W H  a pixel of the text yardstick's title (blank.cpp)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/gdi_count.h"
#include "pattern/colors.h"
#include "pattern/layout.h"
#include "res/resource.h"
#include "win/app.h"
#include "win/paint.h"

HINSTANCE g_hInst;
HWND g_hMainWnd;

namespace {

struct Size {
    std::uint32_t width, height;
    int rounds;  // fewer at the large sizes, where each takes longer and varies less
};

constexpr Size kSizes[] = {{1920, 1080, 301}, {3840, 2160, 101}, {7680, 4320, 41}};

// A memory DC drawing into a top-down 32-bit DIB section, as the screen is laid out.
class Surface {
public:
    Surface(std::uint32_t width, std::uint32_t height) : width_(width), height_(height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(width);
        info.bmiHeader.biHeight = -static_cast<LONG>(height);
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
        oldBitmap_ = SelectObject(dc_, bitmap_);
    }
    ~Surface() {
        SelectObject(dc_, oldBitmap_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    bool ok() const { return bits_ != nullptr; }
    HDC dc() const { return dc_; }
    COLORREF Pixel(std::int32_t x, std::int32_t y) const {
        const auto* row = static_cast<const DWORD*>(bits_) + static_cast<std::size_t>(y) * width_;
        const DWORD stored = row[x];  // 0x00RRGGBB, the other way round from a COLORREF
        return RGB(stored >> 16 & 0xFF, stored >> 8 & 0xFF, stored & 0xFF);
    }

private:
    std::uint32_t width_, height_;
    HDC dc_;
    HBITMAP bitmap_;
    HGDIOBJ oldBitmap_;
    void* bits_ = nullptr;
};

void Blt(HDC dc, const PatternRect& r) {
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
}

void Blt(HDC dc, HGDIOBJ brush, const PatternRect& r) {
    SelectObject(dc, brush);
    Blt(dc, r);
}

// The floor: every area the pattern fills, each filled once with a brush that already exists,
// in the pattern's order. The white step is one column wider, as in the pattern.
void FillFloor(HDC dc, const PatternLayout& layout, std::uint32_t W, std::uint32_t H) {
    const PatternRect screen = {0, 0, static_cast<std::int32_t>(W), static_cast<std::int32_t>(H)};
    HGDIOBJ initialBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    Blt(dc, screen);
    Blt(dc, g_hPatternBrush, screen);
    Blt(dc, GetStockObject(WHITE_BRUSH), layout.whiteBox);
    SelectObject(dc, GetStockObject(DC_BRUSH));
    for (const RampStep& step : layout.steps) {
        PatternRect r = step.rect;
        if (&step == &layout.steps[kRampSteps - 1]) ++r.right;
        SetDCBrushColor(dc, GrayColor(step.grayLevel));
        Blt(dc, r);
    }
    Blt(dc, g_hBlueBrush, layout.blueBar);
    Blt(dc, g_hRedBrush, layout.redBox);
    SelectObject(dc, initialBrush);
}

void FillTile(HDC dc, std::uint32_t W, std::uint32_t H) {
    HGDIOBJ initialBrush = SelectObject(dc, g_hPatternBrush);
    PatBlt(dc, 0, 0, static_cast<int>(W), static_cast<int>(H), PATCOPY);
    SelectObject(dc, initialBrush);
}

double Now() {
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart) QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

template <typename Draw>
double Milliseconds(Draw draw) {
    const double start = Now();
    draw();
    GdiFlush();
    return Now() - start;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Timings {
    double paint, fills, tile, firstPaint;
};

// The three drawings take turns in a rotating order, so that a slow stretch of a busy machine
// and the caches' state after each drawing fall on all three alike.
Timings Measure(const Size& size) {
    Surface surface(size.width, size.height);
    if (!surface.ok()) {
        std::fprintf(stderr, "paint_bench: no %ux%u surface\n", size.width, size.height);
        std::exit(1);
    }
    const HDC dc = surface.dc();
    const PatternLayout layout = ComputePatternLayout(size.width, size.height);
    Timings result{};
    FillTile(dc, size.width, size.height);  // the surface's memory is touched once before anything is timed
    result.firstPaint = Milliseconds([&] { DrawPattern(dc, size.width, size.height); });

    std::vector<double> paint, fills, tile;
    for (int round = 0; round < size.rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            switch ((round + turn) % 3) {
            case 0: paint.push_back(Milliseconds([&] { DrawPattern(dc, size.width, size.height); })); break;
            case 1: fills.push_back(Milliseconds([&] { FillFloor(dc, layout, size.width, size.height); })); break;
            case 2: tile.push_back(Milliseconds([&] { FillTile(dc, size.width, size.height); })); break;
            }
        }
    }
    result.paint = Median(paint);
    result.fills = Median(fills);
    result.tile = Median(tile);
    return result;
}

void PrintGdiObjects() {
    // The window manager makes objects of its own on its first call; the program has made
    // its windows by the time it makes the shared brushes.
    DeleteObject(LoadBitmapA(g_hInst, MAKEINTRESOURCEA(IDB_TILE)));
    const GdiTable start = ReadGdiTable();
    CreatePatternObjects();
    const GdiTable shared = ReadGdiTable();
    Surface surface(640, 480);
    const GdiTable before = ReadGdiTable();
    StartGdiCensus();
    DrawPattern(surface.dc(), 640, 480);
    const GdiCensus census = TakeGdiCensus();
    const GdiTable after = ReadGdiTable();
    if (start.readable && after.readable) {
        std::printf("gdi shared, made once: %ld (bitmaps %ld, brushes %ld)\n", shared.total - start.total,
                    shared.bitmaps - start.bitmaps, shared.brushes - start.brushes);
        std::printf("gdi left after a paint: %ld (bitmaps %ld, brushes %ld, pens %ld, fonts %ld, regions %ld)\n",
                    after.total - before.total, after.bitmaps - before.bitmaps, after.brushes - before.brushes,
                    after.pens - before.pens, after.fonts - before.fonts, after.regions - before.regions);
    } else {
        std::printf("gdi left after a paint: unknown\n");
    }
    std::printf("gdi made by a paint: %ld brushes, %ld pens, %ld fonts; %ld not deleted\n", census.brushes,
                census.pens, census.fonts, census.left);
}

void PrintTimings() {
    std::vector<Timings> all;
    for (const Size& size : kSizes) all.push_back(Measure(size));
    for (std::size_t i = 0; i < all.size(); ++i)
        std::printf("%ux%u paint %.3f fills %.3f ratio %.3f\n", kSizes[i].width, kSizes[i].height, all[i].paint,
                    all[i].fills, all[i].paint / all[i].fills);
    for (std::size_t i = 0; i < all.size(); ++i)
        std::printf("%ux%u tile %.3f paint/tile %.3f first-paint %.3f\n", kSizes[i].width, kSizes[i].height,
                    all[i].tile, all[i].paint / all[i].tile, all[i].firstPaint);
}

// The first pixel of a text in its own colour, at the top left of its glyphs.
bool FindTextPixel(const Surface& surface, const PatternRect& box, COLORREF color, std::int32_t& x,
                   std::int32_t& y) {
    for (y = box.top; y < box.bottom; ++y)
        for (x = box.left; x < box.right; ++x)
            if (surface.Pixel(x, y) == color) return true;
    return false;
}

// Pixels that show a completed paint of a W x H screen, last drawn first: a pixel of the
// resolution text, which a paint draws last, then one of every layer below it. Each line is
// "x y rrggbb".
void PrintProbes(std::uint32_t W, std::uint32_t H) {
    CreatePatternObjects();
    Surface surface(W, H);
    DrawPattern(surface.dc(), W, H);
    GdiFlush();
    const PatternLayout L = ComputePatternLayout(W, H);
    const auto middle = [](const PatternRect& r) { return (r.top + r.bottom) / 2; };
    const std::int32_t left = static_cast<std::int32_t>(W / 20), row = static_cast<std::int32_t>(H / 2);
    struct Point {
        std::int32_t x, y;
    };
    std::vector<Point> points;
    Point text;
    if (FindTextPixel(surface, L.valueBox, kColorOrange, text.x, text.y)) points.push_back(text);
    points.push_back({L.redBox.left + 1, middle(L.redBox)});
    points.push_back({L.blueBar.left + 1, L.blueBar.bottom - 2});
    points.push_back({L.steps[40].rect.left + 1, middle(L.steps[40].rect)});
    points.push_back({L.steps[8].rect.left + 1, middle(L.steps[8].rect)});
    points.push_back({L.whiteBox.left + 1, L.whiteBox.top + 1});
    points.push_back({0, row});  // the frame
    points.push_back({left, row});  // two neighbours on the checkerboard, one of each colour
    points.push_back({left + 1, row});
    for (const Point& p : points) {
        const COLORREF c = surface.Pixel(p.x, p.y);
        std::printf("%d %d %02x%02x%02x\n", p.x, p.y, GetRValue(c), GetGValue(c), GetBValue(c));
    }
}

// A pixel of the text yardstick's title in full white over its gray fill, which shows its paint
// complete; nothing when the title has no such pixel.
void PrintTitleProbe(std::uint32_t W, std::uint32_t H) {
    Surface surface(W, H);
    RECT screen = {0, 0, static_cast<LONG>(W), static_cast<LONG>(H)};
    FillRect(surface.dc(), &screen, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    const PatternLayout L = ComputePatternLayout(W, H);
    DrawTitle(surface.dc(), L);
    GdiFlush();
    std::int32_t x, y;
    if (FindTextPixel(surface, L.titleBox, kColorWhite, x, y)) std::printf("%d %d ffffff\n", x, y);
}

}  // namespace

int main(int argc, char** argv) {
    g_hInst = GetModuleHandleA(nullptr);
    if (argc == 4 && std::strcmp(argv[1], "probes") == 0) {
        PrintProbes(static_cast<std::uint32_t>(std::atoi(argv[2])), static_cast<std::uint32_t>(std::atoi(argv[3])));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "title-probe") == 0) {
        PrintTitleProbe(static_cast<std::uint32_t>(std::atoi(argv[2])),
                        static_cast<std::uint32_t>(std::atoi(argv[3])));
        return 0;
    }
    PrintGdiObjects();  // first: it makes the shared brushes the timings use
    PrintTimings();
    return 0;
}
