// The event loop of the pattern window.
#include "event_loop.h"

#include "held_keys.h"
#include "kept_keys.h"
#include "surface_paint.h"

namespace {

// A key press ends the pattern unless it repeats, is a key held since before it showed, or is one
// of the keys kept for other uses.
bool KeyEndsPattern(const SDL_KeyboardEvent& key, HeldKeys& held) {
    const bool heldPress = IsHeldKeyPress(held);
    return !key.repeat && !heldPress && !KeepsPattern(key.keysym.scancode);
}

bool EndsPattern(const SDL_Event& event, HeldKeys& held) {
    switch (event.type) {
    case SDL_QUIT:
        return true;
    case SDL_KEYDOWN:
        return KeyEndsPattern(event.key, held);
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
    HeldKeys held;
    WatchHeldKeys(window, held);
    std::unique_ptr<PatternPicture> picture;
    PaintWindow(window, face, picture);
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_SYSWMEVENT) NoteSystemEvent(event, held);
        if (EndsPattern(event, held)) return 0;
        if (NeedsPaint(event)) PaintWindow(window, face, picture);
    }
    return 0;
}
