// The event loop of the pattern window.
#include "event_loop.h"

#include "covered_display.h"
#include "held_keys.h"
#include "linux/exit_status.h"
#include "linux/kept_keys.h"
#include "window_painter.h"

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

// SDL 2.26 crashes destroying a window when no display is left to it: then the process ends at
// once, and the display server takes the window away; the auto setup's helper is ended first.
void EndIfNoDisplayIsLeft(AutoSetup& adjust) {
    if (SDL_GetNumVideoDisplays() != 0) return;
    StopAutoSetup(adjust);
    EndAtOnce(0);
}

// Waits for the next event, or until wake when it is set; event is then left empty (of type
// SDL_FIRSTEVENT, which nothing acts on). False when SDL cannot wait.
bool WaitForEvent(SDL_Event& event, WakeTime wake) {
    event = SDL_Event{};
    if (!wake.set) return SDL_WaitEvent(&event) == 1;
    const Sint32 left = static_cast<Sint32>(wake.at - SDL_GetTicks());
    // 0 is a timeout or a failure alike; a failure then has the loop wake at most until its
    // deadlines pass, and the untimed wait after them reports it.
    SDL_WaitEventTimeout(&event, left > 0 ? left : 0);
    return true;
}

// While the display is away no paint is tried, so only its return is waited for.
WakeTime NextWake(const WindowPainter& painter, const CoveredDisplay& covered) {
    return covered.away ? ComeBackTime(covered) : RetryTime(painter);
}

// Paints, and tells the auto setup when the window takes the pattern.
bool PaintShown(WindowPainter& painter, AutoSetup& adjust, std::string& error) {
    if (!Paint(painter, error)) return false;
    if (!painter.failing) NoteFrameShown(adjust);
    return true;
}

}  // namespace

bool RunEventLoop(SDL_Window* window, int display, const PatternFace& face, AutoSetup& adjust, std::string& error) {
    HeldKeys held;
    WatchHeldKeys(window, held);
    CoveredDisplay covered = CoverDisplay(display);
    WindowPainter painter{window, face, nullptr};
    if (!PaintShown(painter, adjust, error)) return false;
    SDL_Event event;
    while (WaitForEvent(event, NextWake(painter, covered))) {
        if (event.type == SDL_SYSWMEVENT) NoteSystemEvent(event, held);
        if (EndsPattern(event, held)) return true;
        const bool wasAway = covered.away;
        switch (FollowDisplay(event, covered)) {
        case DisplayState::Gone:
            EndIfNoDisplayIsLeft(adjust);
            return true;
        case DisplayState::Away:
            NoteFrameGone(adjust);  // the monitor shows no pattern meanwhile
            continue;               // whatever the window shows now is on no display of its own
        case DisplayState::Here:
            break;
        }
        // A failed paint is tried again on any event; a display that came back is painted anew.
        if ((NeedsPaint(event) || painter.failing || wasAway) && !PaintShown(painter, adjust, error)) return false;
    }
    error = std::string("cannot wait for events: ") + SDL_GetError();
    return false;
}
