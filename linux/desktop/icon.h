// The program's icon on its window.
#pragma once

#include <SDL.h>

void SetAppIcon(SDL_Window* window);
