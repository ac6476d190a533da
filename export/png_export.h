// The pattern written as a PNG image at any size, band by band, with the window's own painter.
#pragma once

#include <cstdint>
#include <string>

struct PngExport {
    std::string path;  // "-" for standard output
    std::uint32_t width, height;
    std::string software;  // the program's name and version, for the image's Software text
};

enum class ExportResult { Written, Terminal, Failed };

// Writes the image; on failure says why in error, a line naming the path and the reason.
// Terminal: the output is a terminal, and nothing was written.
ExportResult ExportPng(const PngExport& request, std::string& error);
