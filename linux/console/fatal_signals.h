// The signals that end the process at once while the pattern holds the console: a crash (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT) and every other signal whose default action ends the process
// and that the pattern does not take as a request to end. Their handler puts back the CRTC, the
// card, the console's mode and switching, its key repeat and the terminal's settings, doing only
// what is safe in a handler, then ends the process by the same signal, so that its status says so.
#pragma once

#include <signal.h>

#include <string>
#include <utility>
#include <vector>

// The handlers, and the previous actions, put back when the owner goes.
struct FatalSignals {
    std::vector<std::pair<int, struct sigaction>> previous;
    stack_t previousStack{};
    bool stackSet = false;
    FatalSignals() = default;
    FatalSignals(const FatalSignals&) = delete;
    FatalSignals& operator=(const FatalSignals&) = delete;
    ~FatalSignals();
};

// Sets the handlers, which put back what is held then; on failure says why in error.
bool CatchFatalSignals(FatalSignals& fatal, std::string& error);
