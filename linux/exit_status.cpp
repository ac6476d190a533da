// The failure line and the display count of its messages.
#include "exit_status.h"

#include <cstdio>
#include <cstdlib>

int Fail(int code, const std::string& what) {
    std::fprintf(stderr, "tavrel: %s\n", what.c_str());
    return code;
}

void EndAtOnce(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

std::string DisplayCount(int displays) {
    return displays == 1 ? "there is 1 display" : "there are " + std::to_string(displays) + " displays";
}
