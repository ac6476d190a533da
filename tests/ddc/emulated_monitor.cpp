// Monitors on I2C buses that no machine here has, for the system tests: put before ddcutil with
// LD_PRELOAD, it serves /dev/i2c-N as the kernel's i2c-dev would, with a monitor on it answering
// as DDC/CI says. TAVREL_EMULATED_MONITORS names a folder; a file i2c-N.monitor there puts a
// monitor on bus N:
//   edid HEX            its EDID, read at 0x50
//   capabilities HEX    its capabilities string's bytes, whatever they are, read in fragments at 0x37
//   answers 0           nothing answers at 0x37 (DDC/CI off in its menu); 1 by default
//   busy-ms MS          how long 0x1E reads 1 after 1 is written to it; 1000 by default
//   stall-ms MS         how long each read at 0x37 takes meanwhile, as a monitor that holds the
//                       bus while it adjusts; 0 by default
// Every message a monitor receives at 0x37 is a line of i2c-N.log: the CLOCK_MONOTONIC time in
// nanoseconds, the process, the bytes in hex, and "rejected" when its checksum is wrong.
// The device node must exist (a character device of major 89 without the driver): opening it
// checks the caller's rights as the kernel does, and what the driver would answer comes from here.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

constexpr unsigned kEdidAddress = 0x50;
constexpr unsigned kDdcAddress = 0x37;
constexpr unsigned char kHostToMonitor = 0x6E;  // the write address of 0x37, which the checksums start from
constexpr unsigned char kMonitorToHost = 0x50;  // the address a virtual host reads the replies as
constexpr unsigned char kMonitorSource = 0x6E;
constexpr unsigned char kHostSource = 0x51;
constexpr unsigned kAutoSetup = 0x1E;

struct Monitor {
    Bytes edid;
    std::string capabilities;
    bool answers = true;
    long busyMs = 1000;
    long stallMs = 0;
};

struct OpenBus {
    int bus = 0;
    unsigned address = 0;
    unsigned edidOffset = 0;
    Bytes reply;  // what the monitor gives the next read at 0x37
};

std::recursive_mutex g_lock;  // the streams below close their files through close()
std::map<int, OpenBus> g_open;  // by descriptor

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

std::string Folder() {
    const char* folder = std::getenv("TAVREL_EMULATED_MONITORS");
    return folder ? folder : "";
}

std::string BusFile(int bus, const char* suffix) {
    return Folder() + "/i2c-" + std::to_string(bus) + suffix;
}

// The bus of /dev/i2c-N, or -1.
int BusOfPath(const char* path) {
    int bus = -1, end = 0;
    if (!path || std::sscanf(path, "/dev/i2c-%d%n", &bus, &end) != 1 || path[end] != '\0') return -1;
    return bus;
}

Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

bool ReadMonitor(int bus, Monitor& monitor) {
    std::ifstream file(BusFile(bus, ".monitor"));
    if (!file) return false;
    std::string line;
    while (std::getline(file, line)) {
        const std::size_t space = line.find(' ');
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "edid") monitor.edid = FromHex(value);
        if (key == "capabilities") {
            const Bytes bytes = FromHex(value);
            monitor.capabilities.assign(bytes.begin(), bytes.end());
        }
        if (key == "answers") monitor.answers = value != "0";
        if (key == "busy-ms") monitor.busyMs = std::stol(value);
        if (key == "stall-ms") monitor.stallMs = std::stol(value);
    }
    return true;
}

long long Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void Log(int bus, const unsigned char* data, std::size_t length, const char* note) {
    std::ostringstream line;
    line << Now() << ' ' << getpid() << ' ';
    char hex[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", data[i]);
        line << (i ? " " : "") << hex;
    }
    line << note << '\n';
    const std::string text = line.str();
    const int fd = Real<int (*)(const char*, int, ...)>("open")(BusFile(bus, ".log").c_str(),
                                                                O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, text.data(), text.size()) < 0) {}
    Real<int (*)(int)>("close")(fd);
}

// When 0x1E was last set to 1, kept in a file as each ddcutil run is a process of its own.
long long AutoSetupStart(int bus) {
    std::ifstream file(BusFile(bus, ".state"));
    long long start = 0;
    return file >> start ? start : 0;
}

