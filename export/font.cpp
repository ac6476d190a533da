// Finding, sizing and rendering the pattern's font with fontconfig and FreeType.
#include "font.h"

#include <fontconfig/fontconfig.h>

#include FT_ADVANCES_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_RENDER_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

#include "pattern/printable.h"

namespace {

struct FcConfigDone {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FcPatternDone {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDone>;

constexpr char kFamily[] = "Times New Roman";

// a * b / c rounded to nearest, as Win32's MulDiv.
long MulDiv(long a, long b, long c) {
    return (a * b + c / 2) / c;
}

// The character cell in font units, which the Windows font mapper scales to the cell height:
// usWinAscent + usWinDescent. A face whose Windows metrics are zero has its other vertical
// metrics taken instead: FreeType's ascender and descender, from hhea or else OS/2's typographic
// ones.
void MeasureCell(FT_Face face, const TT_OS2& os2, PatternFace& measured) {
    measured.cellAscent = os2.usWinAscent;
    measured.cellDescent = os2.usWinDescent;
    if (measured.cellAscent + measured.cellDescent > 0) return;
    measured.cellAscent = face->ascender;
    measured.cellDescent = -long{face->descender};
}

// The lowercase letters and the space, weighted by how often they occur in English text, per
// thousand: the weights of xAvgCharWidth in OS/2 tables of versions 0 to 2.
constexpr struct {
    char c;
    int weight;
} kWidthWeights[] = {{'a', 64}, {'b', 14}, {'c', 27}, {'d', 35}, {'e', 100}, {'f', 20}, {'g', 14},
                     {'h', 42}, {'i', 63}, {'j', 3},  {'k', 6},  {'l', 35},  {'m', 20}, {'n', 56},
                     {'o', 56}, {'p', 17}, {'q', 4},  {'r', 49}, {'s', 56},  {'t', 71}, {'u', 31},
                     {'v', 10}, {'w', 18}, {'x', 3},  {'y', 18}, {'z', 2},   {' ', 166}};

// The average character width in font units, which the font mapper stretches to the width asked
// for. Windows takes it from Times New Roman's OS/2 table: 821 units of 2048, the weighted average
// of its lowercase advances as tables of versions 0 to 2 define xAvgCharWidth. The faces that
// stand in for it here have its advances but tables of later versions, whose xAvgCharWidth is the
// plain average of every glyph (Liberation Serif's: 1163), which would make the texts a quarter
// narrower than on Windows. So the average is worked out from the face's own advances by the
// old weights (Liberation Serif's give 821.8, truncated as the definition divides); a face that
// lacks one of those characters gives its table's value.
long AverageWidthOf(FT_Face face, const TT_OS2& os2) {
    long weighted = 0;
    for (const auto& [c, weight] : kWidthWeights) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<unsigned char>(c));
        FT_Fixed advance = 0;
        if (glyph == 0 || FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return os2.xAvgCharWidth;
        weighted += advance * weight;
    }
    return weighted / 1000;
}

// The file and face index of fontconfig's best match for the family.
bool MatchFace(std::string& path, int& index, std::string& error) {
    const std::unique_ptr<FcConfig, FcConfigDone> config(FcInitLoadConfigAndFonts());
    const FcPatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>(kFamily)));
    if (!config || !wanted) {
        error = "fontconfig cannot start";
        return false;
    }
    FcConfigSubstitute(config.get(), wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    const FcPatternPtr match(FcFontMatch(config.get(), wanted.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        error = std::string("fontconfig finds no font for ") + kFamily;
        return false;
    }
    path = reinterpret_cast<const char*>(file);
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return true;
}

// Writes spans of one row's coverage into a band of a glyph's mask.
struct SpanTarget {
    std::uint8_t* coverage;  // the band's first row
    std::int32_t width, rows;
    std::int32_t firstY;  // the band's first row, in the outline's pixels (y grows upwards)
};

void WriteSpans(int y, int count, const FT_Span* spans, void* user) {
    const auto& target = *static_cast<const SpanTarget*>(user);
    const std::int32_t row = target.firstY - y;
    if (row < 0 || row >= target.rows) return;
    std::uint8_t* line = target.coverage + static_cast<std::size_t>(row) * static_cast<std::size_t>(target.width);
    for (int i = 0; i < count; ++i) {
        const std::int32_t x = spans[i].x;
        if (x < 0 || x + spans[i].len > target.width) continue;
        std::memset(line + x, spans[i].coverage, spans[i].len);
    }
}

// FreeType's smooth rasteriser keeps the cells of a band of rows in a fixed pool, which one row of a
// glyph stretched very flat (the fonts of 65535x936) can overflow: it then renders nothing from
// that row on. The clip box is then rendered in halves of its columns, which give the same
// coverage: cells left of a clip box carry their cover into it.
void RenderClipped(FT_Library library, FT_Outline& outline, FT_Raster_Params& params) {
    if (FT_ERROR_BASE(FT_Outline_Render(library, &outline, &params)) != FT_Err_Raster_Overflow) return;
    const FT_BBox box = params.clip_box;
    if (box.xMax - box.xMin < 2) return;  // a column's row holds a few cells, never too many
    const FT_Pos middle = box.xMin + (box.xMax - box.xMin) / 2;
    params.clip_box.xMax = middle;
    RenderClipped(library, outline, params);
    params.clip_box = box;
    params.clip_box.xMin = middle;
    RenderClipped(library, outline, params);
    params.clip_box = box;
}

}  // namespace

bool OpenPatternFace(PatternFace& face, std::string& error) {
    std::string path;
    int index = 0;
    return MatchFace(path, index, error) && OpenFaceFile(face, path, index, error);
}

bool OpenFaceFile(PatternFace& face, const std::string& path, int index, std::string& error) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    face.library.reset(library);
    // Masks are rendered from outlines through FT_Outline_Render, which takes the current
    // renderer: the smooth one, as FT_Render_Glyph uses for FT_RENDER_MODE_NORMAL.
    auto* smooth = reinterpret_cast<FT_Renderer>(FT_Get_Module(library, "smooth"));
    if (!smooth || FT_Set_Renderer(library, smooth, 0, nullptr) != 0) {
        error = "FreeType has no smooth renderer";
        return false;
    }
    FT_Face opened = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &opened) != 0) {
        error = "FreeType cannot open " + Printable(path);
        return false;
    }
    face.face.reset(opened);
    if (!FT_Get_Sfnt_Table(opened, FT_SFNT_OS2) || !FT_IS_SCALABLE(opened)) {
        error = Printable(path) + " is not a scalable font with Windows metrics";
        return false;
    }
    const auto& os2 = *static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(opened, FT_SFNT_OS2));
    MeasureCell(opened, os2, face);
    if (face.cellAscent + face.cellDescent <= 0) {
        error = Printable(path) + " has no vertical metrics to size its texts by";
        return false;
    }
    face.averageWidth = AverageWidthOf(opened, os2);
    if (face.averageWidth <= 0) {
        error = Printable(path) + " has no character widths to size its texts by";
        return false;
    }
    return true;
}

