// Parsing the command line.
#include "command_line.h"

#include <cstring>

const char kUsage[] =
    "Usage: tavrel [--display N]\n"
    "Fills a whole display with the Tavrel test pattern, for the automatic colour and geometry\n"
    "adjustment of LCD monitors, and shows the display's resolution on it. The first key press,\n"
    "left click or right click ends it.\n"
    "\n"
    "      --display N  show it on display N (1 is the primary display; default 1)\n"
    "      --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Only one pattern shows on a display at a time: started again there, it exits at once.\n"
    "\n"
    "Exit status:\n"
    " 0  the pattern was shown and ended, or one was showing on that display already\n"
    " 1  no display could be opened\n"
    " 2  a bad command line, or no such display\n";

namespace {

enum class Option { None, Display, Help, Version };

constexpr struct {
    const char* name;
    Option option;
} kOptions[] = {{"display", Option::Display}, {"help", Option::Help}, {"version", Option::Version}};

// The option whose name starts with the given text, when exactly one does.
Option FindOption(const std::string& name) {
    Option found = Option::None;
    for (const auto& candidate : kOptions) {
        if (name == candidate.name) return candidate.option;
        if (!name.empty() && std::strncmp(candidate.name, name.c_str(), name.size()) == 0) {
            if (found != Option::None) return Option::None;
            found = candidate.option;
        }
    }
    return found;
}

// A display number: decimal digits, 1 or more, small enough to be one.
bool ParseDisplay(const std::string& text, int& display) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    display = std::stoi(text);
    return display >= 1;
}

CommandLine Error(const std::string& what) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = what;
    return line;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg == "-" || arg[0] != '-') return Error("unexpected argument '" + arg + "'");
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') return Error("invalid option -- '" + arg.substr(1, 1) + "'");

        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option option = FindOption(name);
        if (option == Option::None) return Error("unrecognized option '" + arg + "'");
        if (option != Option::Display && equals != std::string::npos)
            return Error("option '--" + std::string(option == Option::Help ? "help" : "version") +
                         "' doesn't allow an argument");
        switch (option) {
        case Option::Help:
            line.action = CommandLine::Action::Help;
            return line;
        case Option::Version:
            line.action = CommandLine::Action::Version;
            return line;
        case Option::Display: {
            std::string value;
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return Error("option '--display' requires an argument");
            if (!ParseDisplay(value, line.display)) return Error("invalid display number '" + value + "'");
            break;
        }
        case Option::None:
            break;
        }
    }
    return line;
}
