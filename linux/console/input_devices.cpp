// Reading key presses and clicks from evdev devices, with the key state the kernel keeps.
#include "input_devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "linux/kept_keys.h"

InputDevices::~InputDevices() {
    for (const InputDevice& device : devices) close(device.fd);
}

namespace {

constexpr char kInputFolder[] = "/dev/input";

bool Bit(const unsigned char* bits, unsigned bit) {
    return (bits[bit / 8] >> (bit % 8)) & 1;
}

void SetBit(unsigned char* bits, unsigned bit, bool on) {
    const auto mask = static_cast<unsigned char>(1u << (bit % 8));
    bits[bit / 8] = static_cast<unsigned char>(on ? bits[bit / 8] | mask : bits[bit / 8] & ~mask);
}

bool HasKeys(int fd) {
    unsigned char types[(EV_MAX + 8) / 8] = {};
    return ioctl(fd, EVIOCGBIT(0, sizeof types), types) >= 0 && Bit(types, EV_KEY);
}

// A keyboard's keys (the kernel numbers them below the buttons and again above them), less the
// kept ones; of the buttons, the left and right mouse buttons only.
bool EndsPattern(unsigned code) {
    if (code == BTN_LEFT || code == BTN_RIGHT) return true;
    const bool key = code < BTN_MISC || (code >= KEY_OK && code < BTN_DPAD_UP) ||
                     (code > BTN_DPAD_RIGHT && code < BTN_TRIGGER_HAPPY);
    return key && !KeepsPattern(code);
}

void ReadHeldKeys(InputDevice& device) {
    device.held.fill(0);
    ioctl(device.fd, EVIOCGKEY(sizeof device.held), device.held.data());
}

}  // namespace

void OpenInputDevices(InputDevices& devices) {
    DIR* folder = opendir(kInputFolder);
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        if (std::strncmp(entry->d_name, "event", 5) != 0) continue;
        const std::string path = std::string(kInputFolder) + "/" + entry->d_name;
        const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;  // not this user's to read
        // Grabbed, its events come here alone; one that another program has grabbed sends none here.
        if (HasKeys(fd) && ioctl(fd, EVIOCGRAB, 1) == 0)
            devices.devices.push_back({fd, {}, false});
        else
            close(fd);
    }
    closedir(folder);
}

void StartReadingInput(InputDevices& devices) {
    for (InputDevice& device : devices.devices) {
        input_event events[64];
        while (read(device.fd, events, sizeof events) > 0) {
        }
        ReadHeldKeys(device);
        device.dropped = false;
    }
}

InputRead ReadInputDevice(InputDevice& device) {
    input_event events[64];
    const ssize_t got = read(device.fd, events, sizeof events);
    if (got < 0) return errno == EAGAIN || errno == EINTR ? InputRead::Nothing : InputRead::Gone;
    if (got == 0) return InputRead::Gone;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got) / sizeof events[0]; ++i) {
        const input_event& event = events[i];
        if (event.type == EV_SYN && event.code == SYN_DROPPED) {
            device.dropped = true;
        } else if (device.dropped) {
            // The kernel's own state after the loss; a press lost with it counts as held.
            if (event.type == EV_SYN && event.code == SYN_REPORT) {
                ReadHeldKeys(device);
                device.dropped = false;
            }
        } else if (event.type == EV_KEY && event.code < KEY_CNT && event.value != 2) {
            const bool wasHeld = Bit(device.held.data(), event.code);
            SetBit(device.held.data(), event.code, event.value == 1);
            if (event.value == 1 && !wasHeld && EndsPattern(event.code)) return InputRead::Ends;
        }
    }
    return InputRead::Nothing;
}
