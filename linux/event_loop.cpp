// The event loop of the pattern window.
#include "event_loop.h"

#include "surface_paint.h"

namespace {

bool EndsPattern(const SDL_Event& event) {
    switch (event.type) {
    case SDL_QUIT:
    case SDL_KEYDOWN:
        return true;
    case SDL_MOUSEBUTTONDOWN:
        return event.button.button == SDL_BUTTON_LEFT || event.button.button == SDL_BUTTON_RIGHT;
    }
    return false;
}

// Whatever may have left the window's pixels or size other than the pattern's.
bool NeedsPaint(const SDL_Event& event) {
    if (event.type != SDL_WINDOWEVENT) return event.type == SDL_DISPLAYEVENT;
    switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
        return true;
    }
    return false;
}

}  // namespace

int RunEventLoop(SDL_Window* window, const PatternFace& face) {
    std::unique_ptr<PatternPicture> picture;
    PaintWindow(window, face, picture);
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (EndsPattern(event)) return 0;
        if (NeedsPaint(event)) PaintWindow(window, face, picture);
    }
    return 0;
}
