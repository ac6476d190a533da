// Raw keys from the controlling terminal; on a virtual console also no autorepeat (DECARM) and
// graphics mode (KDSETMODE), which the console's own tools and display servers use.
#include "console_terminal.h"

#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

constexpr char kRepeatOff[] = "\033[?8l";
constexpr char kRepeatOn[] = "\033[?8h";
constexpr char kPrintScreen = '\x1c';

// What PutBackTakenTerminal puts back: set before anything is taken, cleared once it is put back.
std::atomic<const ConsoleTerminal*> g_taken{nullptr};
static_assert(decltype(g_taken)::is_always_lock_free);

void Write(int fd, const char* text) {
    const ssize_t written = write(fd, text, std::strlen(text));
    (void)written;  // a console takes its escapes whole; nothing to do if it did not
}

// A virtual console is one whose keyboard mode can be read; it gets keys while it shows.
bool IsVirtualConsole(int fd, bool& onScreen) {
    int mode = 0;
    if (ioctl(fd, KDGKBMODE, &mode) != 0) return false;
    dev_t device = 0;
    vt_stat state{};
    onScreen = ioctl(fd, TIOCGDEV, &device) == 0 && ioctl(fd, VT_GETSTATE, &state) == 0 &&
               minor(device) == state.v_active;
    return true;
}

// Only calls that a signal handler may make.
void PutBack(const ConsoleTerminal& terminal) {
    const int fd = terminal.fd;
    if (terminal.savedMode >= 0) ioctl(fd, KDSETMODE, terminal.savedMode);
    if (terminal.switchingTaken) {
        if (terminal.switchAsked) ioctl(fd, VT_RELDISP, 1);
        ioctl(fd, VT_SETMODE, &terminal.savedSwitching);
    }
    if (terminal.taken) {
        if (terminal.virtualConsole) Write(fd, kRepeatOn);
        tcflush(fd, TCIFLUSH);  // the rest of a key's bytes must not reach the shell
        tcsetattr(fd, TCSANOW, &terminal.saved);
    }
}

}  // namespace

ConsoleTerminal::~ConsoleTerminal() {
    if (fd < 0) return;
    PutBack(*this);
    g_taken = nullptr;
    close(fd);
}

void PutBackTakenTerminal() {
    if (const ConsoleTerminal* terminal = g_taken) PutBack(*terminal);
}

bool OpenConsoleTerminal(ConsoleTerminal& terminal) {
    terminal.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal.fd < 0) return false;
    bool onScreen = false;
    terminal.virtualConsole = IsVirtualConsole(terminal.fd, onScreen);
    // A background job's reads would stop it; a console not on the screen gets no keys.
    if (tcgetpgrp(terminal.fd) != getpgrp() || (terminal.virtualConsole && !onScreen)) {
        close(terminal.fd);
        terminal.fd = -1;
        return false;
    }
    return true;
}

// Each thing is marked to be put back before it is changed: a signal may come between the two.
bool TakeConsoleTerminal(ConsoleTerminal& terminal, std::string& error) {
    if (terminal.fd < 0) return true;
    g_taken = &terminal;
    if (tcgetattr(terminal.fd, &terminal.saved) != 0) {
        error = std::string("cannot read the terminal's settings: ") + std::strerror(errno);
        return false;
    }
    termios raw = terminal.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    terminal.taken = true;
    if (tcsetattr(terminal.fd, TCSANOW, &raw) != 0) {
        error = std::string("cannot set the terminal to read keys: ") + std::strerror(errno);
        return false;
    }
    if (!terminal.virtualConsole) return true;
    Write(terminal.fd, kRepeatOff);
    int mode = KD_TEXT;
    if (ioctl(terminal.fd, KDGETMODE, &mode) == 0) terminal.savedMode = mode;
    if (terminal.savedMode < 0 || ioctl(terminal.fd, KDSETMODE, KD_GRAPHICS) != 0) {
        error = std::string("cannot set the console to graphics: ") + std::strerror(errno);
        return false;
    }
    vt_mode switching{};
    if (ioctl(terminal.fd, VT_GETMODE, &terminal.savedSwitching) != 0) {
        error = std::string("cannot read how the console switches: ") + std::strerror(errno);
        return false;
    }
    switching.mode = VT_PROCESS;
    switching.relsig = kConsoleSwitchSignal;
    switching.acqsig = kConsoleSwitchSignal;
    terminal.switchingTaken = true;
    if (ioctl(terminal.fd, VT_SETMODE, &switching) != 0) {
        error = std::string("cannot take the console's switching: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void ForgetTypedKeys(const ConsoleTerminal& terminal) {
    if (terminal.fd >= 0) tcflush(terminal.fd, TCIFLUSH);
}

bool ReadTerminalKey(const ConsoleTerminal& terminal, bool& gone) {
    char bytes[64];
    const ssize_t got = read(terminal.fd, bytes, sizeof bytes);
    gone = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
    // The console's keymaps send PrintScreen as FS (Ctrl+backslash), which is kept as PrintScreen is.
    for (ssize_t i = 0; i < got; ++i)
        if (bytes[i] != kPrintScreen) return true;
    return false;
}
