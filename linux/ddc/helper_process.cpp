// Running a helper with posix_spawnp: two pipes for its output and errors, read until both close
// while its time lasts.
#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

constexpr int kGraceMilliseconds = 500;  // between SIGTERM and SIGKILL

long long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

struct Pipe {
    int read = -1, write = -1;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

bool OpenPipe(Pipe& pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    pipe.read = ends[0];
    pipe.write = ends[1];
    return true;
}

// The spawn's attributes and file actions, destroyed when their owner goes.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

// Standard input from /dev/null, output and errors into the pipes, nothing else open; the signal
// mask and dispositions as a freshly started program has them, whatever this thread blocks.
int Prepare(SpawnSetup& setup, const Pipe& out, const Pipe& err) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int failed = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!failed) failed = posix_spawn_file_actions_adddup2(&setup.actions, out.write, STDOUT_FILENO);
    if (!failed) failed = posix_spawn_file_actions_adddup2(&setup.actions, err.write, STDERR_FILENO);
    if (!failed) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!failed) failed = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (!failed) failed = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (!failed)
        failed = posix_spawnattr_setflags(&setup.attributes,
                                          static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    return failed;
}

// Whether the process has ended within milliseconds; its status then in status.
bool EndsWithin(pid_t pid, int milliseconds, int& status) {
    const long long deadline = NowMilliseconds() + milliseconds;
    while (true) {
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid || (ended < 0 && errno != EINTR)) return true;
        if (NowMilliseconds() >= deadline) return false;
        usleep(10000);
    }
}

void End(pid_t pid) {
    int status = 0;
    kill(pid, SIGTERM);
    if (EndsWithin(pid, kGraceMilliseconds, status)) return;
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Appends what the descriptor has to text; false once it is closed or fails.
bool Drain(int fd, std::string& text) {
    char buffer[4096];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    text.append(buffer, static_cast<std::size_t>(got));
    return true;
}

}  // namespace

HelperRun RunHelper(const std::vector<std::string>& arguments, int limitMilliseconds, int cancelFd) {
    HelperRun run;
    Pipe out, err;
    SpawnSetup setup;
    if (!OpenPipe(out) || !OpenPipe(err)) {
        run.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    if (const int failed = Prepare(setup, out, err)) {
        run.reason = std::string("cannot prepare to start it: ") + std::strerror(failed);
        return run;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const long long deadline = NowMilliseconds() + limitMilliseconds;
    if (const int failed = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes, argv.data(), environ)) {
        if (failed == ENOENT) run.outcome = HelperRun::Outcome::Missing;
        run.reason = std::strerror(failed);
        return run;
    }
    close(out.write);
    close(err.write);
    out.write = err.write = -1;

    pollfd watched[] = {{out.read, POLLIN, 0}, {err.read, POLLIN, 0}, {cancelFd, POLLIN, 0}};
    int open = 2;
    run.outcome = HelperRun::Outcome::Exited;
    while (open > 0) {
        const long long left = deadline - NowMilliseconds();
        if (left <= 0) {
            run.outcome = HelperRun::Outcome::TimedOut;
            break;
        }
        if (poll(watched, 3, static_cast<int>(left)) < 0 && errno != EINTR) {
            run.outcome = HelperRun::Outcome::Failed;
            run.reason = std::string("cannot wait for it: ") + std::strerror(errno);
            break;
        }
        if (cancelFd >= 0 && watched[2].revents) {
            run.outcome = HelperRun::Outcome::Cancelled;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || !watched[i].revents) continue;
            if (!Drain(watched[i].fd, i == 0 ? run.out : run.err)) {
                watched[i].fd = -1;  // poll skips it from now on
                --open;
            }
        }
    }
    int status = 0;
    if (run.outcome != HelperRun::Outcome::Exited) {
        End(pid);
        return run;
    }
    // Both pipes closed: it is ending, within what is left of its time.
    if (!EndsWithin(pid, static_cast<int>(std::max(deadline - NowMilliseconds(), 0LL)), status)) {
        End(pid);
        run.outcome = HelperRun::Outcome::TimedOut;
        return run;
    }
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string CommandText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}
