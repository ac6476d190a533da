// Opening the export's output, writing to it, and committing it.
#include "output_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output_path.h"
#include "pattern/printable.h"
#include "replacement_file.h"

namespace {

bool CloseFd(OutputFile& out, std::string& error) {
    const int fd = out.fd;
    out.fd = -1;
    out.ownsFd = false;
    if (close(fd) == 0) return true;  // not retried on EINTR: on Linux the descriptor is gone
    error = std::strerror(errno);
    return false;
}

// The rename reaches the disk with the folder. A folder this user may write but not read (0733)
// cannot be opened to be flushed: its whole file system is, which needs no right. A file system
// that cannot flush a folder says EINVAL, and has nothing to flush.
void FlushFolder(const OutputFile& out) {
    const int folder = openat(out.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        syncfs(out.fd);
        return;
    }
    fsync(folder);
    close(folder);
}

}  // namespace

OutputFile::~OutputFile() {
    if (ownsFd) close(fd);  // an unnamed new file goes with its descriptor
    RemoveReplacement(*this);
    if (folder >= 0) close(folder);
    if (linkFolder >= 0) close(linkFolder);
}

OutputOpened OpenOutput(const std::string& path, OutputFile& out, std::string& error) {
    out.name = path == "-" ? "standard output" : Quoted(path);
    if (path == "-") {
        out.fd = STDOUT_FILENO;
        return isatty(out.fd) ? OutputOpened::Terminal : OutputOpened::Ok;
    }
    struct stat replaced {};
    const OutputPath found = FindOutputPath(path, out, replaced, error);
    if (found == OutputPath::Failed) return OutputOpened::Failed;
    if (found == OutputPath::Stream) return isatty(out.fd) ? OutputOpened::Terminal : OutputOpened::Ok;
    return CreateReplacement(out, found == OutputPath::File ? &replaced : nullptr, error) ? OutputOpened::Ok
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
    if (out.folder < 0) return !out.ownsFd || CloseFd(out, error);

    if (fsync(out.fd) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!PlaceReplacement(out, error)) return false;
    // The image is in place, written: what follows only makes the rename surer to outlive a crash.
    FlushFolder(out);
    std::string flushedBefore;  // a close that fails now loses nothing: the file was flushed
    CloseFd(out, flushedBefore);
    return true;
}
