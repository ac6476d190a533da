// One pattern per display: the lock a running pattern holds on its display.
#pragma once

#include <string>
#include <thread>

// A socket descriptor, closed when its owner goes, and the thread that answers on it.
struct LockSocket {
    int fd = -1;
    std::thread answering;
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

// An X display's name as one local server is named however it is reached: ":0" for ":0.1",
// "unix:0" and "localhost:0".
std::string XServerName(const std::string& display);
