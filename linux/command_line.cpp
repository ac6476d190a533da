// Parsing the command line.
#include "command_line.h"

#include <cstring>

#include "pattern/printable.h"

// Turns argc and argv into one CommandLine value that carries either an action with its settings
// or an error text; nothing here prints or exits. ParseCommandLine goes through the arguments
// once, left to right, finds each name in kOptions and passes values to parsers that accept
// decimal digits only. The first bad argument ends the parse, while rules about combinations wait
// until the loop is done. The help text is separate from kOptions, so a new option has to be added
// to both.
const char kUsage[] =
    "Usage: tavrel [--display N] [--auto-adjust]\n"
    "  or:  tavrel --png FILE [--size WIDTHxHEIGHT | --display N]\n"
    "Fills a whole display with the Tavrel test pattern, for the automatic colour and geometry\n"
    "adjustment of LCD monitors, and shows the display's resolution on it. The first key press,\n"
    "left click or right click ends it. With --png, writes the pattern as a PNG image instead,\n"
    "pixel for pixel as the program shows it at that size.\n"
    "\n"
    "      --display N   show it on display N (1 is the primary display); without it, on the\n"
    "                    display that holds the mouse pointer (X11), else on the first; with\n"
    "                    --png, the image takes that display's size in device pixels\n"
    "      --auto-adjust once the pattern has stood still for a second, ask the monitor that shows\n"
    "                    it to run its auto setup over DDC/CI (through ddcutil), and say how that\n"
    "                    went\n"
    "      --png FILE    write the pattern to FILE as a PNG image ('-': standard output, not a\n"
    "                    terminal); FILE is replaced only once the image is complete and on disk\n"
    "      --size WxH    with --png: the image's size, each from 1 to 65535 (e.g. 1920x1080);\n"
    "                    no display is needed. Default: the size of the display it would show on\n"
    "      --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Only one pattern shows on a display at a time: started again there, it exits at once.\n"
    "\n"
    "Exit status:\n"
    " 0  the pattern was shown and ended, or one was showing on that display already, or the\n"
    "    image was written\n"
    " 1  no display could be opened, the pattern could not be shown, or the image could not\n"
    "    be written\n"
    " 2  a bad command line, no such display, or --png - with a terminal for standard output\n";

namespace {

// None stands both for an unknown name and for an abbreviation that fits several options.
enum class Option { None, Display, AutoAdjust, Png, Size, Help, Version };

constexpr struct {
    const char* name;
    Option option;
} kOptions[] = {{"display", Option::Display}, {"auto-adjust", Option::AutoAdjust}, {"png", Option::Png},
                {"size", Option::Size},       {"help", Option::Help},               {"version", Option::Version}};

// The option whose name starts with the given text, when exactly one does.
Option FindOption(const std::string& name) {
    // An exact name wins at once; otherwise a beginning counts only if it fits a single entry, so
    // "si" gives Size. An empty name, as in "--=5", matches nothing.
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

// Gives messages the full name even where the user abbreviated: "--si" without a value is reported
// as '--size'.
const char* OptionName(Option option) {
    for (const auto& candidate : kOptions)
        if (candidate.option == option) return candidate.name;
    return "";
}

// Decides both whether "=value" is allowed and whether the next argument is consumed as the value.
bool TakesArgument(Option option) {
    return option == Option::Display || option == Option::Png || option == Option::Size;
}

// A display number: decimal digits, 1 or more, small enough to be one.
bool ParseDisplay(const std::string& text, int& display) {
    // These checks must come before std::stoi, which throws on text without a number or out of
    // range; four digits cap the value at 9999.
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    display = std::stoi(text);
    return display >= 1;
}

// One side of a size: decimal digits only, from 1 to kMaxImageSide; leading zeros are harmless.
bool ParseSide(const std::string& text, std::uint32_t& side) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return false;
    side = 0;
    for (const char digit : text) {
        // "1080" builds up as 1, 10, 108, 1080.
        side = side * 10 + static_cast<std::uint32_t>(digit - '0');
        if (side > kMaxImageSide) return false;  // stops long before the sum could overflow
    }
    return side >= 1;
}

// Starts from a fresh CommandLine, so settings already read are dropped along with the bad
// argument.
CommandLine Error(const std::string& what) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.error = what;
    return line;
}

}  // namespace

// Splits at the first 'x', so in "800x600x2" the height is "600x2" and fails. On failure width or
// height may already have been overwritten.
bool ParseSize(const std::string& text, std::uint32_t& width, std::uint32_t& height) {
    const std::size_t x = text.find('x');
    return x != std::string::npos && ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine line;
    bool sizeGiven = false;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // No positional arguments exist, so even after "--" anything further is an error. An empty
        // argument ends up here too, since its arg[0] is the terminating null.
        if (optionsEnded || arg == "-" || arg[0] != '-') return Error("unexpected argument " + Quoted(arg));
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') return Error("invalid option -- " + Quoted(arg.substr(1, 1)));

        const std::size_t equals = arg.find('=');
        // For "--size=800x600" equals is 6 and the name is the 4 characters from index 2. Only the
        // first '=' splits, so a file name may contain others.
        const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option option = FindOption(name);
        if (option == Option::None) return Error("unrecognized option " + Quoted(arg));
        if (!TakesArgument(option) && equals != std::string::npos)
            return Error("option '--" + std::string(OptionName(option)) + "' doesn't allow an argument");

        std::string value;
        if (TakesArgument(option)) {
            if (equals != std::string::npos)
                value = arg.substr(equals + 1);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return Error("option '--" + std::string(OptionName(option)) + "' requires an argument");
        }
        switch (option) {
        case Option::Help:
            line.action = CommandLine::Action::Help;
            // Returns at once: later arguments go unread and the combination rules are skipped,
            // but an error before this one has already won.
            return line;
        case Option::Version:
            line.action = CommandLine::Action::Version;
            return line;
        case Option::Display:
            if (!ParseDisplay(value, line.display)) return Error("invalid display number " + Quoted(value));
            line.displayGiven = true;
            break;
        case Option::AutoAdjust:
            line.autoAdjust = true;
            break;
        case Option::Png:
            if (value.empty()) return Error("option '--png' requires a file name");
            line.pngPath = value;
            // Export is set only here, so the checks after the loop use it to tell whether --png
            // was given.
            line.action = CommandLine::Action::Export;
            break;
        case Option::Size:
            if (!ParseSize(value, line.width, line.height))
                return Error("invalid size " + Quoted(value) + ": give WIDTHxHEIGHT, each from 1 to 65535");
            sizeGiven = true;
            break;
        case Option::None:
            break;
        }
    }
    // What only makes sense together, judged once every option is read.
    if (sizeGiven && line.action != CommandLine::Action::Export) return Error("option '--size' needs '--png'");
    // Getting here with sizeGiven means --png was given too; --display alone remains valid with or
    // without it.
    if (sizeGiven && line.displayGiven)
        return Error("options '--size' and '--display' exclude each other: the image has one size");
    if (line.autoAdjust && line.action == CommandLine::Action::Export)
        return Error("options '--auto-adjust' and '--png' exclude each other: an image has no monitor to adjust");
    return line;
}