void StartAutoSetup(int bus) {
    std::ofstream(BusFile(bus, ".state")) << Now() << '\n';
}

// The feature codes the capabilities string lists in vcp(...), values in parentheses skipped.
bool Lists(const std::string& capabilities, unsigned code) {
    const std::size_t start = capabilities.find("vcp(");
    if (start == std::string::npos) return false;
    int depth = 0;
    std::istringstream words;
    std::string top;
    for (std::size_t i = start + 4; i < capabilities.size(); ++i) {
        const char c = capabilities[i];
        if (c == '(') ++depth;
        else if (c == ')' && depth-- == 0) break;
        else if (depth == 0) top += c;
    }
    std::istringstream codes(top);
    std::string word;
    while (codes >> word)
        if (std::strtoul(word.c_str(), nullptr, 16) == code) return true;
    return false;
}

bool Adjusting(const Monitor& monitor, int bus) {
    const long long start = AutoSetupStart(bus);
    return start && Now() - start < monitor.busyMs * 1000000LL;
}

// A reply from the monitor: source, length, data, and the checksum from the virtual host address.
Bytes Reply(const Bytes& data) {
    Bytes reply = {kMonitorSource, static_cast<unsigned char>(0x80 | data.size())};
    reply.insert(reply.end(), data.begin(), data.end());
    unsigned char check = kMonitorToHost;
    for (const unsigned char byte : reply) check ^= byte;
    reply.push_back(check);
    return reply;
}

Bytes VcpReply(const Monitor& monitor, int bus, unsigned code) {
    unsigned maximum = 0, current = 0;
    if (code == kAutoSetup) {
        maximum = 1;
        current = Adjusting(monitor, bus) ? 1 : 0;
    } else if (code == 0x10) {  // brightness
        maximum = 100;
        current = 50;
    } else if (code == 0xDF) {  // VCP version 2.1
        maximum = 0;
        current = 0x0201;
    }
    const unsigned char result = Lists(monitor.capabilities, code) ? 0x00 : 0x01;
    return Reply({0x02, result, static_cast<unsigned char>(code), 0x00, static_cast<unsigned char>(maximum >> 8),
                  static_cast<unsigned char>(maximum), static_cast<unsigned char>(current >> 8),
                  static_cast<unsigned char>(current)});
}

Bytes CapabilitiesReply(const Monitor& monitor, unsigned offset) {
    Bytes data = {0xE3, static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset)};
    for (std::size_t i = offset; i < monitor.capabilities.size() && i < offset + 32u; ++i)
        data.push_back(static_cast<unsigned char>(monitor.capabilities[i]));
    return Reply(data);
}

// A message from the host at 0x37: checked, logged, and answered in bus.reply.
void Receive(OpenBus& open, const Monitor& monitor, const unsigned char* data, std::size_t length) {
    unsigned char check = kHostToMonitor;
    for (std::size_t i = 0; i + 1 < length; ++i) check ^= data[i];
    const std::size_t body = length >= 2 ? data[1] & 0x7F : 0;
    const bool valid = length >= 3 && data[0] == kHostSource && (data[1] & 0x80) && body + 3 == length &&
                       check == data[length - 1];
    Log(open.bus, data, length, valid ? "" : " rejected");
    open.reply = Reply({});  // the null message: nothing to say
    if (!valid) return;
    const unsigned char* command = data + 2;
    if (command[0] == 0x01 && body == 2) open.reply = VcpReply(monitor, open.bus, command[1]);
    if (command[0] == 0x03 && body == 4 && command[1] == kAutoSetup && command[3] == 1) StartAutoSetup(open.bus);
    if (command[0] == 0xF3 && body == 3) open.reply = CapabilitiesReply(monitor, command[1] << 8 | command[2]);
}

// One transfer to or from the monitor; false, with errno, where nothing acknowledges it.
bool Transfer(OpenBus& open, unsigned address, bool reading, unsigned char* data, std::size_t length) {
    Monitor monitor;
    if (!ReadMonitor(open.bus, monitor)) return errno = ENXIO, false;
    if (address == kEdidAddress && !monitor.edid.empty()) {
        if (!reading) {
            if (length > 0) open.edidOffset = data[0];
            return true;
        }
        for (std::size_t i = 0; i < length; ++i) data[i] = monitor.edid[(open.edidOffset + i) % monitor.edid.size()];
        return true;
    }
    if (address != kDdcAddress || !monitor.answers) return errno = ENXIO, false;
    if (!reading) {
        Receive(open, monitor, data, length);
        return true;
    }
    if (monitor.stallMs > 0 && Adjusting(monitor, open.bus)) usleep(static_cast<useconds_t>(monitor.stallMs * 1000));
    for (std::size_t i = 0; i < length; ++i) data[i] = i < open.reply.size() ? open.reply[i] : 0x00;
    open.reply.clear();
    return true;
}

