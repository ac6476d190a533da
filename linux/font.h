// The pattern's font on Linux: fontconfig's best match for Times New Roman, sized as the Windows
// font mapper sizes a font asked for by cell height and average character width, its glyphs
// rendered by FreeType into coverage masks for pattern/text.h.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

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

// The face goes before the library it was opened with: members are destroyed in reverse order.
struct PatternFace {
    std::unique_ptr<FT_LibraryRec_, FtLibraryDone> library;
    std::unique_ptr<FT_FaceRec_, FtFaceDone> face;
};

// Finds and opens the face; on failure says why in error.
bool OpenPatternFace(PatternFace& face, std::string& error);

// The glyphs of kPatternCharacters at the given cell height and average character width.
GlyphSet RenderPatternGlyphs(const PatternFace& face, const PatternFont& size);
