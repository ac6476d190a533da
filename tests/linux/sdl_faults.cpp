// Faults of the display and the window that no real display makes on demand, for the system
// tests: put before SDL with LD_PRELOAD, it answers a few of SDL's calls as TAVREL_SDL_FAULT asks
// (faults separated by commas).
//   display-size=WxH      every display is W x H pixels (0 and sizes above 65535 included)
//   wait-fails            waiting for events fails, as SDL_WaitEvent does when its queue is gone
//   paint-fails-for=MS    for MS milliseconds from the first paint, the window is a pixel wider
//                         in pixels than its surface, as while a compositor has yet to resize it
//   window-after=MS       the window is made MS milliseconds late, as on a desktop slow to start
//   display-away=AT:FOR   AT milliseconds after the first paint the one display goes away, and
//                         FOR milliseconds later it comes back at its place: SDL's events for
//                         each, and no display meanwhile, as a monitor switched off and on
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The fault's value ("" for one without) where it is asked for, else null.
const char* Fault(const char* name) {
    const std::size_t length = std::strlen(name);
    for (const char* fault = std::getenv("TAVREL_SDL_FAULT"); fault && *fault;) {
        if (std::strncmp(fault, name, length) == 0 && (fault[length] == '=' || fault[length] == ',' || !fault[length]))
            return fault[length] == '=' ? fault + length + 1 : fault + length;
        fault = std::strchr(fault, ',');
        if (fault) ++fault;
    }
    return nullptr;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool FakeSize(int& width, int& height) {
    const char* size = Fault("display-size");
    return size && std::sscanf(size, "%dx%d", &width, &height) == 2;
}

Uint32 g_firstPaint = 0;  // SDL's ticks, once painted
bool g_painted = false;
int g_awayEvents = 0;  // of display-away's: the display went, then it came back

void PushDisplayEvent(Uint8 what) {
    SDL_Event event{};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = what;
    event.display.display = 0;
    SDL_PushEvent(&event);
}

// Sends display-away's events once their time has come; the milliseconds until the next one is
// due, or -1 when none is.
int FollowDisplayAway() {
    unsigned at = 0, away = 0;
    const char* fault = Fault("display-away");
    if (!fault || !g_painted || g_awayEvents == 2 || std::sscanf(fault, "%u:%u", &at, &away) != 2) return -1;
    const Uint32 elapsed = SDL_GetTicks() - g_firstPaint;
    const Uint32 due = g_awayEvents == 0 ? at : at + away;
    if (elapsed < due) return static_cast<int>(due - elapsed);
    PushDisplayEvent(g_awayEvents++ == 0 ? SDL_DISPLAYEVENT_DISCONNECTED : SDL_DISPLAYEVENT_CONNECTED);
    return FollowDisplayAway();
}

// SDL's wait (timeout -1: for ever), woken for display-away's events when they are due.
int Wait(SDL_Event* event, int timeout) {
    const auto real = Real<int (*)(SDL_Event*, int)>("SDL_WaitEventTimeout");
    while (true) {
        const int next = FollowDisplayAway();
        if (next < 0) return timeout < 0 ? Real<int (*)(SDL_Event*)>("SDL_WaitEvent")(event) : real(event, timeout);
        const int wait = timeout < 0 ? next : std::min(timeout, next);
        if (const int got = real(event, wait); got || wait == timeout) return got;
        if (timeout >= 0) timeout -= wait;
    }
}

}  // namespace

extern "C" {

int SDL_GetDisplayBounds(int display, SDL_Rect* rect) {
    const int result = Real<int (*)(int, SDL_Rect*)>("SDL_GetDisplayBounds")(display, rect);
    if (result == 0) FakeSize(rect->w, rect->h);
    return result;
}

int SDL_GetDisplayMode(int display, int mode, SDL_DisplayMode* out) {
    const int result = Real<int (*)(int, int, SDL_DisplayMode*)>("SDL_GetDisplayMode")(display, mode, out);
    if (result == 0) FakeSize(out->w, out->h);
    return result;
}

int SDL_WaitEvent(SDL_Event* event) {
    if (Fault("wait-fails")) return SDL_SetError("the event queue is gone (a fault the test asked for)"), 0;
    return Wait(event, -1);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    if (Fault("wait-fails")) return SDL_SetError("the event queue is gone (a fault the test asked for)"), 0;
    return Wait(event, timeout);
}

int SDL_GetNumVideoDisplays() {
    if (g_awayEvents == 1) return 0;
    return Real<int (*)()>("SDL_GetNumVideoDisplays")();
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (const char* fault = Fault("window-after")) SDL_Delay(static_cast<Uint32>(std::strtoul(fault, nullptr, 10)));
    return Real<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow")(title, x, y, w, h, flags);
}

void SDL_GetWindowSizeInPixels(SDL_Window* window, int* width, int* height) {
    Real<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowSizeInPixels")(window, width, height);
    if (!g_painted) g_firstPaint = SDL_GetTicks();
    g_painted = true;
    if (const char* fault = Fault("paint-fails-for");
        fault && SDL_GetTicks() - g_firstPaint < std::strtoul(fault, nullptr, 10))
        ++*width;
}

}  // extern "C"