bool SizePatternFace(const PatternFace& patternFace, const PatternFont& size, std::int32_t& ascent) {
    FT_Face face = patternFace.face.get();
    const long unitsPerEm = face->units_per_EM;
    if (size.height <= 0 || size.width <= 0) return false;

    // The cell scales to the height; the glyphs are hinted at that size and stretched across
    // until the average width comes out as asked.
    const long ppem = MulDiv(unitsPerEm, size.height, patternFace.cellAscent + patternFace.cellDescent);
    if (ppem <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return false;
    ascent = static_cast<std::int32_t>(MulDiv(patternFace.cellAscent, ppem, unitsPerEm));
    const double stretch = static_cast<double>(size.width) * static_cast<double>(unitsPerEm) /
                           (static_cast<double>(patternFace.averageWidth) * static_cast<double>(ppem));
    FT_Matrix matrix = {static_cast<FT_Fixed>(stretch * 65536.0 + 0.5), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);
    return true;
}

void LoadPatternOutlines(const PatternFace& patternFace, const PatternFont& size, PatternOutlines& outlines) {
    FT_Face face = patternFace.face.get();
    outlines = {};
    if (!SizePatternFace(patternFace, size, outlines.metrics.ascent)) return;

    FT_Matrix stretch;
    FT_Get_Transform(face, &stretch, nullptr);
    std::array<bool, kGlyphCodes> loaded{};
    for (const char* c = kPatternCharacters; *c; ++c) {
        const auto code = static_cast<unsigned char>(*c);
        if (loaded[code]) continue;
        loaded[code] = true;
        if (FT_Load_Char(face, code, kPatternLoadFlags) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            continue;
        // Loading placed the mask as FT_Render_Glyph places it.
        const FT_GlyphSlot slot = face->glyph;
        GlyphMask& glyph = outlines.metrics.glyphs[code];
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = static_cast<std::int32_t>(slot->bitmap.width);
        glyph.height = static_cast<std::int32_t>(slot->bitmap.rows);
        // GDI hints the glyph at its stretched width, so its advance is the design advance
        // scaled across and rounded once to whole pixels: not the advance hinted at the height
        // and then stretched, whose rounding would add up along a line.
        glyph.advance = static_cast<std::int32_t>((FT_MulFix(slot->linearHoriAdvance, stretch.xx) + 0x8000) >> 16);
        FT_Glyph outline = nullptr;
        if (FT_Get_Glyph(slot, &outline) != 0) continue;
        outlines.outlines[code].reset(outline);
        // Moved onto its mask as FT_Render_Glyph moves it before rasterising: FreeType's
        // rasteriser gives the same coverage only for the same coordinates.
        FT_Outline_Translate(&reinterpret_cast<FT_OutlineGlyph>(outline)->outline, -64 * FT_Pos{glyph.left},
                             64 * (FT_Pos{glyph.height} - glyph.top));
    }
    FT_Set_Transform(face, nullptr, nullptr);
}

GlyphSet RenderGlyphRows(const PatternFace& face, const PatternOutlines& outlines, const std::string& text,
                         std::int32_t baseline, std::int32_t firstRow, std::int32_t endRow) {
    GlyphSet rows;
    rows.ascent = outlines.metrics.ascent;
    rows.glyphs = outlines.metrics.glyphs;
    for (GlyphMask& glyph : rows.glyphs) glyph.height = 0;  // until rendered below

    // Where each glyph's rows lie, then the coverage of them all in one allocation, which a band of
    // large glyphs makes some megabytes long.
    std::array<bool, kGlyphCodes> done{};
    std::array<std::int32_t, kGlyphCodes> firstRows{};
    std::size_t size = 0;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code >= kGlyphCodes || done[code] || !outlines.outlines[code]) continue;
        done[code] = true;
        // The mask's rows that fall in the band: mask row r lies on screen row baseline - top + r.
        const GlyphMask& whole = outlines.metrics.glyphs[code];
        const std::int64_t maskTop = std::int64_t{baseline} - whole.top;
        const auto first = static_cast<std::int32_t>(std::clamp<std::int64_t>(firstRow - maskTop, 0, whole.height));
        const auto end = static_cast<std::int32_t>(std::clamp<std::int64_t>(endRow - maskTop, first, whole.height));
        GlyphMask& glyph = rows.glyphs[code];
        glyph.top = whole.top - first;
        glyph.height = end - first;
        glyph.offset = size;
        firstRows[code] = first;
        size += static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.height);
    }
    rows.coverage.assign(size, 0);

    for (std::size_t code = 0; code < kGlyphCodes; ++code) {
        const GlyphMask& glyph = rows.glyphs[code];
        if (!done[code] || glyph.height == 0 || glyph.width == 0) continue;
        // FreeType's smooth rasteriser over the outline, clipped to the band. Mask row r is the
        // moved outline's pixel row height - 1 - r.
        const GlyphMask& whole = outlines.metrics.glyphs[code];
        const std::int32_t first = firstRows[code], end = first + glyph.height;
        SpanTarget target = {rows.coverage.data() + glyph.offset, glyph.width, glyph.height,
                             whole.height - 1 - first};
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = WriteSpans;
        params.user = &target;
        params.clip_box = {0, whole.height - end, whole.width, whole.height - first};
        auto* outline = reinterpret_cast<FT_OutlineGlyph>(outlines.outlines[code].get());
        RenderClipped(face.library.get(), outline->outline, params);
    }
    return rows;
}
