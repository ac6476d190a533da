// The lock is an abstract-namespace Unix socket: it needs no file or runtime directory, the
// kernel frees it when the process ends however it ends, and its holder can be asked who it is.
#include "instance_lock.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "thread_signals.h"

LockSocket::~LockSocket() {
    if (answering.joinable()) {
        shutdown(fd, SHUT_RDWR);  // wakes the thread from accept
        answering.join();
    }
    if (fd >= 0) close(fd);
}

namespace {

// How long a start waits for the holder to take its question; a holder that is not a pattern of
// this user may never take it.
constexpr int kAskSeconds = 1;
// How often and how far apart a start asks again a holder that refuses the question: one between
// its bind and its listen, for a moment. A second in all.
constexpr int kRefusedTries = 100;
constexpr useconds_t kRefusedWaitMicroseconds = 10000;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The name in the abstract namespace (after its leading NUL byte); long server names are hashed
// to fit.
std::string LockName(const std::string& server, int display) {
    std::string name = "tavrel-pattern uid=" + std::to_string(getuid()) + " display=" + std::to_string(display) +
                       " server=";
    if (name.size() + server.size() + 1 <= sizeof(sockaddr_un::sun_path)) return name + server;
    std::uint64_t hash = 14695981039346656037u;  // FNV-1a
    for (const char c : server) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return name + "#" + std::to_string(hash);
}

socklen_t Address(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
}

enum class Holder { ThisUser, Another, Refusing };

// Whose the socket bound to the address is: a process's of this user, or anyone else's. The
// connection carries the holder's credentials as soon as it is made, accepted or not.
Holder AskHolder(const sockaddr_un& address, socklen_t length) {
    LockSocket probe;
    probe.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe.fd < 0) return Holder::Another;
    const timeval wait = {kAskSeconds, 0};
    setsockopt(probe.fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    if (connect(probe.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0)
        return errno == ECONNREFUSED ? Holder::Refusing : Holder::Another;
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(probe.fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == getuid() ? Holder::ThisUser
                                                                                                  : Holder::Another;
}

// Takes every connection and closes it, so that no queue of them builds up: with the queue full,
// a second start would find no holder to ask and show a second pattern.
void Answer(int fd) {
    for (;;) {
        const int connection = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0)
            close(connection);
        else if (errno == EINVAL)
            return;  // shut down
        else if (errno != EINTR && errno != ECONNABORTED)
            usleep(100000);  // out of descriptors or memory for a moment
    }
}

}  // namespace

LockResult AcquireInstanceLock(const std::string& server, int display, LockSocket& lock) {
    sockaddr_un address;
    const socklen_t length = Address(LockName(server, display), address);
    lock.fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (lock.fd < 0) return LockResult::Unavailable;
    // Two starts at one moment: the second may ask the first between its bind and its listen,
    // and be refused; it asks again, until the first listens or is gone and the name is free.
    for (int refused = 0;; ++refused) {
        if (bind(lock.fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) {
            if (listen(lock.fd, SOMAXCONN) != 0) return LockResult::Unavailable;
            // Signals are for the main thread, whose wait for events they must wake.
            sigset_t before;
            BlockOutsideSignals(before);
            lock.answering = std::thread(Answer, lock.fd);
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            return LockResult::Acquired;
        }
        const Holder holder = AskHolder(address, length);
        if (holder == Holder::ThisUser) return LockResult::HeldByAnother;
        // Someone else holding the name, or a holder that never listens, must not keep this
        // user's pattern away.
        if (holder == Holder::Another || refused == kRefusedTries) return LockResult::Unavailable;
        usleep(kRefusedWaitMicroseconds);
    }
}

std::string XServerName(const std::string& display) {
    const std::size_t colon = display.rfind(':');
    if (colon == std::string::npos) return display;
    std::string host = display.substr(0, colon), number = display.substr(colon + 1);
    const std::size_t slash = host.rfind('/');  // "unix/:0", "tcp/localhost:0": the protocol
    if (slash != std::string::npos) host.erase(0, slash + 1);
    const std::size_t dot = number.find('.');  // the screen
    if (dot != std::string::npos) number.erase(dot);
    const bool local = host.empty() || host == "unix" || host == "localhost" || host == "127.0.0.1";
    return (local ? "" : host) + ":" + number;
}

std::string DisplayServerName(const char* videoDriver) {
    const std::string driver = videoDriver ? videoDriver : "";
    if (driver == "x11") return "x11 " + XServerName(Env("DISPLAY"));
    if (driver == "wayland") {
        std::string socket = Env("WAYLAND_DISPLAY");
        if (socket.empty()) socket = "wayland-0";
        if (socket[0] != '/') socket = Env("XDG_RUNTIME_DIR") + "/" + socket;
        return "wayland " + socket;
    }
    return driver;
}
