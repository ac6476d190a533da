// Faults of the display and the window that no real display makes on demand, for the system
// tests: put before SDL with LD_PRELOAD, it answers a few of SDL's calls as TAVREL_SDL_FAULT asks.
//   display-size=WxH      every display is W x H pixels (0 and sizes above 65535 included)
//   wait-fails            waiting for events fails, as SDL_WaitEvent does when its queue is gone
//   paint-fails-for=MS    for MS milliseconds from the first paint, the window is a pixel wider
//                         in pixels than its surface, as while a compositor has yet to resize it
//   window-after=MS       the window is made MS milliseconds late, as on a desktop slow to start
#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* Fault(const char* name) {
    const char* fault = std::getenv("TAVREL_SDL_FAULT");
    const std::size_t length = std::strlen(name);
    if (!fault || std::strncmp(fault, name, length) != 0) return nullptr;
    return fault[length] == '=' ? fault + length + 1 : fault + length;
}

template <typename Function>
Function Real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool FakeSize(int& width, int& height) {
    const char* size = Fault("display-size");
    return size && std::sscanf(size, "%dx%d", &width, &height) == 2;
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
    return Real<int (*)(SDL_Event*)>("SDL_WaitEvent")(event);
}

int SDL_WaitEventTimeout(SDL_Event* event, int timeout) {
    if (Fault("wait-fails")) return SDL_SetError("the event queue is gone (a fault the test asked for)"), 0;
    return Real<int (*)(SDL_Event*, int)>("SDL_WaitEventTimeout")(event, timeout);
}

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    if (const char* fault = Fault("window-after")) SDL_Delay(static_cast<Uint32>(std::strtoul(fault, nullptr, 10)));
    return Real<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow")(title, x, y, w, h, flags);
}

void SDL_GetWindowSizeInPixels(SDL_Window* window, int* width, int* height) {
    Real<void (*)(SDL_Window*, int*, int*)>("SDL_GetWindowSizeInPixels")(window, width, height);
    static const Uint32 start = SDL_GetTicks();
    if (const char* fault = Fault("paint-fails-for"); fault && SDL_GetTicks() - start < std::strtoul(fault, nullptr, 10))
        ++*width;
}

}  // extern "C"
