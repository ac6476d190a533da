// Ticks through SDL's timers, whose thread pushes the event into the queue the loop waits on.
#include "ticks.h"

namespace {

Uint32 TickEvent() {
    static const Uint32 type = SDL_RegisterEvents(1);
    return type;
}

Uint32 PushTick(Uint32, void*) {
    SDL_Event event{};
    event.type = TickEvent();
    SDL_PushEvent(&event);
    return 0;  // once
}

}  // namespace

bool AskTick(Uint32 milliseconds) {
    return TickEvent() != static_cast<Uint32>(-1) && SDL_AddTimer(milliseconds, PushTick, nullptr) != 0;
}
