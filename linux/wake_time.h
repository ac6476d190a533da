// Times at which the event loop wakes by itself, on SDL_GetTicks' clock. The loop waits with a
// timeout rather than having a timer thread push an event: SDL wakes a waiting X11 window by
// sending it an event from that thread, which a window destroyed meanwhile turns into an X error
// that ends the process.
#pragma once

#include <SDL.h>

struct WakeTime {
    bool set = false;
    Uint32 at = 0;
};

inline WakeTime WakeAt(Uint32 at) { return {true, at}; }
