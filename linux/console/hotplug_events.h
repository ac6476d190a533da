// The kernel's device events (uevents), listened to for the cards': an output plugged or unplugged,
// a card gone. The desktop hears of its display going away from SDL; the console from these.
#pragma once

// The socket the events come on, closed when its owner goes.
struct HotplugEvents {
    int fd = -1;
    HotplugEvents() = default;
    HotplugEvents(const HotplugEvents&) = delete;
    HotplugEvents& operator=(const HotplugEvents&) = delete;
    ~HotplugEvents();
};

// Listens from now on; false where the system sends this process no device events, so that only
// the keys and signals can end the pattern.
bool ListenForHotplug(HotplugEvents& events);

// Reads the events waiting: whether one may have changed a card's outputs (one of a card, or
// events that were lost).
bool ReadHotplug(const HotplugEvents& events);
