// The Linux program's entry: the command line, then the pattern on one display until it is ended,
// or written as a PNG image.
#include <SDL.h>

#include <cstdio>
#include <future>
#include <string>

#include "command_line.h"
#include "console_pattern.h"
#include "event_loop.h"
#include "exit_status.h"
#include "font.h"
#include "instance_lock.h"
#include "pattern_window.h"
#include "png_export.h"
#include "video.h"

namespace {

struct OpenedFace {
    PatternFace face;
    std::string error;
};

OpenedFace OpenFace() {
    OpenedFace opened;
    if (!OpenPatternFace(opened.face, opened.error)) opened.face = {};
    return opened;
}

constexpr char kSoftware[] = "Tavrel Pattern " TAVREL_VERSION;

// Opens the video and finds the display the user counts as displayNumber; else says why and
// gives the exit code.
int OpenDisplay(SdlVideo& video, int displayNumber) {
    std::string error;
    if (!OpenVideo(video, error)) return Fail(kExitFailure, "cannot open a display: " + error);
    const int displays = SDL_GetNumVideoDisplays();
    if (displayNumber > displays)
        return Fail(kExitUsage, "no display " + std::to_string(displayNumber) + ": " + DisplayCount(displays));
    return 0;
}

int ShowPattern(int displayNumber) {
    if (OnConsole()) return ShowConsolePattern(displayNumber);
    SdlVideo video;
    if (const int failed = OpenDisplay(video, displayNumber)) return failed;
    const int display = displayNumber - 1;
    std::string error;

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

// Without a size, the display's, found before the export and let go of before it starts.
int ExportPattern(const CommandLine& line) {
    PngExport request = {line.pngPath, line.width, line.height, kSoftware};
    if (request.width == 0 && OnConsole()) {
        if (const int failed = ConsoleDisplaySize(line.display, request.width, request.height)) return failed;
    } else if (request.width == 0) {
        SdlVideo video;
        if (const int failed = OpenDisplay(video, line.display)) return failed;
        int width = 0, height = 0;
        std::string error;
        if (!DisplaySizeInPixels(line.display - 1, width, height, error))
            return Fail(kExitFailure, "cannot tell the size of display " + std::to_string(line.display) + ": " + error);
        request.width = static_cast<std::uint32_t>(width);
        request.height = static_cast<std::uint32_t>(height);
    }
    std::string error;
    switch (ExportPng(request, error)) {
    case ExportResult::Written:
        return 0;
    case ExportResult::Terminal:
        return Fail(kExitUsage, "not writing a PNG image to a terminal: redirect standard output, or name a file");
    case ExportResult::Failed:
        break;
    }
    return Fail(kExitFailure, error);
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case CommandLine::Action::Version:
        std::puts(kSoftware);
        return 0;
    case CommandLine::Action::Error:
        return Fail(kExitUsage, line.error);
    case CommandLine::Action::Export:
        return ExportPattern(line);
    case CommandLine::Action::Show:
        break;
    }
    return ShowPattern(line.display);
}
