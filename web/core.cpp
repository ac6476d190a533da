// The pattern's core as a WebAssembly module for the web page: the raster painted into the
// module's memory, and where each text goes, read by the page's script. It imports nothing.
#include <cstddef>
#include <cstdint>

#include "pattern/layout.h"
#include "pattern/raster.h"
#include "pattern/resolution.h"
#include "pattern/texts.h"

#define WEB_EXPORT(name) extern "C" __attribute__((export_name(name)))

// One text as the page reads it: eight 32-bit words (pointers are 32-bit here).
struct WebText {
    PatternRect box;
    PatternFont font;
    PatternColor color;
    const char* text;  // NUL-terminated
};
static_assert(sizeof(WebText) == 8 * 4);

constexpr int kWebTexts = 4;

// The linker puts the end of the static data and the stack here; the pixels follow it.
extern "C" unsigned char __heap_base;

namespace {

WebText g_WebTexts[kWebTexts];
PatternRaster g_Raster;
std::uint32_t* g_Band;

constexpr std::uint64_t kPageBytes = 65536;
constexpr std::uint64_t kMemoryBytesMax = std::uint64_t{1} << 32;

// Grows the memory until it reaches end; false when it cannot.
bool ReserveMemory(std::uint64_t end) {
    const std::uint64_t have = __builtin_wasm_memory_size(0) * kPageBytes;
    if (end <= have) return true;
    if (end > kMemoryBytesMax) return false;
    const auto pages = static_cast<std::size_t>((end - have + kPageBytes - 1) / kPageBytes);
    return __builtin_wasm_memory_grow(0, pages) != static_cast<std::size_t>(-1);
}

}  // namespace

// Prepares the W x H pattern, its texts aside, for painting a band of up to bandRows rows at a
// time, as canvas ImageData bytes (red, green, blue, alpha); returns where the band's pixels go,
// or null when the memory cannot hold them.
WEB_EXPORT("PreparePattern") std::uint32_t* PreparePattern(std::uint32_t W, std::uint32_t H, std::uint32_t bandRows) {
    const auto start = (reinterpret_cast<std::uintptr_t>(&__heap_base) + 15) & ~std::uintptr_t{15};
    if (!ReserveMemory(start + std::uint64_t{W} * bandRows * 4)) return nullptr;
    g_Raster = PrepareRaster(W, H, kPixelFormatRgba);
    g_Band = reinterpret_cast<std::uint32_t*>(start);
    return g_Band;
}

// Paints rows firstRow .. firstRow + rowCount - 1 of the prepared pattern into the band.
WEB_EXPORT("PaintBand") void PaintBand(std::uint32_t firstRow, std::uint32_t rowCount) {
    PaintRasterRows(g_Raster, firstRow, rowCount, g_Band, g_Raster.width);
}

// The title, the label, the caption and the resolution, in the order they are drawn.
WEB_EXPORT("PlaceTexts") const WebText* PlaceTexts(std::uint32_t W, std::uint32_t H) {
    const PatternLayout layout = ComputePatternLayout(W, H);
    FormatResolution(W, H);
    g_WebTexts[0] = {layout.titleBox, layout.titleFont, kColorWhite, kTitleText};
    g_WebTexts[1] = {layout.labelBox, layout.labelFont, kColorWhite, kLabelText};
    g_WebTexts[2] = {layout.captionBox, layout.labelFont, kColorOrange, kCaptionText};
    g_WebTexts[3] = {layout.valueBox, layout.labelFont, kColorOrange, g_ResField};
    return g_WebTexts;
}
