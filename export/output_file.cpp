// Opening the export's output (links followed to the file they lead to), writing to it, and
// committing it.
#include "output_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "replacement_file.h"

namespace {

constexpr int kLinksMax = 40;  // as the kernel follows at most

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// /proc's links to a process's open files (/proc/self/fd/1, where /dev/stdout leads) name an
// open file, not a place in a folder.
bool IsDescriptorLink(const std::string& path) {
    struct statfs folder {};
    return statfs(FolderOf(path).c_str(), &folder) == 0 && folder.f_type == PROC_SUPER_MAGIC;
}

// The descriptor a link in this process's own /proc/self/fd stands for, or -1.
int OwnDescriptor(const std::string& path) {
    struct stat folder {}, own {};
    if (stat(FolderOf(path).c_str(), &folder) != 0 || stat("/proc/self/fd", &own) != 0 ||
        folder.st_dev != own.st_dev || folder.st_ino != own.st_ino)
        return -1;
    const std::string number = path.substr(path.rfind('/') + 1);
    char* end = nullptr;
    const long fd = std::strtol(number.c_str(), &end, 10);
    return !number.empty() && *end == '\0' && fd >= 0 && fd <= INT_MAX ? static_cast<int>(fd) : -1;
}

// What a path names once its own links are followed (those of its folders the system follows).
enum class Named { Nothing, File, Folder, Other, Descriptor };

// Follows the links the path itself is to the name they end at, as opening it would, but stops at
// a descriptor's link; info: what the name holds, for a file.
bool FollowLinks(std::string& path, Named& named, struct stat& info, std::string& error) {
    for (int links = 0;; ++links) {
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                error = std::strerror(errno);
                return false;
            }
            named = Named::Nothing;
            return true;
        }
        if (!S_ISLNK(info.st_mode)) {
            named = S_ISREG(info.st_mode) ? Named::File : S_ISDIR(info.st_mode) ? Named::Folder : Named::Other;
            return true;
        }
        if (IsDescriptorLink(path)) {
            named = Named::Descriptor;
            return true;
        }
        char target[PATH_MAX];
        const ssize_t length = links < kLinksMax ? readlink(path.c_str(), target, sizeof target) : -1;
        if (length < 0 || static_cast<std::size_t>(length) == sizeof target) {
            error = std::strerror(links < kLinksMax ? (length < 0 ? errno : ENAMETOOLONG) : ELOOP);
            return false;
        }
        const std::string to(target, static_cast<std::size_t>(length));
        path = !to.empty() && to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
}

// A stream: written as it is, after the same check for a terminal as standard output gets.
// One of this process's own descriptors is written as it is open, at its offset, as "-" is.
OutputOpened OpenStream(const std::string& path, OutputFile& out, std::string& error) {
    const int own = OwnDescriptor(path);
    out.fd = own >= 0 ? fcntl(own, F_DUPFD_CLOEXEC, 0) : open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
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
    if (ownsFd) close(fd);  // an unnamed new file goes with its descriptor
    RemoveReplacement(*this);
}

OutputOpened OpenOutput(const std::string& path, OutputFile& out, std::string& error) {
    out.name = path == "-" ? "standard output" : "'" + path + "'";
    if (path == "-") {
        out.fd = STDOUT_FILENO;
        return isatty(out.fd) ? OutputOpened::Terminal : OutputOpened::Ok;
    }
    std::string target = path;
    Named named = Named::Nothing;
    struct stat existing {};
    if (!FollowLinks(target, named, existing, error)) return OutputOpened::Failed;
    switch (named) {
    case Named::Descriptor:
    case Named::Other:
        return OpenStream(target, out, error);
    case Named::Folder:
        error = std::strerror(EISDIR);
        return OutputOpened::Failed;
    case Named::Nothing:
    case Named::File:
        break;
    }
    if (target.back() == '/') {  // a folder's name, whether or not it exists
        error = std::strerror(EISDIR);
        return OutputOpened::Failed;
    }
    out.target = target;
    out.folder = FolderOf(target);
    return CreateReplacement(out, named == Named::File ? &existing : nullptr, error) ? OutputOpened::Ok
                                                                                   : OutputOpened::Failed;
}

int WriteOutput(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EAGAIN) {  // a non-blocking pipe, full: until there is room
            pollfd room = {fd, POLLOUT, 0};
            if (poll(&room, 1, -1) < 0 && errno != EINTR) return errno;
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

bool CommitOutput(OutputFile& out, std::string& error) {
    if (out.target.empty()) return !out.ownsFd || CloseFd(out, error);

    if (fsync(out.fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!NameReplacement(out, error) || !CloseFd(out, error) || !RenameReplacement(out, error)) return false;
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
