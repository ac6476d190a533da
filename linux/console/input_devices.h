// The keyboards and mice of /dev/input, read directly where this user may (root, or the input
// group): on the console their presses end the pattern, as SDL's events do on a desktop. They are
// this program's alone while it reads them (grabbed), so that no key reaches the console too: not
// its shell or login prompt, not its switch to another console. The kernel lets them go with the
// descriptors, however the process ends.
#pragma once

#include <linux/input.h>

#include <array>
#include <vector>

struct InputDevice {
    int fd = -1;
    std::array<unsigned char, (KEY_CNT + 7) / 8> held{};  // keys down, by evdev code
    bool dropped = false;  // events were lost: those up to the next report are partial
};

// The devices' descriptors, closed when their owner goes.
struct InputDevices {
    std::vector<InputDevice> devices;
    InputDevices() = default;
    InputDevices(const InputDevices&) = delete;
    InputDevices& operator=(const InputDevices&) = delete;
    ~InputDevices();
};

// Opens and grabs every event device with keys or buttons that this user may read and no other
// program has grabbed; none is no error.
void OpenInputDevices(InputDevices& devices);

// From now on: drops the events queued so far and takes the keys down now as held, so that a key
// held down from before ends the pattern only once it is released and pressed again.
void StartReadingInput(InputDevices& devices);

enum class InputRead { Nothing, Ends, Gone };

// Reads what the device has: Ends for a key press (not a modifier or PrintScreen) or a left or
// right click; Gone when the device went away.
InputRead ReadInputDevice(InputDevice& device);
