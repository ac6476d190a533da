// The console front end: the output found, the pattern painted into a dumb buffer, the keys'
// sources opened, then the buffer shown until one of them ends it or the output goes away. Every
// failure is said after the screen and the terminal are back as they were.
#include "console_pattern.h"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console_terminal.h"
#include "drm_output.h"
#include "export/font.h"
#include "export/picture.h"
#include "fatal_signals.h"
#include "hotplug_events.h"
#include "input_devices.h"
#include "linux/ddc/i2c_buses.h"
#include "linux/exit_status.h"
#include "linux/instance_lock.h"

namespace {

bool Named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// An exit code, and what went wrong when it is not 0.
int FindConsoleOutput(int displayNumber, DrmOutput& output, std::string& error) {
    int count = 0;
    switch (FindOutput(displayNumber, output, count, error)) {
    case OutputSearch::Found:
        return 0;
    case OutputSearch::TooFew:
        error = "no display " + std::to_string(displayNumber) + ": " + DisplayCount(count);
        return kExitUsage;
    case OutputSearch::Failed:
        break;
    }
    error = "cannot open a display: " + error;
    return kExitFailure;
}

// The signals that end the pattern, taken from a descriptor in place of their default action,
// which would leave the screen to the pattern; and the stop signals, only blocked: stopped, the
// program would keep the console, whose switch away would wait for it. They stay blocked: the
// program ends with the pattern, and a signal that came meanwhile asked for the same.
struct EndingSignals {
    int fd = -1;
    EndingSignals() = default;
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;
    ~EndingSignals() {
        if (fd >= 0) close(fd);
    }
};

bool CatchEndingSignals(EndingSignals& signals, std::string& error) {
    sigset_t set, blocked;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kConsoleSwitchSignal}) sigaddset(&set, number);
    blocked = set;
    for (const int number : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&blocked, number);
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0) signals.fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals.fd < 0) error = std::string("cannot catch signals: ") + std::strerror(errno);
    return signals.fd >= 0;
}

void PaintFrame(const DumbFrame& frame, const PatternFace& face) {
    const auto picture = PreparePicture(frame.width, frame.height, kPixelFormatXrgb, face);
    PaintPictureRows(*picture, 0, frame.height, frame.pixels, frame.stride);
}

// Waits until a key press, a click or a signal ends the pattern, the output goes away, or every
// key source is gone; false, saying why, when it cannot wait. A switch to another console goes
// ahead once the pattern has gone.
bool WaitForEnd(const DrmOutput& output, InputDevices& input, ConsoleTerminal& terminal, const EndingSignals& signals,
                const HotplugEvents& hotplug, std::string& error) {
    std::vector<pollfd> watched = {{signals.fd, POLLIN, 0}, {hotplug.fd, POLLIN, 0}};  // poll skips fd -1
    const std::size_t firstSource = watched.size();
    if (terminal.fd >= 0) watched.push_back({terminal.fd, POLLIN, 0});
    const std::size_t firstDevice = watched.size();
    for (const InputDevice& device : input.devices) watched.push_back({device.fd, POLLIN, 0});
    std::size_t sources = watched.size() - firstSource;
    while (sources > 0) {
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) continue;
            error = std::string("cannot wait for a key: ") + std::strerror(errno);
            return false;
        }
        if (watched[0].revents) {
            signalfd_siginfo signal{};
            if (read(signals.fd, &signal, sizeof signal) == sizeof signal &&
                signal.ssi_signo == static_cast<std::uint32_t>(kConsoleSwitchSignal))
                terminal.switchAsked = true;
            return true;
        }
        // Unplugged, it ends as on a desktop: with 0, the console put back.
        if (watched[1].revents && ReadHotplug(hotplug) && !OutputConnected(output)) return true;
        for (std::size_t i = firstSource; i < watched.size(); ++i) {
            if (!watched[i].revents || watched[i].fd < 0) continue;
            bool gone = false;
            if (i < firstDevice) {
                if (ReadTerminalKey(terminal, gone)) return true;
            } else {
                const InputRead read = ReadInputDevice(input.devices[i - firstDevice]);
                if (read == InputRead::Ends) return true;
                gone = read == InputRead::Gone;
            }
            if (gone) {
                watched[i].fd = -1;  // poll skips it from now on
                --sources;
            }
        }
    }
    return true;  // nothing is left that could end it: a kept pattern would be stuck
}

// The monitor on the output's connector, which sysfs names after the card and the connector.
ShownMonitor ConnectorMonitor(const DrmOutput& output) {
    ShownMonitor monitor;
    const std::string card = output.card.path.substr(output.card.path.rfind('/') + 1);
    monitor.connectorFolder = ConnectorFolder("/sys", card, output.connectorName);
    return monitor;
}

// Everything the pattern holds lives here, so that it is all put back before a failure is said.
int ShowOnOutput(int displayNumber, AutoSetup& adjust, std::string& error) {
    DrmOutput output;
    if (const int failed = FindConsoleOutput(displayNumber, output, error)) return failed;
    LockSocket lock;
    if (AcquireInstanceLock("console", displayNumber - 1, lock) == LockResult::HeldByAnother)
        return 0;  // the pattern already shows there
    if (adjust.wanted) StartAutoSetup(adjust, ConnectorMonitor(output));

    PatternFace face;
    if (!OpenPatternFace(face, error)) return kExitFailure;
    EndingSignals signals;
    if (!CatchEndingSignals(signals, error)) return kExitFailure;
    FatalSignals fatal;  // declared before everything it puts back
    if (!CatchFatalSignals(fatal, error)) return kExitFailure;
    InputDevices input;
    OpenInputDevices(input);
    ConsoleTerminal terminal;
    if (!OpenConsoleTerminal(terminal) && input.devices.empty()) {
        error = "no keyboard to end the pattern with: start it from the console's own terminal, or as a user who "
                "may read /dev/input (the input group)";
        return kExitFailure;
    }

    HotplugEvents hotplug;
    ListenForHotplug(hotplug);  // without, only the keys and signals end it

    // Declared after the terminal, so that the card is given up before the console is.
    DrmMaster master;
    if (!BecomeMaster(output.card, master, error)) return kExitFailure;
    DumbFrame frame;
    if (!MakeDumbFrame(output, frame, error)) return kExitFailure;
    PaintFrame(frame, face);
    if (!TakeConsoleTerminal(terminal, error)) return kExitFailure;
    ShownFrame shown;
    if (!ShowDumbFrame(output, frame, shown, error)) return kExitFailure;
    NoteFrameShown(adjust);
    StartReadingInput(input);
    ForgetTypedKeys(terminal);
    const bool ended = WaitForEnd(output, input, terminal, signals, hotplug, error);
    StopAutoSetup(adjust);  // while the pattern still shows
    return ended ? 0 : kExitFailure;
}

}  // namespace

bool OnConsole() {
    return !Named("SDL_VIDEODRIVER") && !Named("DISPLAY") && !Named("WAYLAND_DISPLAY") && !Named("WAYLAND_SOCKET");
}

int ShowConsolePattern(int displayNumber, AutoSetup& adjust) {
    std::string error;
    const int code = ShowOnOutput(displayNumber, adjust, error);
    return code ? Fail(code, error) : 0;
}

int ConsoleDisplaySize(int displayNumber, std::uint32_t& width, std::uint32_t& height, std::string& error) {
    DrmOutput output;
    if (const int failed = FindConsoleOutput(displayNumber, output, error)) return failed;
    width = output.mode.hdisplay;
    height = output.mode.vdisplay;
    return 0;
}
