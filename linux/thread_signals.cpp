// A fault raised in a thread that blocks it is taken with its default action, whatever handler
// is set: the process ends without the handler running.
#include "thread_signals.h"

#include <pthread.h>

#include <initializer_list>

void BlockOutsideSignals(sigset_t& before) {
    sigset_t outside;
    sigfillset(&outside);
    for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(&outside, fault);
    pthread_sigmask(SIG_BLOCK, &outside, &before);
}
