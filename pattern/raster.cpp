// The pattern as rows of pixels: the checkerboard, then each area over it, back to front.
#include "raster.h"

#include <algorithm>
#include <cstring>

namespace {

// Brings a coordinate into 0 to limit, with limit itself allowed because right and bottom lie one
// past the last pixel. On a screen 1024 wide, -5 becomes 0 and 1030 becomes 1024.
std::int32_t Clamp(std::int32_t value, std::uint32_t limit) {
    const auto high = static_cast<std::int32_t>(limit);
    return value < 0 ? 0 : value > high ? high : value;
}

// Nothing here checks the array's end, so kRasterAreasMax has to cover all the areas PrepareRaster
// can add.
void AddArea(PatternRaster& raster, const PatternRect& r, PatternColor color, const PixelFormat& format) {
    const PatternRect clipped = {Clamp(r.left, raster.width), Clamp(r.top, raster.height),
                                 Clamp(r.right, raster.width), Clamp(r.bottom, raster.height)};
    // An area wholly off the screen clamps to equal sides (1030 to 1040 becomes 1024 to 1024) and
    // is dropped, which also keeps its rows out of the edges.
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom) return;
    raster.areas[raster.areaCount++] = {clipped, ToPixel(color, format)};
}

// What a one-pixel pen leaves of a rectangle: its outermost rows and columns.
void AddOutline(PatternRaster& raster, const PatternRect& r, PatternColor color, const PixelFormat& format) {
    AddArea(raster, {r.left, r.top, r.right, r.top + 1}, color, format);
    AddArea(raster, {r.left, r.bottom - 1, r.right, r.bottom}, color, format);
    AddArea(raster, {r.left, r.top, r.left + 1, r.bottom}, color, format);
    AddArea(raster, {r.right - 1, r.top, r.right, r.bottom}, color, format);
}

// Inserts the row in ascending order, once however many areas share it: 5 into 2, 7, 9 moves 9 and
// 7 up a slot and lands in slot 1.
void AddEdge(PatternRaster& raster, std::int32_t row) {
    const auto edge = static_cast<std::uint32_t>(row);
    int at = raster.edgeCount;
    for (int i = 0; i < raster.edgeCount; ++i)
        if (raster.edges[i] == edge) return;
    while (at > 0 && raster.edges[at - 1] > edge) {
        raster.edges[at] = raster.edges[at - 1];
        --at;
    }
    raster.edges[at] = edge;
    ++raster.edgeCount;
}

// Columns left .. right - 1 of row y into row, which holds column left.
void BuildRow(const PatternRaster& raster, std::uint32_t y, std::int32_t left, std::int32_t right, std::uint32_t* row) {
    // The phase comes from screen coordinates, so separately painted areas join without a seam.
    // With left 3 and y 2 the sum is odd, and the row starts with oddPixel.
    const bool evenFirst = (static_cast<std::uint32_t>(left) + y) % 2 == 0;
    const std::uint32_t first = evenFirst ? raster.evenPixel : raster.oddPixel;
    const std::uint32_t second = evenFirst ? raster.oddPixel : raster.evenPixel;
    const auto count = static_cast<std::uint32_t>(right - left);
    std::uint32_t x = 0;
    for (; x + 1 < count; x += 2) {
        row[x] = first;
        row[x + 1] = second;
    }
    // An odd count leaves one pixel after the pairs: with 5 columns, pairs start at 0 and 2, and
    // column 4 is written here.
    if (x < count) row[x] = first;

    const auto sy = static_cast<std::int32_t>(y);
    // Array order is painting order, so a later area covers an earlier one.
    for (int i = 0; i < raster.areaCount; ++i) {
        const RasterArea& area = raster.areas[i];
        if (sy < area.rect.top || sy >= area.rect.bottom) continue;
        // Where the area misses these columns, from is not below to and nothing is written.
        const std::int32_t from = std::max(area.rect.left, left), to = std::min(area.rect.right, right);
        for (std::int32_t ax = from; ax < to; ++ax) row[ax - left] = area.pixel;
    }
}

}  // namespace

