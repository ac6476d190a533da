// Finding, sizing and rendering the pattern's font with fontconfig and FreeType.
#include "font.h"

#include <fontconfig/fontconfig.h>

#include FT_TRUETYPE_TABLES_H

#include <cstring>

namespace {

struct FcConfigDone {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct FcPatternDone {
    void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using FcPatternPtr = std::unique_ptr<FcPattern, FcPatternDone>;

// Read by FcNameParse, in whose syntax a hyphen or a colon would end the family name.
constexpr char kFamily[] = "Times New Roman";

// a * b / c rounded to nearest, as Win32's MulDiv.
long MulDiv(long a, long b, long c) {
    // Adding half of c before the truncating division rounds to nearest, for values that are not
    // negative: 2048 * 110 / 2200 is 102.4 and gives 102.
    return (a * b + c / 2) / c;
}

// The file and face index of fontconfig's best match for the family.
bool MatchFace(std::string& path, int& index, std::string& error) {
    const std::unique_ptr<FcConfig, FcConfigDone> config(FcInitLoadConfigAndFonts());
    const FcPatternPtr wanted(FcNameParse(reinterpret_cast<const FcChar8*>(kFamily)));
    if (!config || !wanted) {
        error = "fontconfig cannot start";
        return false;
    }
    // Both substitutions must come before the match: the first applies the configuration's rules,
    // such as aliases for a family not installed, the second fills in what the pattern leaves
    // unset. The match may therefore be of another family, which is accepted.
    FcConfigSubstitute(config.get(), wanted.get(), FcMatchPattern);
    FcDefaultSubstitute(wanted.get());
    FcResult result = FcResultNoMatch;
    const FcPatternPtr match(FcFontMatch(config.get(), wanted.get(), &result));
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        error = std::string("fontconfig finds no font for ") + kFamily;
        return false;
    }
    // The string belongs to the match, so it is copied before the match is destroyed.
    path = reinterpret_cast<const char*>(file);
    // The index picks a face in a file that holds several; without one, the first is taken.
    if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
    return true;
}

// Appends the rendered glyph's coverage to the set.
void AddGlyph(GlyphSet& glyphs, unsigned char code, FT_GlyphSlot slot) {
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphMask& glyph = glyphs.glyphs[code];
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = static_cast<std::int32_t>(bitmap.width);
    glyph.height = static_cast<std::int32_t>(bitmap.rows);
    // The stretched advance, in 64ths of a pixel, rounded up to whole pixels as GDI does.
    glyph.advance = static_cast<std::int32_t>((slot->advance.x + 63) >> 6);
    // Taken before the rows are appended, so it is where they start. It is an index, not a
    // pointer, because the vector may move as it grows.
    glyph.offset = glyphs.coverage.size();
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
        // Rows in FreeType's bitmap lie pitch bytes apart, which may be more than the width; the
        // set keeps them packed, width bytes each. The cast keeps the product with the signed
        // pitch signed.
        const unsigned char* from = bitmap.buffer + static_cast<long>(row) * bitmap.pitch;
        glyphs.coverage.insert(glyphs.coverage.end(), from, from + bitmap.width);
    }
}

}  // namespace

bool OpenPatternFace(PatternFace& face, std::string& error) {
    std::string path;
    int index = 0;
    if (!MatchFace(path, index, error)) return false;

    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        error = "FreeType cannot start";
        return false;
    }
    // Owned from here on, so that the failures below leave nothing to free by hand.
    face.library.reset(library);
    FT_Face opened = nullptr;
    if (FT_New_Face(library, path.c_str(), index, &opened) != 0) {
        error = "FreeType cannot open " + path;
        return false;
    }
    face.face.reset(opened);
    // RenderPatternGlyphs reads the OS/2 table without testing for null and scales to any size, so
    // a face lacking either is refused here.
    if (!FT_Get_Sfnt_Table(opened, FT_SFNT_OS2) || !FT_IS_SCALABLE(opened)) {
        error = path + " is not a scalable font with Windows metrics";
        return false;
    }
    return true;
}

GlyphSet RenderPatternGlyphs(const PatternFace& patternFace, const PatternFont& size) {
    FT_Face face = patternFace.face.get();
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const long unitsPerEm = face->units_per_EM;
    GlyphSet glyphs;
    if (size.height <= 0 || size.width <= 0 || os2->xAvgCharWidth <= 0) return glyphs;

    // The cell, usWinAscent + usWinDescent, scales to the height; the glyphs are hinted at
    // that size and stretched across until the average width comes out as asked.
    const long ppem = MulDiv(unitsPerEm, size.height, long{os2->usWinAscent} + os2->usWinDescent);
    // With 2048 units per em, an ascent of 1800, a descent of 400 and a height of 110, ppem is 102
    // and the ascent below 90.
    if (ppem <= 0 || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(ppem)) != 0) return glyphs;
    glyphs.ascent = static_cast<std::int32_t>(MulDiv(os2->usWinAscent, ppem, unitsPerEm));
    const double stretch = static_cast<double>(size.width) * static_cast<double>(unitsPerEm) /
                           (static_cast<double>(os2->xAvgCharWidth) * static_cast<double>(ppem));
    // FreeType's matrix is in 16.16 fixed point: a stretch of 1.5 becomes 98304, and 0x10000
    // leaves the height as it is.
    FT_Matrix matrix = {static_cast<FT_Fixed>(stretch * 65536.0 + 0.5), 0, 0, 0x10000};
    FT_Set_Transform(face, &matrix, nullptr);

    for (const char* c = kPatternCharacters; *c; ++c) {
        const auto code = static_cast<unsigned char>(*c);
        // A second copy would only add its coverage again. The advance is tested too, since a
        // space has no width.
        if (glyphs.glyphs[code].advance != 0 || glyphs.glyphs[code].width != 0) continue;  // done already
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) continue;
        // Normal mode gives one byte of coverage per pixel, which AddGlyph's row copy counts on.
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        AddGlyph(glyphs, code, face->glyph);
    }
    // The transform stays with the face, which outlives this call, so it is cleared for the next
    // use.
    FT_Set_Transform(face, nullptr, nullptr);
    return glyphs;
}
