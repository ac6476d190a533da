// X errors that SDL's X11 driver leaves to Xlib's default handler, which ends the process with 1.
#pragma once

// Lets an event sent to a window that no longer exists pass without ending the program; every
// other error goes on to the handler that was there before. Call once SDL's X11 driver is open.
void PassEventsSentToGoneWindows();