PatternRaster PrepareRaster(std::uint32_t W, std::uint32_t H, const PixelFormat& format) {
    const PatternLayout layout = ComputePatternLayout(W, H);
    PatternRaster raster{};
    raster.width = W;
    raster.height = H;
    raster.evenPixel = ToPixel(kColorDarkCyan, format);
    raster.oddPixel = ToPixel(kColorBlack, format);

    // A frame outline's right and bottom are its last column and row, so one is added to make them
    // exclusive.
    for (const PatternOutline& o : layout.frame)
        AddOutline(raster, {o.left, o.top, o.right + 1, o.bottom + 1}, kColorWhite, format);
    AddArea(raster, layout.whiteBox, kColorWhite, format);
    for (const RampStep& step : layout.steps) AddArea(raster, step.rect, GrayColor(step.grayLevel), format);
    // Each step's line lies on the next step's first column; only the last one's stays.
    const PatternRect& last = layout.steps[kRampSteps - 1].rect;
    AddArea(raster, {last.right, layout.rampTop, last.right + 1, layout.rampBottom}, kColorWhite, format);
    AddArea(raster, layout.blueBar, kColorBlue, format);
    // Added after the bar, whose fill would otherwise cover its outline.
    AddOutline(raster, layout.blueBar, kColorWhite, format);
    AddArea(raster, layout.redBox, kColorRed, format);

    // Edges are taken from the clipped areas, once all are known. Between two neighbouring edges,
    // the same areas cover every row.
    for (int i = 0; i < raster.areaCount; ++i) {
        AddEdge(raster, raster.areas[i].rect.top);
        AddEdge(raster, raster.areas[i].rect.bottom);
    }
    return raster;
}

void PaintRasterRows(const PatternRaster& raster, std::uint32_t firstRow, std::uint32_t rowCount,
                     std::uint32_t* pixels, std::size_t stride) {
    if (firstRow >= raster.height) return;
    // Subtracting avoids the wrap that firstRow + rowCount could have, and the test above keeps
    // the subtraction from going below zero.
    if (rowCount > raster.height - firstRow) rowCount = raster.height - firstRow;
    PaintRasterArea(raster,
                    {0, static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(raster.width),
                     static_cast<std::int32_t>(firstRow + rowCount)},
                    pixels, stride);
}

void PaintRasterArea(const PatternRaster& raster, const PatternRect& area, std::uint32_t* pixels, std::size_t stride) {
    if (area.top < 0 || area.bottom <= area.top || static_cast<std::uint32_t>(area.top) >= raster.height) return;
    const auto firstRow = static_cast<std::uint32_t>(area.top);
    const std::uint32_t rowCount = std::min(static_cast<std::uint32_t>(area.bottom) - firstRow, raster.height - firstRow);
    // Only the area's own columns are copied, so the pixels between its right side and the next
    // row stay untouched.
    const std::size_t rowBytes = static_cast<std::size_t>(area.right - area.left) * sizeof *pixels;

    // The last edge at or above the current row: a row is a copy of the one two above it (same
    // checkerboard phase) when no area begins or ends between them.
    int next = 0;
    // The screen's top counts as an edge. On the first row, the loop below catches up with all
    // edges above the band.
    std::uint32_t lastEdge = 0;
    for (std::uint32_t i = 0; i < rowCount; ++i) {
        const std::uint32_t y = firstRow + i;
        while (next < raster.edgeCount && raster.edges[next] <= y) lastEdge = raster.edges[next++];
        std::uint32_t* row = pixels + i * stride;
        // The row copied from must have been painted by this call, hence i >= 2, and must not lie
        // above the last edge. With an edge at 10, rows 10 and 11 are built and row 12 copies row
        // 10.
        if (i >= 2 && lastEdge + 2 <= y)
            std::memcpy(row, row - 2 * stride, rowBytes);
        else
            BuildRow(raster, y, area.left, area.right, row);
    }
}
