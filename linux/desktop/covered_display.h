// The display the pattern covers, followed through SDL's numbering as displays come and go.
#pragma once

#include <SDL.h>

#include <string>

#include "wake_time.h"

struct CoveredDisplay {
    int index;         // SDL's
    std::string name;  // with place, what knows it again when SDL drops it and adds it back
    SDL_Point place;   // its top left on the desktop
    bool away = false;
    Uint32 awaySince = 0;
};

enum class DisplayState {
    Here,
    Away,  // SDL dropped it a moment ago
    Gone,  // taken away: nothing is left to show the pattern on
};

CoveredDisplay CoverDisplay(int index);

// Follows an event. Some servers (Xtigervnc) have SDL drop a display and add it back for a mere
// change of mode, so a display that goes has a moment to come back by the same name at the same
// place; Gone once it has not.
DisplayState FollowDisplay(const SDL_Event& event, CoveredDisplay& display);

// When a display SDL dropped has had its moment to come back; not set while the display is here.
WakeTime ComeBackTime(const CoveredDisplay& display);
