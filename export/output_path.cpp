// Following an output path to the name it ends at, from descriptors: each folder opened by the
// kernel once, each link read where it lies, the end checked against the kernel's own resolution.
#include "output_path.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr int kLinksMax = 40;  // as the kernel follows at most
const char kChanged[] = "its links changed while they were followed";

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int opened) : fd(opened) {}
    Fd(const Fd&) = delete;
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd() {
        if (fd >= 0) close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

// What a name holds once its own links are followed.
enum class Named { Nothing, File, Folder, Other, Descriptor };

// Where a path's links end: the name, the folder it is in (empty while that is the path's own),
// what it holds.
struct LinkEnd {
    Fd folder;
    std::string name;
    Named named = Named::Nothing;
    struct stat info {};
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "a/b" into "a" and "b", "b" into "." and "b", "/b" into "/" and "b"; "a/" leaves no name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// A folder as a place to look names up in, needing no right to read it; its links followed by the
// kernel.
int OpenFolder(int from, const std::string& path) {
    return openat(from, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// Whether the file opened with O_CREAT and no rights is one the open made: empty, with no rights
// and this user's, which no one else can make and this user cannot open unless it makes it (root
// aside, where nothing was there a moment before).
bool MadeHere(const struct stat& file) {
    return S_ISREG(file.st_mode) && (file.st_mode & 07777) == 0 && file.st_size == 0 && file.st_uid == geteuid();
}

// Removes the name in the folder where it still holds the file; whether it held it.
bool RemoveIfHeld(int folder, const std::string& name, const struct stat& file) {
    struct stat held {};
    if (fstatat(folder, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, file)) return false;
    unlinkat(folder, name.c_str(), 0);
    return true;
}

// /proc's links to a process's open files (/proc/self/fd/1, where /dev/stdout leads) name an open
// file, not a place in a folder.
bool IsProcFolder(int folder) {
    struct statfs system {};
    return fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

bool Fail(int number, std::string& error) {
    error = std::strerror(number);
    return false;
}

OutputPath Failed(int number, std::string& error) {
    error = std::strerror(number);
    return OutputPath::Failed;
}

OutputPath Changed(std::string& error) {
    error = kChanged;
    return OutputPath::Failed;
}

// Follows the links the name in the folder is, each read where it lies, to the name they end at,
// but stops at a link of /proc's.
bool FollowLinks(int folder, std::string name, LinkEnd& end, std::string& error) {
    for (int links = 0;; ++links) {
        if (fstatat(folder, name.c_str(), &end.info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return Fail(errno, error);
            end.named = Named::Nothing;
            break;
        }
        if (!S_ISLNK(end.info.st_mode)) {
            end.named = S_ISREG(end.info.st_mode)   ? Named::File
                        : S_ISDIR(end.info.st_mode) ? Named::Folder
                                                    : Named::Other;
            break;
        }
        if (IsProcFolder(folder)) {
            end.named = Named::Descriptor;
            break;
        }
        char body[PATH_MAX];
        const ssize_t length = links < kLinksMax ? readlinkat(folder, name.c_str(), body, sizeof body) : -1;
        if (length < 0 || static_cast<std::size_t>(length) == sizeof body)
            return Fail(links < kLinksMax ? (length < 0 ? errno : ENAMETOOLONG) : ELOOP, error);
        const std::string to(body, static_cast<std::size_t>(length));
        std::string toFolder;
        SplitPath(to, toFolder, name);
        if (name.empty()) return Fail(EISDIR, error);
        Fd next(OpenFolder(to.front() == '/' ? AT_FDCWD : folder, toFolder));
        if (next.fd < 0) return Fail(errno, error);
        end.folder = std::move(next);
        folder = end.folder.fd;
    }
    end.name = name;
    return true;
}

// The descriptor of this process's that a link of /proc's names, however the link is spelt (its
// process's fd folder, its thread's, by number or as self): the one the link's name numbers, where
// that holds the very file the kernel opened at the path; else -1.
int OwnDescriptor(const std::string& name, const struct stat& file) {
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    struct stat own {};
    if (name.empty() || *end != '\0' || fd < 0 || fd > INT_MAX || fstat(static_cast<int>(fd), &own) != 0) return -1;
    return SameFile(own, file) ? static_cast<int>(fd) : -1;
}

// A stream, opened for writing where the links end, must be what the kernel opened at the path.
// One of this process's own descriptors is written as it is open, at its offset, as "-" is.
OutputPath OpenStream(int folder, const LinkEnd& end, int opened, OutputFile& out, std::string& error) {
    struct stat file {}, stream {};
    if (fstat(opened, &file) != 0) return Failed(errno, error);
    const int own = end.named == Named::Descriptor ? OwnDescriptor(end.name, file) : -1;
    out.fd = own >= 0 ? fcntl(own, F_DUPFD_CLOEXEC, 0)
                      : openat(folder, end.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (out.fd < 0) return Failed(errno, error);
    out.ownsFd = true;
    if (fstat(out.fd, &stream) != 0) return Failed(errno, error);
    return SameFile(stream, file) ? OutputPath::Stream : Changed(error);
}

}  // namespace

OutputPath FindOutputPath(const std::string& path, OutputFile& out, struct stat& replaced, std::string& error) {
    std::string folderPath, name;
    SplitPath(path, folderPath, name);
    if (name.empty()) return Failed(EISDIR, error);  // a folder's name, whether or not it exists
    Fd folder(OpenFolder(AT_FDCWD, folderPath));
    if (folder.fd < 0) return Failed(errno, error);
    // What the kernel opens at the path, its protections applied to every link on the way.
    const Fd opened(openat(folder.fd, name.c_str(), O_PATH | O_CLOEXEC));
    if (opened.fd < 0 && errno != ENOENT) return Failed(errno, error);

    LinkEnd end;
    if (!FollowLinks(folder.fd, name, end, error)) return OutputPath::Failed;
    const bool linked = end.folder.fd >= 0;
    Fd& endFolder = linked ? end.folder : folder;
    switch (end.named) {
    case Named::Folder:
        return Failed(EISDIR, error);
    case Named::Other:
    case Named::Descriptor:
        if (opened.fd < 0) return Changed(error);
        return OpenStream(endFolder.fd, end, opened.fd, out, error);
    case Named::Nothing:
        if (opened.fd >= 0) return Changed(error);
        break;
    case Named::File:
        if (opened.fd < 0 || fstat(opened.fd, &replaced) != 0 || !SameFile(replaced, end.info))
            return Changed(error);
        // A file this user may not write is left as it is, as cp leaves it: replaced, a read-only
        // file would be rewritten, or another user's taken over.
        if (faccessat(endFolder.fd, end.name.c_str(), W_OK, AT_EACCESS) != 0) return Failed(errno, error);
        replaced = end.info;
        break;
    }
    out.target = end.name;
    out.folder = endFolder.Release();
    if (linked && end.named == Named::Nothing) {
        out.linkFolder = folder.Release();
        out.linkName = name;
    }
    return end.named == Named::File ? OutputPath::File : OutputPath::NewFile;
}

bool MakeLinkedTarget(OutputFile& out, std::string& error) {
    if (out.linkFolder < 0) return true;
    // Made with no rights, as nobody is to open it before the rename replaces it.
    Fd made(openat(out.linkFolder, out.linkName.c_str(), O_CREAT | O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
    struct stat file {}, target {};
    if (made.fd < 0 || fstat(made.fd, &file) != 0) return Fail(errno, error);
    if (MadeHere(file)) out.made = made.Release();
    if (fstatat(out.folder, out.target.c_str(), &target, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(file, target)) {
        // The links led elsewhere than they were followed to: what the kernel made there goes.
        RemoveLinkedTarget(out);
        error = kChanged;
        return false;
    }
    return true;
}

void RemoveLinkedTarget(OutputFile& out) {
    if (out.made < 0) return;
    struct stat made {};
    if (fstat(out.made, &made) == 0 && !RemoveIfHeld(out.folder, out.target, made)) {
        // Made elsewhere, where the kernel says the file now lies.
        char path[PATH_MAX];
        const ssize_t length = readlink(("/proc/self/fd/" + std::to_string(out.made)).c_str(), path, sizeof path);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof path && path[0] == '/') {
            std::string folderPath, name;
            SplitPath(std::string(path, static_cast<std::size_t>(length)), folderPath, name);
            const Fd folder(OpenFolder(AT_FDCWD, folderPath));
            if (folder.fd >= 0) RemoveIfHeld(folder.fd, name, made);
        }
    }
    close(out.made);
    out.made = -1;
}
