// Following the covered display by SDL's display events, which number displays by their place in
// SDL's list: a display that goes moves every later one down, and a new one comes last.
#include "covered_display.h"

namespace {

constexpr Uint32 kComeBackMilliseconds = 500;

std::string NameOf(int index) {
    const char* name = SDL_GetDisplayName(index);
    return name ? name : "";
}

SDL_Point PlaceOf(int index) {
    SDL_Rect bounds{};
    SDL_GetDisplayBounds(index, &bounds);
    return {bounds.x, bounds.y};
}

// SDL's index of the display of that name at that place, or -1.
int FindAgain(const CoveredDisplay& display) {
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        const SDL_Point place = PlaceOf(i);
        if (NameOf(i) == display.name && place.x == display.place.x && place.y == display.place.y) return i;
    }
    return -1;
}

}  // namespace

CoveredDisplay CoverDisplay(int index) {
    return {index, NameOf(index), PlaceOf(index)};
}

DisplayState FollowDisplay(const SDL_Event& event, CoveredDisplay& display) {
    if (!display.away && event.type == SDL_DISPLAYEVENT && event.display.event == SDL_DISPLAYEVENT_DISCONNECTED) {
        const int dropped = static_cast<int>(event.display.display);
        if (dropped < display.index) {
            --display.index;
        } else if (dropped == display.index) {
            display.away = true;
            display.awaySince = SDL_GetTicks();
        }
    }
    if (!display.away) {
        if (event.type == SDL_DISPLAYEVENT || event.type == SDL_WINDOWEVENT) display.place = PlaceOf(display.index);
        return DisplayState::Here;
    }
    if (const int index = FindAgain(display); index >= 0) {
        display.index = index;
        display.away = false;
        return DisplayState::Here;
    }
    return SDL_GetTicks() - display.awaySince >= kComeBackMilliseconds ? DisplayState::Gone : DisplayState::Away;
}

WakeTime ComeBackTime(const CoveredDisplay& display) {
    return display.away ? WakeAt(display.awaySince + kComeBackMilliseconds) : WakeTime{};
}
