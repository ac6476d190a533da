// The pattern's font on Linux: fontconfig's best match for Times New Roman, sized as the Windows
// font mapper sizes a font asked for by cell height and average character width, its glyphs kept
// as FreeType outlines and rendered into coverage masks for pattern/text.h, a band of rows at a
// time.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "pattern/layout.h"
#include "pattern/text.h"

struct FtLibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FtFaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FtGlyphDone {
    void operator()(FT_Glyph glyph) const { FT_Done_Glyph(glyph); }
};

// The face goes before the library it was opened with: members are destroyed in reverse order.
struct PatternFace {
    std::unique_ptr<FT_LibraryRec_, FtLibraryDone> library;
    std::unique_ptr<FT_FaceRec_, FtFaceDone> face;
    // What the Windows font mapper sizes a face by, in font units: the character cell above and
    // below the baseline, and the average character width.
    long cellAscent = 0, cellDescent = 0, averageWidth = 0;
};

// Finds and opens the face; on failure says why in error.
bool OpenPatternFace(PatternFace& face, std::string& error);

// Opens the face at index in the font file, refusing one the texts cannot be sized by.
bool OpenFaceFile(PatternFace& face, const std::string& path, int index, std::string& error);

// Sets the face to a cell height and average character width, the glyphs stretched across to
// it, and gives the ascent; false when the size is too small for any glyph. The transform stays
// set until LoadPatternOutlines resets it.
bool SizePatternFace(const PatternFace& face, const PatternFont& size, std::int32_t& ascent);

// How the glyphs are loaded: outlines at every size, even where the font carries bitmaps for some.
constexpr FT_Int32 kPatternLoadFlags = FT_LOAD_NO_BITMAP;

// The characters of kPatternCharacters at one cell height and average character width, as
// outlines hinted and stretched for that size. Masks are rendered from them for any rows, so the
// memory they take grows with the outlines' points, not with the size of the glyphs.
struct PatternOutlines {
    GlyphSet metrics;  // the ascent, each glyph's advance and its mask's place and size; no coverage
    std::array<std::unique_ptr<FT_GlyphRec_, FtGlyphDone>, kGlyphCodes> outlines;  // null: nothing to draw
};

void LoadPatternOutlines(const PatternFace& face, const PatternFont& size, PatternOutlines& outlines);

// The masks of the text's characters cut to the rows firstRow .. endRow - 1 of a screen where the
// text's baseline lies on row baseline: each row's coverage exactly as FreeType's own rendering of
// the whole glyph gives it (where that rendering succeeds: it fails for glyphs stretched very flat,
// whose rows are all rendered here), the rows outside left out.
GlyphSet RenderGlyphRows(const PatternFace& face, const PatternOutlines& outlines, const std::string& text,
                         std::int32_t baseline, std::int32_t firstRow, std::int32_t endRow);
