// Two ways of counting GDI objects that work under Wine.
//
// The handle table: Wine accepts a handle whose upper word is zero for whatever object holds
// that slot, so asking GetObjectType about every 16-bit value lists the process's live objects.
// A brush made for the purpose has to show up in the list, or the count is given as unknown.
//
// The census: the drawing code is linked into this program, so its calls to GDI go through
// this program's import table. Pointing the entries of the creating and deleting functions at
// counters sees every object a paint makes and whether it is deleted again.
#include "gdi_count.h"

#include <cstring>

namespace {

constexpr unsigned kHandleSlots = 0x10000;

GdiTable ProbeHandles() {
    GdiTable table{};
    for (unsigned slot = 1; slot < kHandleSlots; ++slot) {
        switch (GetObjectType(reinterpret_cast<HGDIOBJ>(static_cast<ULONG_PTR>(slot)))) {
        case 0: continue;
        case OBJ_BITMAP: ++table.bitmaps; break;
        case OBJ_BRUSH: ++table.brushes; break;
        case OBJ_PEN: ++table.pens; break;
        case OBJ_FONT: ++table.fonts; break;
        case OBJ_DC: case OBJ_MEMDC: ++table.dcs; break;
        case OBJ_REGION: ++table.regions; break;
        }
        ++table.total;
    }
    return table;
}

// --- census ------------------------------------------------------------------------------

constexpr int kTracked = 1024;
HGDIOBJ g_created[kTracked];
int g_createdCount;
GdiCensus g_census;

void Track(HGDIOBJ object, long& kind) {
    if (!object) return;
    ++kind;
    ++g_census.left;
    if (g_createdCount < kTracked) g_created[g_createdCount++] = object;
}

decltype(&CreateSolidBrush) g_realCreateSolidBrush;
decltype(&CreatePen) g_realCreatePen;
decltype(&CreateFontIndirectA) g_realCreateFontIndirectA;
decltype(&DeleteObject) g_realDeleteObject;

HBRUSH WINAPI CountCreateSolidBrush(COLORREF color) {
    HBRUSH brush = g_realCreateSolidBrush(color);
    Track(brush, g_census.brushes);
    return brush;
}

HPEN WINAPI CountCreatePen(int style, int width, COLORREF color) {
    HPEN pen = g_realCreatePen(style, width, color);
    Track(pen, g_census.pens);
    return pen;
}

HFONT WINAPI CountCreateFontIndirectA(const LOGFONTA* font) {
    HFONT created = g_realCreateFontIndirectA(font);
    Track(created, g_census.fonts);
    return created;
}

BOOL WINAPI CountDeleteObject(HGDIOBJ object) {
    const BOOL deleted = g_realDeleteObject(object);
    for (int i = 0; deleted && i < g_createdCount; ++i) {
        if (g_created[i] != object) continue;
        g_created[i] = g_created[--g_createdCount];
        --g_census.left;
        break;
    }
    return deleted;
}

// Replaces this program's import of gdi32's function `name` with `hook`; returns the real one.
void* RouteImport(const char* name, void* hook) {
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name;
         ++dll) {
        if (_stricmp(reinterpret_cast<const char*>(base + dll->Name), "gdi32.dll") != 0) continue;
        auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            void* real = reinterpret_cast<void*>(slots->u1.Function);
            DWORD oldProtect;
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &oldProtect);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(hook);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, oldProtect, &oldProtect);
            return real;
        }
    }
    return nullptr;
}

template <typename Function>
void Route(const char* name, Function hook, Function& real) {
    real = reinterpret_cast<Function>(RouteImport(name, reinterpret_cast<void*>(hook)));
}

template <typename Function>
void Restore(const char* name, Function& real) {
    if (real) RouteImport(name, reinterpret_cast<void*>(real));
    real = nullptr;
}

}  // namespace

GdiTable ReadGdiTable() {
    const GdiTable before = ProbeHandles();
    HBRUSH marker = CreateSolidBrush(0);
    const GdiTable with = ProbeHandles();
    DeleteObject(marker);
    if (with.brushes != before.brushes + 1) return {};
    GdiTable table = ProbeHandles();
    table.readable = true;
    return table;
}

void StartGdiCensus() {
    Route("CreateSolidBrush", &CountCreateSolidBrush, g_realCreateSolidBrush);
    Route("CreatePen", &CountCreatePen, g_realCreatePen);
    Route("CreateFontIndirectA", &CountCreateFontIndirectA, g_realCreateFontIndirectA);
    Route("DeleteObject", &CountDeleteObject, g_realDeleteObject);
    g_census = {};
    g_createdCount = 0;
}

GdiCensus TakeGdiCensus() {
    Restore("DeleteObject", g_realDeleteObject);
    Restore("CreateFontIndirectA", g_realCreateFontIndirectA);
    Restore("CreatePen", g_realCreatePen);
    Restore("CreateSolidBrush", g_realCreateSolidBrush);
    return g_census;
}
