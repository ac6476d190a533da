// A helper program run as a process of its own, never through a shell: its arguments a list, its
// output and errors read as data up to a limit, its time bounded, and ended on request, with
// whatever it started.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

// How much of a run's output and errors together is kept; a helper that prints more is ended.
constexpr std::size_t kHelperOutputLimit = 64 * 1024;

struct HelperRun {
    enum class Outcome {
        Exited,     // exitStatus says how
        Missing,    // no such program in PATH
        TimedOut,   // ended for running past its time
        TooMuch,    // ended for printing more than kHelperOutputLimit
        Cancelled,  // ended, or never started, because its runs were cancelled
        Failed,     // could not be started or waited for: reason says why
    } outcome = Outcome::Failed;
    int exitStatus = -1;  // for Exited; 128 + the signal that ended it, for one that a signal ended
    std::string out, err;
    std::string reason;
};

// What ends the helpers of one owner at once and keeps any more from starting: a pipe, written
// once, that each run watches, and a look at it before each start.
struct HelperCancel {
    std::mutex lock;  // held across each start, and while cancelling
    bool cancelled = false;
    int pipe[2] = {-1, -1};
    HelperCancel() = default;
    HelperCancel(const HelperCancel&) = delete;
    HelperCancel& operator=(const HelperCancel&) = delete;
    ~HelperCancel();
};

// False, with why in error, when the pipe cannot be made.
bool OpenHelperCancel(HelperCancel& cancel, std::string& error);

// Ends every run of the owner now, and every one asked for later before it starts.
void CancelHelpers(HelperCancel& cancel);

// Runs arguments[0] as PATH finds it, in a process group of its own, with standard input from
// /dev/null, nothing of this process's open descriptors, and every signal at its default. Ends
// its group (SIGTERM, then SIGKILL) once it has run for limitMilliseconds, printed too much or
// been cancelled (cancel may be null), and once it has exited, so that nothing it started is
// left running.
HelperRun RunHelper(const std::vector<std::string>& arguments, int limitMilliseconds, HelperCancel* cancel);

// The command line for messages: its words joined by spaces.
std::string CommandText(const std::vector<std::string>& arguments);
