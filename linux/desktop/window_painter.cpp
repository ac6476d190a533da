// Painting the window, tried again for a while when the window cannot take the pattern yet.
#include "window_painter.h"

#include "surface_paint.h"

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
    if (!painter.failing) painter.failingSince = now;
    painter.failing = true;
    painter.triedAt = now;
    if (now - painter.failingSince >= kGiveUpMilliseconds) {
        error = "cannot paint the window: " + reason;
        return false;
    }
    return true;
}

WakeTime RetryTime(const WindowPainter& painter) {
    return painter.failing ? WakeAt(painter.triedAt + kRetryMilliseconds) : WakeTime{};
}
