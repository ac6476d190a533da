// The Linux program's entry: the command line, then the pattern on one display until it is ended.
#include <SDL.h>

#include <cstdio>
#include <future>
#include <string>

#include "command_line.h"
#include "event_loop.h"
#include "font.h"
#include "instance_lock.h"
#include "pattern_window.h"
#include "video.h"

namespace {

// Exit codes: 1 when the world fails the program (no display, no font), 2 for what the user asked.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(int code, const std::string& what) {
    std::fprintf(stderr, "tavrel: %s\n", what.c_str());
    return code;
}

struct OpenedFace {
    PatternFace face;
    std::string error;
};

OpenedFace OpenFace() {
    OpenedFace opened;
    if (!OpenPatternFace(opened.face, opened.error)) opened.face = {};
    return opened;
}

std::string DisplayCount(int displays) {
    return displays == 1 ? "there is 1 display" : "there are " + std::to_string(displays) + " displays";
}

int ShowPattern(int displayNumber) {
    SdlVideo video;
    std::string error;
    if (!OpenVideo(video, error)) return Fail(kExitFailure, "cannot open a display: " + error);
    const int displays = SDL_GetNumVideoDisplays();
    if (displayNumber > displays)
        return Fail(kExitUsage, "no display " + std::to_string(displayNumber) + ": " + DisplayCount(displays));
    const int display = displayNumber - 1;

    LockSocket lock;
    if (AcquireInstanceLock(DisplayServerName(SDL_GetCurrentVideoDriver()), display, lock) ==
        LockResult::HeldByAnother)
        return 0;  // the pattern already shows there

    // fontconfig takes about as long to start as the window takes to appear: they overlap.
    std::future<OpenedFace> opening = std::async(std::launch::async, OpenFace);
    const SdlWindowPtr window = CreatePatternWindow(display, error);
    const OpenedFace font = opening.get();
    if (!font.face.face) return Fail(kExitFailure, font.error);
    if (!window) return Fail(kExitFailure, "cannot create the window: " + error);
    return RunEventLoop(window.get(), font.face);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::puts("Tavrel Pattern " TAVREL_VERSION);
        return 0;
    case CommandLine::Action::Error:
        return Fail(kExitUsage, line.error);
    case CommandLine::Action::Show:
        break;
    }
    return ShowPattern(line.display);
}
