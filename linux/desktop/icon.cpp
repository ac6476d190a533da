// The icon's pixels come from res/make_icon.py at build time, drawn as the Windows icon is.
#include "icon.h"

#include <memory>

#include "app_icon_pixels.h"

namespace {

struct SdlSurfaceDone {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

}  // namespace

void SetAppIcon(SDL_Window* window) {
    // SDL only reads the pixels, and copies them before this returns.
    const std::unique_ptr<SDL_Surface, SdlSurfaceDone> icon(SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint32_t*>(kAppIconPixels), kAppIconSize, kAppIconSize, 32, kAppIconSize * 4,
        SDL_PIXELFORMAT_ARGB8888));
    if (icon) SDL_SetWindowIcon(window, icon.get());
}
