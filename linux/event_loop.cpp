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

// The window's painting. A paint that cannot be made, as while the window's surface is not yet
// its size, is tried again on the next event, and soon even when none comes.
struct Painter {
    SDL_Window* window;
    const PatternFace& face;
    std::unique_ptr<PatternPicture> picture;
    bool failing = false;  // the window does not show the pattern
    Uint32 failingSince = 0;
    bool retryAsked = false;
    Uint32 retryEvent = 0;
};

constexpr Uint32 kRetryMilliseconds = 50;
constexpr Uint32 kGiveUpMilliseconds = 3000;

Uint32 PushRetry(Uint32, void* painter) {
    SDL_Event event{};
    event.type = static_cast<Painter*>(painter)->retryEvent;
    SDL_PushEvent(&event);
    return 0;  // once
}

// False, saying why in error, once painting has failed for too long to wait on.
bool Paint(Painter& painter, std::string& error) {
    std::string reason;
    if (PaintWindow(painter.window, painter.face, painter.picture, reason)) {
        painter.failing = false;
        return true;
    }
    const Uint32 now = SDL_GetTicks();
    if (!painter.failing) painter.failingSince = now;
    painter.failing = true;
    if (now - painter.failingSince >= kGiveUpMilliseconds) {
        error = "cannot paint the window: " + reason;
        return false;
    }
    if (!painter.retryAsked && painter.retryEvent != static_cast<Uint32>(-1))
        painter.retryAsked = SDL_AddTimer(kRetryMilliseconds, PushRetry, &painter) != 0;
    return true;
}

}  // namespace

bool RunEventLoop(SDL_Window* window, const PatternFace& face, std::string& error) {
    HeldKeys held;
    WatchHeldKeys(window, held);
    Painter painter{window, face, nullptr, false, 0, false, SDL_RegisterEvents(1)};
    if (!Paint(painter, error)) return false;
    SDL_Event event;
    while (SDL_WaitEvent(&event)) {
        if (event.type == SDL_SYSWMEVENT) NoteSystemEvent(event, held);
        if (event.type == painter.retryEvent) painter.retryAsked = false;
        if (EndsPattern(event, held)) return true;
        if ((NeedsPaint(event) || painter.failing) && !Paint(painter, error)) return false;
    }
    error = std::string("cannot wait for events: ") + SDL_GetError();
    return false;
}
