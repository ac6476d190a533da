// The console's outputs through libdrm, as a display server finds them: the connected
// connectors of every card in /dev/dri, each with the CRTC that drives it and its current mode;
// one dumb buffer shown on it, and the CRTC as it was put back.
#pragma once

#include <xf86drmMode.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A card's descriptor, closed when its owner goes.
struct DrmCard {
    int fd = -1;
    std::string path;
    DrmCard() = default;
    DrmCard(const DrmCard&) = delete;
    DrmCard& operator=(const DrmCard&) = delete;
    ~DrmCard();
};

struct DrmOutput {
    DrmCard card;
    std::uint32_t connectorId = 0;
    std::string connectorName;  // as the kernel names it in sysfs: HDMI-A-1
    std::uint32_t crtcId = 0;
    drmModeModeInfo mode{};  // the CRTC's mode where it drives the connector, else the preferred one
};

enum class OutputSearch { Found, TooFew, Failed };

// The connected output that the user counts as number (1 is the first), over the cards in their
// order. TooFew: count says how many there are; Failed: error says why none could be found.
OutputSearch FindOutput(int number, DrmOutput& output, int& count, std::string& error);

// Whether the output is still there: false once its connector is found disconnected, or it or its
// card has gone. Probes the connector, as the card's master may: some drivers (virtio-gpu) send
// the hotplug event and leave the connector's state to be found again by whoever shows on it.
bool OutputConnected(const DrmOutput& output);

// The program as the card's master, which only the master may set a mode; given up when its owner
// goes, so that whatever takes the console next (a desktop on another console) can take the card.
// The held master is also given up by PutBackTakenCard.
struct DrmMaster {
    int fd = -1;
    DrmMaster() = default;
    DrmMaster(const DrmMaster&) = delete;
    DrmMaster& operator=(const DrmMaster&) = delete;
    ~DrmMaster();
};

// False, with the reason in error, while another program is the card's master.
bool BecomeMaster(const DrmCard& card, DrmMaster& master, std::string& error);

// One XRGB8888 buffer of the mode's size, mapped; destroyed when its owner goes.
struct DumbFrame {
    int fd = -1;
    std::uint32_t handle = 0, fbId = 0;
    std::uint32_t width = 0, height = 0;
    std::size_t stride = 0;  // in pixels
    std::uint32_t* pixels = nullptr;
    std::size_t size = 0;
    DumbFrame() = default;
    DumbFrame(const DumbFrame&) = delete;
    DumbFrame& operator=(const DumbFrame&) = delete;
    ~DumbFrame();
};

bool MakeDumbFrame(const DrmOutput& output, DumbFrame& frame, std::string& error);

// The CRTC as it was before the frame was shown on it, set back when its owner goes, or by
// PutBackTakenCard.
struct ShownFrame {
    int fd = -1;
    std::uint32_t connectorId = 0;
    drm_mode_crtc saved{};  // the request that sets it back, made before the frame is shown
    ShownFrame() = default;
    ShownFrame(const ShownFrame&) = delete;
    ShownFrame& operator=(const ShownFrame&) = delete;
    ~ShownFrame();
};

// Sets the output's CRTC to scan the frame out in the output's mode.
bool ShowDumbFrame(const DrmOutput& output, const DumbFrame& frame, ShownFrame& shown, std::string& error);

// Sets the CRTC shown on now back and gives the card up, where the owners above have not yet; only
// what a signal handler may do (an ioctl each), for a signal that ends the process at once.
void PutBackTakenCard();
