// The signals of the program's own threads (the auto setup's, the instance lock's): a signal sent
// to the process is the main thread's, which waits for it or ends on it, so these threads block
// it; a fault a thread makes itself (a bad address, a bad instruction) can only be taken in that
// thread, so they leave those unblocked, and the console's handler puts the console back from
// any thread.
#pragma once

#include <signal.h>

// Blocks in the calling thread every signal but SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP and
// SIGSYS; the mask it had in before. A thread started meanwhile takes the same mask.
void BlockOutsideSignals(sigset_t& before);
