// A console for the system tests where there is none: put before libdrm with LD_PRELOAD, it
// answers the program's libdrm calls for one card with one connected 1024x768 output, and the
// virtual console's ioctls on whatever terminal the program runs on. Every change to what the
// card and the console show is appended to the file TAVREL_CONSOLE_LOG, a line each:
//   master 1|0               the program became, or stopped being, the card's master
//   crtc FB                  the CRTC scans out frame buffer FB (1 is the text console's)
//   mode text|graphics       KDSETMODE
//   switching auto|process   VT_SETMODE
//   released                 VT_RELDISP, a switch let go
//   waiting 1                poll: the program waits for its keys
// TAVREL_CONSOLE_DEV names a folder that stands for /dev: its dri/ and input/ are listed and
// opened in place of /dev/dri and /dev/input (dri/card0, an empty file, is the card; its frame
// buffers are mapped from it). TAVREL_CONSOLE_FAULT asks for a fault (a read of address 0) in one
// of the program's threads other than the main one, once the program waits for its keys and a
// file TAVREL_CONSOLE_LOG.fault is there:
//   ddc-link      in the auto setup's, as it reads the connector's DDC link (--auto-adjust)
//   lock-answer   in the instance lock's, as it takes a connection to the lock
#undef _FILE_OFFSET_BITS  // open and open64 are each defined here under their own name
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <linux/vt.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xf86drm.h>
#include <xf86drmMode.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t kConnector = 31, kEncoder = 32, kCrtc = 33;
constexpr std::uint32_t kConsoleFb = 1, kPatternFb = 2, kHandle = 7;

int g_log = -1;
std::atomic<bool> g_waiting{false};  // the pattern shows, and the program waits for its keys
bool g_master = false;
std::uint32_t g_shownFb = kConsoleFb;
int g_consoleMode = KD_TEXT;
vt_mode g_switching = {VT_AUTO, 0, 0, 0, 0};

// Written with write() alone: the program's signal handlers come here too.
void Log(const char* what, const char* value) {
    char line[64];
    std::size_t length = 0;
    for (const char* part : {what, " ", value, "\n"})
        for (; *part && length < sizeof line; ++part) line[length++] = *part;
    if (g_log >= 0 && write(g_log, line, length) < 0) _exit(99);
}

void LogNumber(const char* what, std::uint32_t value) {
    char digits[16];
    int at = sizeof digits - 1;
    digits[at] = '\0';
    do digits[--at] = static_cast<char>('0' + value % 10);
    while ((value /= 10) && at > 0);
    Log(what, digits + at);
}

