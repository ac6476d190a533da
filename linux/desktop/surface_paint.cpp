// The pattern's picture painted as one band into the window surface; surfaces that are not 32
// bits a pixel get it through a 32-bit buffer.
#include "surface_paint.h"

#include <vector>

namespace {

PixelFormat FormatOf(const SDL_PixelFormat& format) {
    return {format.Rshift, format.Gshift, format.Bshift, format.Amask};
}

// The reference points into picture and lasts only until the next call that replaces it. The face
// is not compared, so a new face alone does not have the picture made again.
const PatternPicture& PictureFor(std::uint32_t W, std::uint32_t H, const PixelFormat& format, const PatternFace& face,
                                 std::unique_ptr<PatternPicture>& picture) {
    if (!picture || picture->width != W || picture->height != H || !(picture->format == format))
        picture = PreparePicture(W, H, format, face);
    return *picture;
}

bool Failed(const std::string& why, std::string& error) {
    error = why;
    return false;
}

std::string SizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

bool PaintWindow(SDL_Window* window, const PatternFace& face, std::unique_ptr<PatternPicture>& picture,
                 std::string& error) {
    // Fetched anew for each paint, since SDL drops the old surface when the window's size changes.
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    int width = 0, height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    if (!surface) return Failed(SDL_GetError(), error);
    // Mid-resize the two sizes can differ. Requiring them equal and above zero also makes the
    // casts to unsigned below exact.
    if (surface->w != width || surface->h != height || width <= 0 || height <= 0)
        return Failed("its surface is " + SizeText(surface->w, surface->h) + " pixels, the window " +
                          SizeText(width, height),
                      error);
    // From here on, every way out has to unlock a surface that was locked.
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return Failed(SDL_GetError(), error);

    const auto W = static_cast<std::uint32_t>(width), H = static_cast<std::uint32_t>(height);
    if (surface->format->BytesPerPixel == 4) {
        // pitch counts bytes and may include padding, while the stride is in pixels: a pitch of
        // 5504 gives 1376, even for a window 1366 wide.
        PaintPictureRows(PictureFor(W, H, FormatOf(*surface->format), face, picture), 0, H,
                         static_cast<std::uint32_t*>(surface->pixels), static_cast<std::size_t>(surface->pitch) / 4);
    } else {
        std::vector<std::uint32_t> pixels(std::size_t{W} * H);
        PaintPictureRows(PictureFor(W, H, kPixelFormatXrgb, face, picture), 0, H, pixels.data(), W);
        // SDL's RGB888 is 32 bits a pixel with the top byte unused, so it matches the buffer's
        // Xrgb layout and its rows of width * 4 bytes.
        if (SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, pixels.data(), width * 4,
                              surface->format->format, surface->pixels, surface->pitch) != 0) {
            if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
            return Failed(SDL_GetError(), error);
        }
    }
    // Unlocked before the update, as SDL is not to copy from a surface still locked.
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    return SDL_UpdateWindowSurface(window) == 0 || Failed(SDL_GetError(), error);
}
