// Painting the window, tried again for a while when the window cannot take the pattern yet.
#include "window_painter.h"

#include "surface_paint.h"
#include "ticks.h"

namespace {

constexpr Uint32 kRetryMilliseconds = 50;
constexpr Uint32 kGiveUpMilliseconds = 3000;

}  // namespace

bool Paint(WindowPainter& painter, std::string& error) {
    std::string reason;
    if (PaintWindow(painter.window, painter.face, painter.picture, reason)) {
        painter.failing = false;
        return true;
    }
    const Uint32 now = SDL_GetTicks();
    const bool firstFailure = !painter.failing;
    if (firstFailure) painter.failingSince = now;
    painter.failing = true;
    if (now - painter.failingSince >= kGiveUpMilliseconds) {
        error = "cannot paint the window: " + reason;
        return false;
    }
    // One tick on its way at a time, however many other events come meanwhile.
    if ((firstFailure || now - painter.tickAskedAt >= kRetryMilliseconds) && AskTick(kRetryMilliseconds))
        painter.tickAskedAt = now;
    return true;
}

bool RetryPaint(WindowPainter& painter, std::string& error) {
    return !painter.failing || Paint(painter, error);
}
