// The replacing file: unnamed, or under a hidden name with the signal handlers that remove it.
#include "replacement_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "output_path.h"

namespace {

// Every signal whose default action ends the process and that can be caught, but SIGRTMIN to
// SIGRTMAX, which are numbered at run time. SIGXFSZ is among them, though the export ignores it.
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
constexpr int kNameTries = 100;

// The named temporary file's folder and name while a signal could end the program, for the
// handler to remove; the name empty while no handler is set. Written only while those signals are
// blocked.
int g_pendingFolder = -1;
char g_pendingTemporary[NAME_MAX + 1];
struct sigaction g_previousActions[NSIG];

template <typename Use>
void ForEachEndingSignal(Use use) {
    for (const int signal : kEndingSignals) use(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) use(signal);
}

sigset_t EndingSignals() {
    sigset_t set;
    sigemptyset(&set);
    ForEachEndingSignal([&](int signal) { sigaddset(&set, signal); });
    return set;
}

void RemoveTemporaryAndDie(int signal) {
    if (g_pendingTemporary[0] != '\0') unlinkat(g_pendingFolder, g_pendingTemporary, 0);
    // The handler was reset to the default on entry; raised again, the signal ends the program
    // as it would have (with a core dump where its default dumps one), once this handler returns.
    raise(signal);
}

// Blocks the ending signals, or every signal that can be blocked, for the life of the object.
struct SignalsBlocked {
    sigset_t previous;
    explicit SignalsBlocked(bool all = false) {
        sigset_t blocked = EndingSignals();
        if (all) sigfillset(&blocked);
        sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// Called with the signals blocked. A signal the program was started ignoring (nohup) stays ignored.
// The handler runs with the other ending signals blocked: it removes the file once.
void RemoveOnSignals(int folder, const std::string& temporary) {
    g_pendingFolder = folder;
    std::memcpy(g_pendingTemporary, temporary.c_str(), temporary.size() + 1);
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    action.sa_mask = EndingSignals();
    ForEachEndingSignal([&](int signal) {
        sigaction(signal, nullptr, &g_previousActions[signal]);
        if (g_previousActions[signal].sa_handler != SIG_IGN) sigaction(signal, &action, nullptr);
    });
}

void StopRemovingOnSignals() {
    if (g_pendingTemporary[0] == '\0') return;
    ForEachEndingSignal([](int signal) {
        if (g_previousActions[signal].sa_handler != SIG_IGN) sigaction(signal, &g_previousActions[signal], nullptr);
    });
    g_pendingTemporary[0] = '\0';
}

// ".tavrel-" and six random letters or digits.
std::string TemporaryName() {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
    std::string name = ".tavrel-";
    for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

// Tries hidden names until makeFile(name) makes one; makeFile gives errno, EEXIST for a name
// that is taken.
template <typename MakeFile>
bool MakeHiddenName(OutputFile& out, MakeFile makeFile, std::string& error) {
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string name = TemporaryName();
        const int failed = makeFile(name);
        if (failed == EEXIST) continue;
        if (failed != 0) {
            error = std::strerror(failed);
            return false;
        }
        out.temporary = name;
        return true;
    }
    error = std::strerror(EEXIST);
    return false;
}

// The unnamed file's name through /proc, the one way to link it in without privileges.
std::string DescriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// An unnamed file in the folder, or -1 with errno. Without /proc to name it by in the end, it is
// of no use: EOPNOTSUPP, as from a file system that keeps none.
int OpenUnnamed(int folder) {
    const int fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 || access(DescriptorPath(fd).c_str(), F_OK) == 0) return fd;
    close(fd);
    errno = EOPNOTSUPP;
    return -1;
}

// A named file in the folder, removed on the ending signals from the moment it exists.
bool CreateNamed(OutputFile& out, std::string& error) {
    const SignalsBlocked blocked;
    return MakeHiddenName(
        out,
        [&](const std::string& name) {
            out.fd = openat(out.folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            if (out.fd < 0) return errno;
            RemoveOnSignals(out.folder, name);
            return 0;
        },
        error);
}

// As far as this process and the file system allow: the owner and group, else the group alone;
// then the mode, last, as a change of owner clears set-id bits. A file system without modes (FAT)
// keeps its own, and a file that keeps neither is still the whole image.
void TakeOwnerAndMode(int fd, const struct stat& replaced) {
    if (fchown(fd, replaced.st_uid, replaced.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), replaced.st_gid) != 0) {
        // the file stays this process's, as any file it makes
    }
    if (fchmod(fd, replaced.st_mode & 07777) != 0) {
        // the file system's own mode
    }
}

}  // namespace

bool CreateReplacement(OutputFile& out, const struct stat* replaced, std::string& error) {
    out.fd = OpenUnnamed(out.folder);
    if (out.fd >= 0) {
        out.unnamed = true;
    } else if (errno != EOPNOTSUPP && errno != EISDIR) {  // EISDIR: a kernel that predates O_TMPFILE
        error = std::strerror(errno);
        return false;
    } else if (!CreateNamed(out, error)) {
        return false;
    }
    out.ownsFd = true;
    if (replaced) TakeOwnerAndMode(out.fd, *replaced);
    return true;
}

bool PlaceReplacement(OutputFile& out, std::string& error) {
    // From the hidden name to the rename every signal that can wait does, and ends the program
    // once the image has the name: between the two only a kill (SIGKILL) can end it, and leave the
    // image under the hidden name.
    const SignalsBlocked blocked(true);
    if (!MakeLinkedTarget(out, error)) return false;
    const std::string descriptor = DescriptorPath(out.fd);
    const auto linkIn = [&](const std::string& name) {
        return linkat(AT_FDCWD, descriptor.c_str(), out.folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    };
    // On failure what was made goes before a signal waiting could end the program.
    if (out.unnamed && !MakeHiddenName(out, linkIn, error)) {
        RemoveReplacement(out);
        return false;
    }
    out.unnamed = false;
    if (renameat(out.folder, out.temporary.c_str(), out.folder, out.target.c_str()) != 0) {
        error = std::strerror(errno);
        RemoveReplacement(out);
        return false;
    }
    out.temporary.clear();
    StopRemovingOnSignals();
    if (out.made >= 0) close(out.made);  // the file made at the link's end, now replaced
    out.made = -1;
    return true;
}

void RemoveReplacement(OutputFile& out) {
    const SignalsBlocked blocked;
    RemoveLinkedTarget(out);
    if (out.temporary.empty()) return;
    unlinkat(out.folder, out.temporary.c_str(), 0);
    out.temporary.clear();
    StopRemovingOnSignals();
}
