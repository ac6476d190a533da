// Counting GDI objects from inside the process, where GetGuiResources cannot be relied on
// (Wine always answers 0).
#pragma once

#include <windows.h>

// Live GDI objects of this process by type, read off the handle table.
struct GdiTable {
    long total, bitmaps, brushes, pens, fonts, dcs, regions;  // dcs: memory DCs too
    bool readable;  // false when the table cannot be read this way; the counts are then 0
};

GdiTable ReadGdiTable();

// What the code between StartGdiCensus and TakeGdiCensus created through this program's own
// imports of CreateSolidBrush, CreatePen and CreateFontIndirectA, the calls the drawing code
// makes objects with, and how many of those objects it had not deleted by the end.
struct GdiCensus {
    long brushes, pens, fonts, left;
};

void StartGdiCensus();
GdiCensus TakeGdiCensus();  // ends the census: the imports go straight to GDI again
