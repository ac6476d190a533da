// The command line read the way Windows programs split theirs: words between spaces or tabs, where
// double quotes keep a word together and are not part of it. Nothing is allocated: the program
// that ships links no C++ library.
#include "command_line.h"

namespace {

const char* const kAutoAdjustSwitches[] = {"--auto-adjust", "/auto-adjust"};

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWord(char c, bool quoted) {
    return c == '\0' || (!quoted && (c == ' ' || c == '\t'));
}

// Whether the word starting at *c is the switch's name; *c is left after the word either way.
bool ReadWord(const char*& c, const char* name) {
    bool quoted = false, same = true;
    for (; !EndsWord(*c, quoted); ++c) {
        if (*c == '"')
            quoted = !quoted;
        else if (same && *name && Lower(*c) == *name)
            ++name;
        else
            same = false;
    }
    return same && !*name;
}

}  // namespace

bool AsksForAutoAdjust(const char* commandLine) {
    for (const char* name : kAutoAdjustSwitches) {
        const char* c = commandLine ? commandLine : "";
        while (*c) {
            if (*c == ' ' || *c == '\t') {
                ++c;
                continue;
            }
            if (ReadWord(c, name)) return true;
        }
    }
    return false;
}
