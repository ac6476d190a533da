// The one place where the pattern's platform-free rectangles become Win32 RECTs.
#pragma once

#include <windows.h>

#include "pattern/layout.h"

inline RECT ToRect(const PatternRect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
