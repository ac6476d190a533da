// How the program ends when it cannot do what was asked: its exit codes and the one line on
// standard error that says why, shared by every front end.
#pragma once

#include <string>

// 1 when the world fails the program (no display, no font), 2 for what the user asked.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Says "tavrel: what" on standard error and gives code back.
int Fail(int code, const std::string& what);

// Ends the process at once with code, standard output and error flushed, and leaves what it holds
// (windows, display connections, sockets) for the system to take away, as for a process killed.
[[noreturn]] void EndAtOnce(int code);

// The end of the message for a display number that does not exist: "there are 2 displays".
std::string DisplayCount(int displays);
