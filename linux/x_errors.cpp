// SDL 2.26 wakes a window waiting for events by sending it an event through a second connection of
// its own, and does so each time an X event ends the wait, even from the waiting thread. The wake-up
// sent for the key that ends the pattern can reach the server after the window is destroyed; the
// BadWindow it earns is read when SDL closes that connection on the way out, where Xlib's default
// handler turned a key press into exit code 1. An event sent to a window that is gone (a wake-up,
// or an answer to a client that has left) harms nothing.
#include "x_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

XErrorHandler g_nextHandler = nullptr;

int PassSendEventToGoneWindow(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return g_nextHandler ? g_nextHandler(display, error) : 0;
}

}  // namespace

void PassEventsSentToGoneWindows() {
    if (!g_nextHandler) g_nextHandler = XSetErrorHandler(PassSendEventToGoneWindow);
}
