// Events that come after a while, to wake the event loop when nothing else would.
#pragma once

#include <SDL.h>

// Asks for one event of a type of the program's own after the given time; false when SDL cannot
// make one. The loop needs only to wake: the event means nothing else.
bool AskTick(Uint32 milliseconds);
