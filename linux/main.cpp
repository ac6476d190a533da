// The Linux program's entry: the command line, then the pattern on one display until it is ended,
// or written as a PNG image.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>

#include "command_line.h"
#include "exit_status.h"
#include "export/font.h"
#include "export/png_export.h"
#include "instance_lock.h"
#include "linux/console/console_pattern.h"
#include "linux/ddc/auto_setup.h"
#include "linux/desktop/event_loop.h"
#include "linux/desktop/pattern_window.h"
#include "linux/desktop/shown_output.h"
#include "linux/desktop/video.h"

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

// Where the image was to take a display's size and none could be opened, or its size not told.
constexpr char kGiveTheSize[] = "; give the image's size with --size WIDTHxHEIGHT";

// Opens the video and finds the display: the one the user counts as --display gives, else the one
// in front of the person (SDL's index). Else gives the exit code, and in error why.
int OpenDisplay(SdlVideo& video, const CommandLine& line, int& display, std::string& error) {
    if (!OpenVideo(video, error)) {
        error = "cannot open a display: " + error;
        return kExitFailure;
    }
    const int displays = SDL_GetNumVideoDisplays();
    if (line.display > displays) {
        error = "no display " + std::to_string(line.display) + ": " + DisplayCount(displays);
        return kExitUsage;
    }
    display = line.displayGiven ? line.display - 1 : DisplayInFront();
    return 0;
}

int ShowPattern(const CommandLine& line) {
    AutoSetup adjust;
    adjust.wanted = line.autoAdjust;
    if (OnConsole()) return ShowConsolePattern(line.display, adjust);
    SdlVideo video;
    int display = 0;
    std::string error;
    if (const int failed = OpenDisplay(video, line, display, error)) return Fail(failed, error);

    LockSocket lock;
    if (AcquireInstanceLock(DisplayServerName(SDL_GetCurrentVideoDriver()), display, lock) ==
        LockResult::HeldByAnother)
        return 0;  // the pattern already shows there
    if (adjust.wanted) StartAutoSetup(adjust, IsWayland() ? WaylandShownMonitor(display) : X11ShownMonitor(display));

    // fontconfig takes about as long to start as the window takes to appear: they overlap.
    std::future<OpenedFace> opening = std::async(std::launch::async, OpenFace);
    const SdlWindowPtr window = CreatePatternWindow(display, error);
    const OpenedFace font = opening.get();
    if (!font.face.face) return Fail(kExitFailure, font.error);
    if (!window) return Fail(kExitFailure, "cannot create the window: " + error);
    if (!RunEventLoop(window.get(), display, font.face, adjust, error)) return Fail(kExitFailure, error);
    StopAutoSetup(adjust);  // while the pattern still shows
    // SDL 2.26 wakes a window waiting for events with an event sent through a second X connection,
    // also from the waiting thread itself whenever an X event ends the wait: so for the key that
    // ends the pattern too. Should the server take it after SDL destroys the window, SDL_Quit reads
    // the BadWindow closing that connection, with Xlib's default handler back, which exits with 1.
    // So the window is only withdrawn (SDL waits until the server has unmapped it), and the server
    // destroys it as the process's connections close.
    if (IsX11()) {
        SDL_HideWindow(window.get());
        EndAtOnce(0);
    }
    return 0;
}

// The size in device pixels of the display the pattern would show on, checked to be an image's;
// else gives the exit code, and in error why. The display is let go of before the export starts.
int DesktopDisplaySize(const CommandLine& line, std::uint32_t& width, std::uint32_t& height, std::string& error) {
    SdlVideo video;
    int index = 0;
    if (const int failed = OpenDisplay(video, line, index, error)) {
        if (failed == kExitFailure) error += kGiveTheSize;
        return failed;
    }
    int w = 0, h = 0;
    const std::string display = "display " + std::to_string(index + 1);
    if (!DisplaySizeInPixels(index, w, h, error)) {
        error = "cannot tell the size of " + display + ": " + error + kGiveTheSize;
        return kExitFailure;
    }
    const std::string most = std::to_string(kMaxImageSide);
    if (w < 1 || h < 1 || static_cast<unsigned>(w) > kMaxImageSide || static_cast<unsigned>(h) > kMaxImageSide) {
        error = display + " is " + std::to_string(w) + "x" + std::to_string(h) + " pixels, and an image is from 1x1 to " +
                most + "x" + most + ": give its size with --size";
        return kExitFailure;
    }
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return 0;
}

// Without a size, the display's.
int ExportPattern(const CommandLine& line) {
    PngExport request = {line.pngPath, line.width, line.height, kSoftware};
    std::string error;
    if (request.width == 0) {
        const bool console = OnConsole();
        const int failed = console ? ConsoleDisplaySize(line.display, request.width, request.height, error)
                                   : DesktopDisplaySize(line, request.width, request.height, error);
        if (console && failed == kExitFailure) error += kGiveTheSize;  // no output could be opened
        if (failed) return Fail(failed, error);
    }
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

// Descriptors 0 to 2 that the program was started without are opened on /dev/null (else on the
// root folder, which takes no writes), so that nothing the program opens later takes their place
// and its messages go there instead: the X connection, for one.
void OpenClosedStandardStreams() {
    // In order: open takes the lowest free descriptor, fd, as those below it are open by then.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        if (open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) < 0) open("/", O_RDONLY | O_DIRECTORY);
    }
}

// Standard output that cannot take the text (a full disk, a closed pipe) is a failure.
int Print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
    return Fail(kExitFailure, std::string("cannot write to standard output: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
    OpenClosedStandardStreams();
    const CommandLine line = ParseCommandLine(argc, argv);
    switch (line.action) {
    case CommandLine::Action::Help:
        return Print(kUsage);
    case CommandLine::Action::Version:
        return Print(std::string(kSoftware) + "\n");
    case CommandLine::Action::Error:
        return Fail(kExitUsage, line.error);
    case CommandLine::Action::Export:
        return ExportPattern(line);
    case CommandLine::Action::Show:
        break;
    }
    return ShowPattern(line);
}
