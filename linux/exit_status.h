// How the program ends when it cannot do what was asked: its exit codes and the one line on
// standard error that says why, shared by every front end.
#pragma once

#include <string>

// 1 when the world fails the program (no display, no font), 2 for what the user asked.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Says "tavrel: what" on standard error and gives code back.
int Fail(int code, const std::string& what);

// The end of the message for a display number that does not exist: "there are 2 displays".
std::string DisplayCount(int displays);
