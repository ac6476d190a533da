// The program's command line, read in one place into a record.
#pragma once

#include <cstdint>
#include <string>

struct CommandLine {
    enum class Action { Show, Export, Help, Version, Error } action = Action::Show;
    int display = 1;       // as the user counts: 1 is the primary display
    bool displayGiven = false;  // else the display in front of the person
    bool autoAdjust = false;    // ask the monitor to run its auto setup once the pattern shows
    std::string pngPath;   // for Action::Export: the file to write, or "-" for standard output
    std::uint32_t width = 0, height = 0;  // for Action::Export: 0 when the display's size is wanted
    std::string error;     // for Action::Error: what is wrong, without the program's name
};

// GNU style: long options in any unambiguous abbreviation, "--display N" or "--display=N", "--"
// ending the options. The first --help or --version, or the first error, decides.
CommandLine ParseCommandLine(int argc, char** argv);

// The largest side of an image: PNG allows more, but the layout's arithmetic is proven to here.
constexpr std::uint32_t kMaxImageSide = 65535;

// A size as WIDTHxHEIGHT: decimal digits only, each from 1 to kMaxImageSide.
bool ParseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height);

extern const char kUsage[];
