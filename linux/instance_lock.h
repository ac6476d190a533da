// One pattern per display: the lock a running pattern holds on its display.
#pragma once

#include <string>

// A socket descriptor, closed when its owner goes.
struct LockSocket {
    int fd = -1;
    LockSocket() = default;
    LockSocket(const LockSocket&) = delete;
    LockSocket& operator=(const LockSocket&) = delete;
    ~LockSocket();
};

enum class LockResult {
    Acquired,        // ours until the process ends
    HeldByAnother,   // a pattern of this user shows on this display
    Unavailable,     // taken by someone else, or no socket to be had: show the pattern unlocked
};

// server names the display server, as its clients reach it; display is the display's index.
LockResult AcquireInstanceLock(const std::string& server, int display, LockSocket& lock);

// The display server the video driver talks to: the X display, the Wayland socket, or the
// driver's own name (the console's).
std::string DisplayServerName(const char* videoDriver);
