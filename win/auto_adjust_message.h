// What came of --auto-adjust, said to a person who may never see a terminal: where the monitor
// could not be asked or did not finish, one message box once the pattern has gone, saying why in
// a sentence and what to do; nothing where it worked.
#pragma once

// Shows the box for the request's outcome, once StopAutoAdjust has returned, if there is one to
// show; before it, beforeShowing (to clear what would stand beside it). Returns when it is closed.
void SayAutoAdjustOutcome(void (*beforeShowing)());
