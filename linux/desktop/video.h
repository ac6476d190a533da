// SDL's video subsystem, opened on a real display and set up for exact pixels from the CPU.
#pragma once

#include <string>

// Quits SDL when it goes.
struct SdlVideo {
    bool open = false;
    SdlVideo() = default;
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
    ~SdlVideo();
};

// Opens the video subsystem on a display; on failure says why, in SDL's words, in error.
bool OpenVideo(SdlVideo& video, std::string& error);

// Whether the driver is SDL's Wayland client, or its X11 one.
bool IsWayland();
bool IsX11();

// The display in front of the person, SDL's index: on X11 the one that holds the mouse pointer
// (where a menu was just opened); elsewhere the first, as Wayland tells no pointer's place and SDL
// lets no compositor choose.
int DisplayInFront();
