// Opening, committing and abandoning the export's output, with the temporary file removed on the
// signals that end a program.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kCleanupSignals[] = {SIGHUP, SIGINT, SIGTERM};
constexpr int kNameTries = 100;

// The temporary file's path while a signal could end the program, for the handler to remove.
// Written only while those signals are blocked.
char g_pendingTemporary[PATH_MAX + 1];
struct sigaction g_previousActions[std::size(kCleanupSignals)];

void RemoveTemporaryAndDie(int signal) {
    if (g_pendingTemporary[0] != '\0') unlink(g_pendingTemporary);
    // The handler was reset to the default on entry; raised again, the signal ends the program
    // as it would have, once this handler returns.
    raise(signal);
}

// Blocks the cleanup signals for the life of the object.
struct SignalsBlocked {
    sigset_t previous;
    SignalsBlocked() {
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : kCleanupSignals) sigaddset(&blocked, signal);
        sigprocmask(SIG_BLOCK, &blocked, &previous);
    }
    ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
};

// Called with the signals blocked. A signal the program was started ignoring (nohup) stays ignored.
void RemoveOnSignals(const std::string& temporary) {
    std::memcpy(g_pendingTemporary, temporary.c_str(), temporary.size() + 1);
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        sigaction(kCleanupSignals[i], nullptr, &g_previousActions[i]);
        if (g_previousActions[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RemoveTemporaryAndDie;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        sigaction(kCleanupSignals[i], &action, nullptr);
    }
}

void StopRemovingOnSignals() {
    for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i)
        if (g_previousActions[i].sa_handler != SIG_IGN) sigaction(kCleanupSignals[i], &g_previousActions[i], nullptr);
    g_pendingTemporary[0] = '\0';
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// ".tavrel-" and six random letters or digits: short, so that it fits wherever the name fits.
std::string TemporaryName(const std::string& folder) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[6] = {};
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
        for (unsigned char& byte : random) byte = static_cast<unsigned char>(std::rand());
    std::string name = (folder == "/" ? "" : folder) + "/.tavrel-";
    for (const unsigned char byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
    return name;
}

// A new file in the folder, created with the mode a new file gets under the user's umask (and the
// folder's default ACL) as the final file would be.
bool CreateTemporary(OutputFile& out, std::string& error) {
    const SignalsBlocked blocked;
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string name = TemporaryName(out.folder);
        if (name.size() > PATH_MAX) {
            error = std::strerror(ENAMETOOLONG);
            return false;
        }
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            error = std::strerror(errno);
            return false;
        }
        out.fd = fd;
        out.ownsFd = true;
        out.temporary = name;
        RemoveOnSignals(name);
        return true;
    }
    error = std::strerror(EEXIST);
    return false;
}

// A name that is no regular file and no folder: written as it is, after the same check for a terminal.
OutputOpened OpenStream(const std::string& path, OutputFile& out, std::string& error) {
    out.fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out.fd < 0) {
        error = std::strerror(errno);
        return OutputOpened::Failed;
    }
    out.ownsFd = true;
    return isatty(out.fd) ? OutputOpened::Terminal : OutputOpened::Ok;
}

bool CloseFd(OutputFile& out, std::string& error) {
    const int fd = out.fd;
    out.fd = -1;
    out.ownsFd = false;
    if (close(fd) == 0) return true;  // not retried on EINTR: on Linux the descriptor is gone
    error = std::strerror(errno);
    return false;
}

}  // namespace

OutputFile::~OutputFile() {
    if (ownsFd) close(fd);
    if (!temporary.empty()) {
        const SignalsBlocked blocked;
        unlink(temporary.c_str());
        StopRemovingOnSignals();
    }
}

OutputOpened OpenOutput(const std::string& path, OutputFile& out, std::string& error) {
    out.name = path == "-" ? "standard output" : "'" + path + "'";
    if (path == "-") {
        out.fd = STDOUT_FILENO;
        return isatty(out.fd) ? OutputOpened::Terminal : OutputOpened::Ok;
    }
    struct stat existing {};
    if (stat(path.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            error = std::strerror(EISDIR);
            return OutputOpened::Failed;
        }
        if (!S_ISREG(existing.st_mode)) return OpenStream(path, out, error);
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return OutputOpened::Failed;
    }
    if (path.back() == '/') {  // a folder's name, whether or not it exists
        error = std::strerror(EISDIR);
        return OutputOpened::Failed;
    }
    out.target = path;
    out.folder = FolderOf(path);
    return CreateTemporary(out, error) ? OutputOpened::Ok : OutputOpened::Failed;
}

bool CommitOutput(OutputFile& out, std::string& error) {
    if (out.temporary.empty()) return !out.ownsFd || CloseFd(out, error);

    if (fsync(out.fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!CloseFd(out, error)) return false;
    {
        const SignalsBlocked blocked;
        if (rename(out.temporary.c_str(), out.target.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        out.temporary.clear();
        StopRemovingOnSignals();
    }
    // The rename itself reaches the disk with the folder. A file system that cannot flush a
    // folder says EINVAL, and has nothing to flush.
    const int folder = open(out.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || (fsync(folder) != 0 && errno != EINVAL)) {
        error = std::strerror(errno);
        if (folder >= 0) close(folder);
        return false;
    }
    close(folder);
    return true;
}
