// Running a helper with posix_spawn: two pipes for its output and errors, read until both close
// while its time lasts, and its process group ended whatever way the run ends.
#include "helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

constexpr int kGraceMilliseconds = 500;  // between SIGTERM and SIGKILL

long long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

struct Pipe {
    Fd read, write;
};

bool OpenPipe(Pipe& pipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    pipe.read.fd = ends[0];
    pipe.write.fd = ends[1];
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

// Standard input from /dev/null (opened here, so that its failure is told apart from the
// program's), output and errors into the pipes, nothing else open; a process group of its own;
// the signal mask and dispositions as a freshly started program has them, whatever this thread
// blocks.
int Prepare(SpawnSetup& setup, int input, const Pipe& out, const Pipe& err) {
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    int failed = posix_spawn_file_actions_adddup2(&setup.actions, input, STDIN_FILENO);
    if (!failed) failed = posix_spawn_file_actions_adddup2(&setup.actions, out.write.fd, STDOUT_FILENO);
    if (!failed) failed = posix_spawn_file_actions_adddup2(&setup.actions, err.write.fd, STDERR_FILENO);
    if (!failed) failed = posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
    if (!failed) failed = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (!failed) failed = posix_spawnattr_setsigmask(&setup.attributes, &none);
    if (!failed) failed = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (!failed)
        failed = posix_spawnattr_setflags(&setup.attributes, static_cast<short>(POSIX_SPAWN_SETPGROUP |
                                                                                 POSIX_SPAWN_SETSIGMASK |
                                                                                 POSIX_SPAWN_SETSIGDEF));
    return failed;
}

// The file PATH names for the program, as execvp finds it: the first regular file there that may
// be run; a name with a slash is itself. Empty where there is none.
std::string FindProgram(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    const std::string folders = path ? path : "/bin:/usr/bin";  // the C library's own default
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + name;
        struct stat file {};
        if (stat(candidate.c_str(), &file) == 0 && S_ISREG(file.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

// Whether the helper has exited within milliseconds. It is left unreaped, so that its process
// group keeps its number until the group is killed.
bool ExitsWithin(pid_t pid, int milliseconds) {
    const long long deadline = NowMilliseconds() + milliseconds;
    while (true) {
        siginfo_t info{};
        const int waited = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if ((waited == 0 && info.si_pid == pid) || (waited < 0 && errno != EINTR)) return true;
        if (NowMilliseconds() >= deadline) return false;
        usleep(10000);
    }
}

// Kills what is left of the helper's group, then reaps the helper: its wait status.
int KillGroup(pid_t pid) {
    kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

void EndGroup(pid_t pid) {
    kill(-pid, SIGTERM);
    ExitsWithin(pid, kGraceMilliseconds);
    KillGroup(pid);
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

// Starts the helper, unless its runs are cancelled; its pid, or -1 with the run's outcome set.
pid_t Start(const std::vector<std::string>& arguments, const Pipe& out, const Pipe& err, HelperCancel* cancel,
            HelperRun& run) {
    const std::string program = FindProgram(arguments.front());
    if (program.empty()) {
        run.outcome = HelperRun::Outcome::Missing;
        return -1;
    }
    Fd input;
    input.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input.fd < 0) {
        run.reason = std::string("cannot open /dev/null: ") + std::strerror(errno);
        return -1;
    }
    SpawnSetup setup;
    if (const int failed = Prepare(setup, input.fd, out, err)) {
        run.reason = std::string("cannot prepare to start it: ") + std::strerror(failed);
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The look and the start under one lock: once CancelHelpers has taken it, nothing starts.
    std::unique_lock<std::mutex> hold;
    if (cancel) {
        hold = std::unique_lock<std::mutex>(cancel->lock);
        if (cancel->cancelled) {
            run.outcome = HelperRun::Outcome::Cancelled;
            return -1;
        }
    }
    pid_t pid = -1;
    if (const int failed =
            posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
        run.reason = program + ": " + std::strerror(failed);
        return -1;
    }
    return pid;
}

}  // namespace

HelperCancel::~HelperCancel() {
    for (const int end : pipe)
        if (end >= 0) close(end);
}

bool OpenHelperCancel(HelperCancel& cancel, std::string& error) {
    if (pipe2(cancel.pipe, O_CLOEXEC) == 0) return true;
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
}

void CancelHelpers(HelperCancel& cancel) {
    const std::lock_guard<std::mutex> hold(cancel.lock);
    if (cancel.cancelled) return;
    cancel.cancelled = true;
    if (write(cancel.pipe[1], "", 1) < 0) {}  // runs then end at their next look at their time
}

HelperRun RunHelper(const std::vector<std::string>& arguments, int limitMilliseconds, HelperCancel* cancel) {
    HelperRun run;
    Pipe out, err;
    if (!OpenPipe(out) || !OpenPipe(err)) {
        run.reason = std::string("cannot make a pipe: ") + std::strerror(errno);
        return run;
    }
    const long long deadline = NowMilliseconds() + limitMilliseconds;
    const pid_t pid = Start(arguments, out, err, cancel, run);
    if (pid < 0) return run;
    out.write.Close();
    err.write.Close();

    const int cancelFd = cancel ? cancel->pipe[0] : -1;
    pollfd watched[] = {{out.read.fd, POLLIN, 0}, {err.read.fd, POLLIN, 0}, {cancelFd, POLLIN, 0}};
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
        if (run.out.size() + run.err.size() > kHelperOutputLimit) {
            run.err.resize(std::min(run.err.size(), kHelperOutputLimit));
            run.out.resize(std::min(run.out.size(), kHelperOutputLimit - run.err.size()));
            run.outcome = HelperRun::Outcome::TooMuch;
            break;
        }
    }
    if (run.outcome != HelperRun::Outcome::Exited) {
        EndGroup(pid);
        return run;
    }
    // Both pipes closed: it is ending, within what is left of its time.
    if (!ExitsWithin(pid, static_cast<int>(std::max(deadline - NowMilliseconds(), 0LL)))) {
        EndGroup(pid);
        run.outcome = HelperRun::Outcome::TimedOut;
        return run;
    }
    const int status = KillGroup(pid);
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

std::string CommandText(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) text += (text.empty() ? "" : " ") + argument;
    return text;
}
