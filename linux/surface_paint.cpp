// The raster, then the texts over it, into the window surface; surfaces that are not 32 bits a
// pixel get the pattern through a 32-bit buffer.
#include "surface_paint.h"

#include <vector>

#include "pattern/raster.h"

namespace {

// The surface's own channel positions let a 32-bit surface be painted in place, with no conversion
// afterwards.
PixelFormat FormatOf(const SDL_PixelFormat& format) {
    return {format.Rshift, format.Gshift, format.Bshift, format.Amask};
}

// Each font is compared by itself: going from 1920x1080 to 1930x1080 keeps both sets, as the title
// stays 36 by 32 and the label 41 by 27. The face is not compared, so one cache must stay with one
// face.
void PreparePatternGlyphs(const PatternFace& face, const PatternLayout& layout, PatternGlyphs& glyphs) {
    if (!(glyphs.titleSize == layout.titleFont)) {
        glyphs.title = RenderPatternGlyphs(face, layout.titleFont);
        glyphs.titleSize = layout.titleFont;
    }
    if (!(glyphs.labelSize == layout.labelFont)) {
        glyphs.label = RenderPatternGlyphs(face, layout.labelFont);
        glyphs.labelSize = layout.labelFont;
    }
}

// The stride counts pixels, not bytes.
void PaintPixels(std::uint32_t W, std::uint32_t H, const PixelFormat& format, const PatternGlyphs& glyphs,
                 std::uint32_t* pixels, std::size_t stride) {
    PaintRasterRows(PrepareRaster(W, H, format), 0, H, pixels, stride);
    PaintTextRows(PlacePatternTexts(W, H, glyphs.title, glyphs.label), format, 0, H, pixels, stride);
}

}  // namespace

bool PaintWindow(SDL_Window* window, const PatternFace& face, PatternGlyphs& glyphs) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    // Sizes must be positive before the casts below, where a negative one would become huge.
    if (!surface || surface->w != width || surface->h != height || width <= 0 || height <= 0) return false;

    const auto W = static_cast<std::uint32_t>(width), H = static_cast<std::uint32_t>(height);
    PreparePatternGlyphs(face, ComputePatternLayout(W, H), glyphs);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return false;
    if (surface->format->BytesPerPixel == 4) {
        // SDL gives the pitch in bytes, and rows may be padded, so the stride comes from it rather
        // than from W.
        PaintPixels(W, H, FormatOf(*surface->format), glyphs, static_cast<std::uint32_t*>(surface->pixels),
                    static_cast<std::size_t>(surface->pitch) / 4);
    } else {
        std::vector<std::uint32_t> pixels(std::size_t{W} * H);
        PaintPixels(W, H, kPixelFormatXrgb, glyphs, pixels.data(), W);
        // SDL's RGB888 is 32 bits a pixel with an unused top byte, matching the buffer's format
        // and its row length of width * 4.
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4, surface->format->format,
                          surface->pixels, surface->pitch);
    }
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return SDL_UpdateWindowSurface(window) == 0;
}