__attribute__((constructor)) void OpenLog() {
    if (const char* path = std::getenv("TAVREL_CONSOLE_LOG"))
        g_log = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// A path under /dev/dri or /dev/input, moved into TAVREL_CONSOLE_DEV; else the path itself.
std::string Moved(const char* path) {
    const char* dev = std::getenv("TAVREL_CONSOLE_DEV");
    for (const char* folder : {"/dev/dri", "/dev/input"}) {
        const std::size_t length = std::strlen(folder);
        if (dev && std::strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0'))
            return std::string(dev) + (path + 4);
    }
    return path;
}

// Where the fault is asked for: once its time has come, a read of address 0, which no compiler
// can tell is one.
void FaultIfAsked(const char* fault) {
    static volatile std::uintptr_t nowhere = 0;
    const char* asked = std::getenv("TAVREL_CONSOLE_FAULT");
    const char* log = std::getenv("TAVREL_CONSOLE_LOG");
    if (!asked || !log || std::strcmp(asked, fault) != 0) return;
    const std::string now = std::string(log) + ".fault";
    while (!g_waiting || access(now.c_str(), F_OK) != 0) usleep(10000);
    static_cast<void>(*reinterpret_cast<volatile int*>(nowhere));
}

bool EndsWith(const char* text, const char* end) {
    const std::size_t length = std::strlen(text), endLength = std::strlen(end);
    return length >= endLength && std::strcmp(text + length - endLength, end) == 0;
}

drmModeModeInfo Mode() {
    drmModeModeInfo mode{};
    mode.clock = 65000;
    mode.hdisplay = 1024;
    mode.hsync_start = 1048;
    mode.hsync_end = 1184;
    mode.htotal = 1344;
    mode.vdisplay = 768;
    mode.vsync_start = 771;
    mode.vsync_end = 777;
    mode.vtotal = 806;
    mode.vrefresh = 60;
    mode.type = DRM_MODE_TYPE_PREFERRED | DRM_MODE_TYPE_DRIVER;
    std::strcpy(mode.name, "1024x768");
    return mode;
}

bool SetCrtc(std::uint32_t crtc, std::uint32_t fb) {
    if (!g_master || crtc != kCrtc) {
        errno = g_master ? EINVAL : EACCES;
        return false;
    }
    g_shownFb = fb;
    LogNumber("crtc", fb);
    return true;
}

bool DropMaster() {
    if (!g_master) {
        errno = EINVAL;
        return false;
    }
    g_master = false;
    Log("master", "0");
    return true;
}

// The console's answers; false for a request that is not the console's.
bool ConsoleIoctl(unsigned long request, void* argument, int& result) {
    result = 0;
    switch (request) {
    case KDGKBMODE:
        *static_cast<int*>(argument) = K_UNICODE;
        return true;
    case TIOCGDEV:
        *static_cast<unsigned*>(argument) = (4u << 8) | 1u;  // tty1
        return true;
    case VT_GETSTATE:
        static_cast<vt_stat*>(argument)->v_active = 1;
        return true;
    case KDGETMODE:
        *static_cast<int*>(argument) = g_consoleMode;
        return true;
    case KDSETMODE:
        g_consoleMode = static_cast<int>(reinterpret_cast<long>(argument));
        Log("mode", g_consoleMode == KD_TEXT ? "text" : "graphics");
        return true;
    case VT_GETMODE:
        *static_cast<vt_mode*>(argument) = g_switching;
        return true;
    case VT_SETMODE:
        g_switching = *static_cast<const vt_mode*>(argument);
        Log("switching", g_switching.mode == VT_AUTO ? "auto" : "process");
        return true;
    case VT_RELDISP:
        Log("released", "1");
        return true;
    case DRM_IOCTL_MODE_SETCRTC: {
        const auto* crtc = static_cast<const drm_mode_crtc*>(argument);
        if (!SetCrtc(crtc->crtc_id, crtc->fb_id)) result = -1;
        return true;
    }
    case DRM_IOCTL_DROP_MASTER:
        if (!DropMaster()) result = -1;
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, Moved(path).c_str(), flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list rest;
    va_start(rest, flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(rest, mode_t) : 0;
    va_end(rest);
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, Moved(path).c_str(), flags | O_LARGEFILE, mode));
}

DIR* opendir(const char* path) {
    return reinterpret_cast<DIR* (*)(const char*)>(dlsym(RTLD_NEXT, "opendir"))(Moved(path).c_str());
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list rest;
    va_start(rest, request);
    void* argument = va_arg(rest, void*);
    va_end(rest);
    int result = 0;
    if (ConsoleIoctl(request, argument, result)) return result;
    return static_cast<int>(syscall(SYS_ioctl, fd, request, argument));
}

int poll(pollfd* watched, nfds_t count, int timeout) {
    Log("waiting", "1");
    g_waiting = true;
    return reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"))(watched, count, timeout);
}

ssize_t readlink(const char* path, char* target, size_t size) noexcept {
    if (EndsWith(path, "/ddc")) FaultIfAsked("ddc-link");
    return reinterpret_cast<ssize_t (*)(const char*, char*, size_t)>(dlsym(RTLD_NEXT, "readlink"))(path, target, size);
}

int accept4(int fd, sockaddr* address, socklen_t* length, int flags) {
    using Accept = int (*)(int, sockaddr*, socklen_t*, int);
    const int connection = reinterpret_cast<Accept>(dlsym(RTLD_NEXT, "accept4"))(fd, address, length, flags);
    if (connection >= 0) FaultIfAsked("lock-answer");
    return connection;
}

int drmIsMaster(int) {
    return g_master;
}

int drmSetMaster(int) {
    g_master = true;
    Log("master", "1");
    return 0;
}

int drmDropMaster(int) {
    return DropMaster() ? 0 : -1;
}

drmModeResPtr drmModeGetResources(int) {
    static std::uint32_t crtcs[] = {kCrtc}, connectors[] = {kConnector}, encoders[] = {kEncoder};
    static drmModeRes resources = {0, nullptr, 1, crtcs, 1, connectors, 1, encoders, 1, 4096, 1, 4096};
    return &resources;
}

void drmModeFreeResources(drmModeResPtr) {}

drmModeConnectorPtr drmModeGetConnector(int, std::uint32_t id) {
    static drmModeModeInfo modes[] = {Mode()};
    static std::uint32_t encoders[] = {kEncoder};
    static drmModeConnector connector = {kConnector, kEncoder, DRM_MODE_CONNECTOR_VGA, 1, DRM_MODE_CONNECTED, 300,
                                         230, DRM_MODE_SUBPIXEL_UNKNOWN, 1, modes, 0, nullptr, nullptr, 1, encoders};
    if (id != kConnector) return errno = ENOENT, nullptr;
    return &connector;
}

drmModeConnectorPtr drmModeGetConnectorCurrent(int fd, std::uint32_t id) {
    return drmModeGetConnector(fd, id);
}

void drmModeFreeConnector(drmModeConnectorPtr) {}

drmModeEncoderPtr drmModeGetEncoder(int, std::uint32_t id) {
    static drmModeEncoder encoder = {kEncoder, DRM_MODE_ENCODER_DAC, kCrtc, 1, 0};
    if (id != kEncoder) return errno = ENOENT, nullptr;
    return &encoder;
}

void drmModeFreeEncoder(drmModeEncoderPtr) {}

drmModeCrtcPtr drmModeGetCrtc(int, std::uint32_t id) {
    if (id != kCrtc) return errno = ENOENT, nullptr;
    auto* crtc = static_cast<drmModeCrtcPtr>(std::calloc(1, sizeof(drmModeCrtc)));
    *crtc = {kCrtc, g_shownFb, 0, 0, 1024, 768, 1, Mode(), 256};
    return crtc;
}

void drmModeFreeCrtc(drmModeCrtcPtr crtc) {
    std::free(crtc);
}

int drmModeCreateDumbBuffer(int fd, std::uint32_t width, std::uint32_t height, std::uint32_t bpp, std::uint32_t,
                            std::uint32_t* handle, std::uint32_t* pitch, std::uint64_t* size) {
    *pitch = width * bpp / 8;
    *size = static_cast<std::uint64_t>(*pitch) * height;
    *handle = kHandle;
    return ftruncate(fd, static_cast<off_t>(*size));
}

int drmModeDestroyDumbBuffer(int, std::uint32_t) {
    return 0;
}

int drmModeMapDumbBuffer(int, std::uint32_t, std::uint64_t* offset) {
    *offset = 0;
    return 0;
}

int drmModeAddFB(int, std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t, std::uint32_t, std::uint32_t,
                 std::uint32_t* fb) {
    *fb = kPatternFb;
    return 0;
}

int drmModeRmFB(int, std::uint32_t) {
    return 0;
}

int drmModeSetCrtc(int, std::uint32_t crtc, std::uint32_t fb, std::uint32_t, std::uint32_t, std::uint32_t*, int,
                   drmModeModeInfoPtr) {
    return SetCrtc(crtc, fb) ? 0 : -1;
}

}  // extern "C"
