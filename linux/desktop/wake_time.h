// Times at which the event loop wakes by itself, on SDL_GetTicks' clock: it waits for events with
// a timeout until then, so that no timer thread has to push an event into its queue.
#pragma once

#include <SDL.h>

struct WakeTime {
    bool set = false;
    Uint32 at = 0;
};

inline WakeTime WakeAt(Uint32 at) { return {true, at}; }