OpenBus* Find(int fd) {
    const auto found = g_open.find(fd);
    return found == g_open.end() ? nullptr : &found->second;
}

// The descriptor an open of path gives: the real one, or where the driver is missing and a
// monitor is there, a stand-in that the calls below recognise.
int Opened(const char* path, int fd) {
    const int bus = BusOfPath(path);
    if (bus < 0 || (fd < 0 && errno != ENXIO && errno != ENODEV)) return fd;
    Monitor monitor;
    if (!ReadMonitor(bus, monitor)) return fd;
    // A descriptor of the node itself, which opens without the driver and names the node as
    // ddcutil reads it back from /proc/self/fd.
    if (fd < 0) fd = Real<int (*)(const char*, int, ...)>("open")(path, O_PATH | O_CLOEXEC);
    if (fd >= 0) {
        const std::lock_guard<std::recursive_mutex> hold(g_lock);
        g_open[fd] = OpenBus{};
        g_open[fd].bus = bus;
    }
    return fd;
}

int Ioctl(OpenBus& open, unsigned long request, void* argument) {
    switch (request) {
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE:
        open.address = static_cast<unsigned>(reinterpret_cast<unsigned long>(argument));
        return 0;
    case I2C_FUNCS:
        *static_cast<unsigned long*>(argument) = I2C_FUNC_I2C | I2C_FUNC_SMBUS_EMUL;
        return 0;
    case I2C_RDWR: {
        const auto* transfer = static_cast<i2c_rdwr_ioctl_data*>(argument);
        for (unsigned i = 0; i < transfer->nmsgs; ++i) {
            i2c_msg& message = transfer->msgs[i];
            if (!Transfer(open, message.addr, message.flags & I2C_M_RD, message.buf, message.len)) return -1;
        }
        return static_cast<int>(transfer->nmsgs);
    }
    }
    errno = ENOTTY;
    return -1;
}

int OpenMode(int flags, va_list arguments) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(arguments, int) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = OpenMode(flags, arguments);
    va_end(arguments);
    return Opened(path, Real<int (*)(const char*, int, ...)>("open")(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int mode = OpenMode(flags, arguments);
    va_end(arguments);
    return Opened(path, Real<int (*)(const char*, int, ...)>("open64")(path, flags, mode));
}

int __open_2(const char* path, int flags) {
    return Opened(path, Real<int (*)(const char*, int)>("__open_2")(path, flags));
}

int __open64_2(const char* path, int flags) {
    return Opened(path, Real<int (*)(const char*, int)>("__open64_2")(path, flags));
}

int close(int fd) {
    {
        const std::lock_guard<std::recursive_mutex> hold(g_lock);
        g_open.erase(fd);
    }
    return Real<int (*)(int)>("close")(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list arguments;
    va_start(arguments, request);
    void* argument = va_arg(arguments, void*);
    va_end(arguments);
    {
        const std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (OpenBus* open = Find(fd)) return Ioctl(*open, request, argument);
    }
    return Real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, argument);
}

ssize_t read(int fd, void* data, size_t length) {
    {
        const std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (OpenBus* open = Find(fd))
            return Transfer(*open, open->address, true, static_cast<unsigned char*>(data), length)
                       ? static_cast<ssize_t>(length) : -1;
    }
    return Real<ssize_t (*)(int, void*, size_t)>("read")(fd, data, length);
}

ssize_t write(int fd, const void* data, size_t length) {
    {
        const std::lock_guard<std::recursive_mutex> hold(g_lock);
        if (OpenBus* open = Find(fd)) {
            Bytes copy(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
            return Transfer(*open, open->address, false, copy.data(), length) ? static_cast<ssize_t>(length) : -1;
        }
    }
    return Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, length);
}

}  // extern "C"
