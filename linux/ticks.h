// Events that come after a while, to wake the event loop when nothing else would.
#pragma once

#include <SDL.h>

// The type of the tick events.
Uint32 TickEvent();

// Asks for one tick event after the given time; false when SDL cannot make one.
bool AskTick(Uint32 milliseconds);
