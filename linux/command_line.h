// The program's command line, read in one place into a record.
#pragma once

#include <string>

struct CommandLine {
    enum class Action { Show, Help, Version, Error } action = Action::Show;
    int display = 1;    // as the user counts: 1 is the primary display
    std::string error;  // for Action::Error: what is wrong, without the program's name
};

// GNU style: long options in any unambiguous abbreviation, "--display N" or "--display=N", "--"
// ending the options. The first --help or --version, or the first error, decides.
CommandLine ParseCommandLine(int argc, char** argv);

extern const char kUsage[];
