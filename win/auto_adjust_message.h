// What came of --auto-adjust, said to a person who may never see a terminal: where the monitor
// could not be asked or did not finish, one message box once the pattern has gone, saying why in
// a sentence and what to do; nothing where it worked.
#pragma once

#include "auto_adjust.h"

// The longest text, its null included.
constexpr int kAutoAdjustMessageSize = 1024;  // wsprintfA's own limit

// The box's text for a final state into text; false where there is nothing to say. several:
// more than one monitor shows the pattern (clone mode).
bool AutoAdjustMessage(AutoAdjustState outcome, bool several, char (&text)[kAutoAdjustMessageSize]);

// Shows the box for the request's outcome, once StopAutoAdjust has returned, if there is one to
// show; before it, beforeShowing (to clear what would stand beside it). Returns when it is closed.
void SayAutoAdjustOutcome(void (*beforeShowing)());
