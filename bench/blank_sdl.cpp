// The yardstick for the Linux program's start-up: its window, made the same way with the same
// hints, filled once with one colour and shown; closed by a key press or a click. No instance
// lock, no font, no pattern.
#include <SDL.h>

#include <cstdio>
#include <string>

#include "linux/desktop/pattern_window.h"
#include "linux/desktop/video.h"

namespace {

void Fill(SDL_Window* window) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x80, 0x80, 0x80));
    SDL_UpdateWindowSurface(window);
}

}  // namespace

int main() {
    SdlVideo video;
    std::string error;
    if (!OpenVideo(video, error)) {
        std::fprintf(stderr, "blank_sdl: %s\n", error.c_str());
        return 1;
    }
    const SdlWindowPtr window = CreatePatternWindow(0, error);
    if (!window) return 1;
    Fill(window.get());
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_QUIT || event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN) break;
        if (event.type == SDL_WINDOWEVENT) Fill(window.get());
    }
    return 0;
}
