// A handler that puts the console back and lets the signal end the process as it would have.
#include "fatal_signals.h"

#include <cerrno>
#include <cstring>

#include "console_terminal.h"
#include "drm_output.h"

namespace {

// Those not ended by another way: SIGINT, SIGTERM, SIGHUP and SIGQUIT end the pattern, the stop
// signals wait, both blocked. Real-time signals are added to these.
constexpr int kFatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,  SIGTRAP, SIGSYS,   SIGXCPU, SIGXFSZ,
                                 SIGPIPE, SIGALRM, SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGSTKFLT, SIGPWR};

// A stack of its own, so that a stack overflow is put back too.
alignas(16) char g_stack[64 * 1024];

void PutBackAndEnd(int number) {
    PutBackTakenCard();  // the card first, as its owners give it up before the terminal's
    PutBackTakenTerminal();
    // The action is the default again (SA_RESETHAND) and the signal not blocked (SA_NODEFER).
    raise(number);
}

}  // namespace

FatalSignals::~FatalSignals() {
    for (const auto& [number, action] : previous) sigaction(number, &action, nullptr);
    if (stackSet) sigaltstack(&previousStack, nullptr);
}

bool CatchFatalSignals(FatalSignals& fatal, std::string& error) {
    stack_t stack{};
    stack.ss_sp = g_stack;
    stack.ss_size = sizeof g_stack;
    if (sigaltstack(&stack, &fatal.previousStack) != 0) {
        error = std::string("cannot catch signals: ") + std::strerror(errno);
        return false;
    }
    fatal.stackSet = true;
    std::vector<int> numbers(std::begin(kFatalSignals), std::end(kFatalSignals));
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) numbers.push_back(number);
    struct sigaction action {};
    action.sa_handler = PutBackAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    sigemptyset(&action.sa_mask);
    for (const int number : numbers) {
        struct sigaction previous {};
        const bool read = sigaction(number, nullptr, &previous) == 0;
        if (read && previous.sa_handler == SIG_IGN) continue;  // ignored since the start: it ends nothing
        if (!read || sigaction(number, &action, nullptr) != 0) {
            error = std::string("cannot catch signals: ") + std::strerror(errno);
            return false;
        }
        fatal.previous.emplace_back(number, previous);
    }
    return true;
}
