// A helper program run as a process of its own, never through a shell: its arguments a list, its
// output and errors read as data, its time bounded, and ended on request.
#pragma once

#include <string>
#include <vector>

struct HelperRun {
    enum class Outcome {
        Exited,     // exitStatus says how
        Missing,    // no such program in PATH
        TimedOut,   // ended for running past its time
        Cancelled,  // ended because the cancel descriptor became readable
        Failed,     // could not be started or waited for: reason says why
    } outcome = Outcome::Failed;
    int exitStatus = -1;  // for Exited; 128 + the signal that ended it otherwise
    std::string out, err;
    std::string reason;
};

// Runs arguments[0] as PATH finds it, with standard input from /dev/null, nothing of this
// process's open descriptors, and every signal at its default. Ends it (SIGTERM, then SIGKILL) once
// it has run for limitMilliseconds or once cancelFd (-1: none) becomes readable.
HelperRun RunHelper(const std::vector<std::string>& arguments, int limitMilliseconds, int cancelFd);

// The command line for messages: its words joined by spaces.
std::string CommandText(const std::vector<std::string>& arguments);
