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

// Whether the driver is SDL's Wayland client.
bool IsWayland();
