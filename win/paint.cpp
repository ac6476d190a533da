// The pattern drawn with GDI, back to front: later items cover earlier ones.
#include "paint.h"

#include "app.h"
#include "gdi_rect.h"
#include "pattern/colors.h"
#include "pattern/layout.h"
#include "pattern/resolution.h"
#include "pattern/texts.h"
#include "res/resource.h"

HBRUSH g_hPatternBrush;
HBRUSH g_hRedBrush;
HBRUSH g_hBlueBrush;

void CreatePatternObjects() {
    HBITMAP tile = LoadBitmapA(g_hInst, MAKEINTRESOURCEA(IDB_TILE));
    g_hPatternBrush = CreatePatternBrush(tile);
    g_hRedBrush = CreateSolidBrush(kColorRed);
    g_hBlueBrush = CreateSolidBrush(kColorBlue);
}

namespace {

// Outlined with the selected pen, filled with the selected brush.
void DrawRectangle(HDC dc, const PatternRect& r) {
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
}

// The selected brush alone, no outline.
void FillWithBrush(HDC dc, const PatternRect& r) {
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
}

// A serif font of the given cell height, stretched to the given average character width; the
// font mapper picks the face.
HFONT CreatePatternFont(const PatternFont& size) {
    LOGFONTA font{};
    font.lfHeight = size.height;
    font.lfWidth = size.width;
    font.lfPitchAndFamily = FF_ROMAN;
    return CreateFontIndirectA(&font);
}

// Centred across, top-aligned, one line, clipped to the box.
void DrawCentred(HDC dc, const char* text, const PatternRect& box) {
    RECT r = ToRect(box);
    DrawTextA(dc, text, -1, &r, DT_CENTER);
}

// Two one-pixel white outlines along the screen's edges.
void DrawFrame(HDC dc, const PatternLayout& layout) {
    for (const PatternOutline& o : layout.frame) {
        MoveToEx(dc, o.left, o.top, nullptr);
        LineTo(dc, o.right, o.top);
        LineTo(dc, o.right, o.bottom);
        LineTo(dc, o.left, o.bottom);
        LineTo(dc, o.left, o.top);
    }
}

// A step's pen is its brush's colour, so the brush alone gives the step the pixels Rectangle
// would, without Rectangle's passes down the step's edges, which cost the ramp more than its
// fill. Each step's line paints the column right of it; the next step covers that again, so
// only the white step ends up one column wider.
void DrawRamp(HDC dc, const PatternLayout& layout) {
    for (const RampStep& step : layout.steps) {
        const PatternColor gray = GrayColor(step.grayLevel);
        HBRUSH brush = CreateSolidBrush(gray);
        HPEN pen = CreatePen(PS_SOLID, 1, gray);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        FillWithBrush(dc, step.rect);
        MoveToEx(dc, step.rect.right, layout.rampTop, nullptr);
        LineTo(dc, step.rect.right, layout.rampBottom);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }
}

void DrawRedBox(HDC dc, const PatternLayout& layout) {
    HPEN pen = CreatePen(PS_SOLID, 1, kColorRed);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, g_hRedBrush);
    DrawRectangle(dc, layout.redBox);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

// The label, the caption and the resolution share one font. The resolution is drawn with its
// padding, so a short one sits left of the centre.
void DrawLabelAndResolution(HDC dc, const PatternLayout& layout, std::uint32_t W, std::uint32_t H) {
    SetTextColor(dc, kColorWhite);
    SetBkMode(dc, TRANSPARENT);
    HFONT font = CreatePatternFont(layout.labelFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    DrawCentred(dc, kLabelText, layout.labelBox);
    SetTextColor(dc, kColorOrange);
    FormatResolution(W, H);
    DrawCentred(dc, kCaptionText, layout.captionBox);
    DrawCentred(dc, g_ResField, layout.valueBox);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

}  // namespace

void DrawTitle(HDC dc, const PatternLayout& layout) {
    SetTextColor(dc, kColorWhite);
    SetBkMode(dc, TRANSPARENT);
    HFONT font = CreatePatternFont(layout.titleFont);
    HGDIOBJ oldFont = SelectObject(dc, font);
    DrawCentred(dc, kTitleText, layout.titleBox);
    SelectObject(dc, oldFont);
    DeleteObject(font);
}

void DrawPattern(HDC dc, std::uint32_t W, std::uint32_t H) {
    const PatternLayout layout = ComputePatternLayout(W, H);
    const PatternRect screen = {0, 0, static_cast<LONG>(W), static_cast<LONG>(H)};

    // Both fills are outlined with the context's own pen; the frame covers that outline.
    HGDIOBJ initialBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ initialPen = GetCurrentObject(dc, OBJ_PEN);
    DrawRectangle(dc, screen);
    SelectObject(dc, g_hPatternBrush);  // tiled from the window's top-left, the brush origin
    DrawRectangle(dc, screen);

    SelectObject(dc, GetStockObject(WHITE_PEN));
    DrawFrame(dc, layout);
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DrawRectangle(dc, layout.whiteBox);
    DrawRamp(dc, layout);

    SelectObject(dc, g_hBlueBrush);  // still the white pen: an outline on the inner frame line
    DrawRectangle(dc, layout.blueBar);
    DrawTitle(dc, layout);
    DrawRedBox(dc, layout);
    DrawLabelAndResolution(dc, layout, W, H);

    SelectObject(dc, initialPen);
    SelectObject(dc, initialBrush);
}

void PaintPattern(HWND hDlg) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hDlg, &ps);
    DrawPattern(dc, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)),
                static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
    EndPaint(hDlg, &ps);
}
